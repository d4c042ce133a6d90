# Read by CPack for each package it makes: the archive is the portable folder (the install
# component "portable"), the Debian package the system's layout that a plain install makes.
if(CPACK_GENERATOR STREQUAL "TGZ")
    string(REPLACE ";ALL;" ";portable;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_STRIP_FILES ON)
endif()
