# The system's layout, which a plain install makes (cmake --install, the Debian package): the
# programs in bin/, the simulator among the private helpers, the help pages and the copyright with
# the documentation, the menu entry with its metadata and icons, the manual pages and the
# completion. The portable archive takes the component "portable" instead (CPackProject.cmake).
set(linux_packaging ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS dovrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS dovrel-devsim RUNTIME DESTINATION ${DOVREL_INSTALL_HELPERDIR})
install(TARGETS dovrel-democonverter RUNTIME DESTINATION ${DOVREL_INSTALL_HELPERDIR}/demo)
install(FILES help/dvlen.htm help/dvlcz.htm DESTINATION ${DOVREL_INSTALL_DOCDIR})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvo Loggers <dovrel@korvologgers.example>")
# The copyright in Debian's machine-readable format, from the program's own licence: its
# copyright line, and the text below it indented, each empty line a lone dot.
file(STRINGS LICENSE licence_lines)
list(GET licence_lines 2 DOVREL_COPYRIGHT)
string(REGEX REPLACE "^Copyright \\(c\\) " "" DOVREL_COPYRIGHT "${DOVREL_COPYRIGHT}")
file(READ LICENSE licence)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " DOVREL_LICENSE_TEXT " ${licence}")
configure_file(${linux_packaging}/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${DOVREL_INSTALL_DOCDIR})

# Debian wants a change log even of a package whose upstream has none.
execute_process(COMMAND date -u -R -d ${DOVREL_RELEASE_DATE}
                OUTPUT_VARIABLE DOVREL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${linux_packaging}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${DOVREL_INSTALL_DOCDIR})

set(help_programs "$<TARGET_FILE:dovrel-cli>")
if(DOVREL_WIDGETS)
    install(TARGETS dovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES packaging/dovrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${linux_packaging}/dovrel.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/packaging/com.korvologgers.dovrel.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/com.korvologgers.dovrel.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # The sizes of the icon theme's folders, each drawn for its size.
    foreach(size 16 22 24 32 48 64 128 256)
        install(FILES packaging/icons/dovrel-${size}.png RENAME dovrel.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    list(APPEND help_programs $<TARGET_FILE:dovrel>)
endif()

# The manual pages and the completion are written from the programs' --help when they are
# installed, so that they describe the programs as built.
install(CODE "set(DOVREL_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
              set(DOVREL_HELP_DOCS \"${linux_packaging}/help-docs.sh\")
              set(DOVREL_VERSION ${PROJECT_VERSION})
              set(DOVREL_HELP_PROGRAMS \"${help_programs}\")
              set(DOVREL_DOCDIR \"${DOVREL_INSTALL_DOCDIR}\")
              set(DOVREL_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
              set(DOVREL_COMPLETIONDIR \"${CMAKE_INSTALL_DATADIR}/bash-completion/completions\")
              include(\"${linux_packaging}/InstallHelpDocs.cmake\")")

# The Debian package (cpack -G DEB, scripts/deb.sh): the installed layout under /usr, its
# dependencies read from the programs by dpkg-shlibdeps. The Qt platform plugins are loaded, not
# linked, and the echo test falls back on ping; the demo needs ip.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iputils-ping")
if(DOVREL_WIDGETS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iproute2")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "build and upload web files, find XPort devices and change their addresses")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Dovrel is a small utility for the people who set up and maintain networked
measuring devices (sensors, data loggers, LAN adapters) that carry an XPort
network module. It builds a packed web file from a folder of web pages,
uploads web files and firmware to a device by TFTP and waits for its restart,
finds the devices on the networks of every adapter of the computer and gives
a device a new IP address.

dovrel-cli does the same from scripts and for fleets of devices; --demo runs
either program in a private network of simulated devices.")
set(CPACK_PROJECT_CONFIG_FILE ${linux_packaging}/CPackProject.cmake)
