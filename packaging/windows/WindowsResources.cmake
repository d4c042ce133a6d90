# The Windows resources of an executable: version information, the application manifest and,
# for the window program, its icon, compiled by the toolchain's resource compiler.
#   dovrel_windows_resources(TARGET DESCRIPTION [ICON])
function(dovrel_windows_resources target description)
    set(DOVREL_RC_NAME ${target})
    set(DOVREL_RC_DESCRIPTION "${description}")
    set(DOVREL_RC_COMPANY "${CPACK_PACKAGE_VENDOR}")
    set(DOVREL_RC_MANIFEST "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dovrel.manifest")
    set(DOVREL_RC_ICON "")
    if(ARGC GREATER 2 AND ARGV2 STREQUAL "ICON")
        # Qt gives its windows the icon of this name.
        set(DOVREL_RC_ICON "IDI_ICON1 ICON \"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dovrel.ico\"")
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # MSVC's linker would add a manifest of its own beside this one.
    if(MSVC)
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
                 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dovrel.manifest
                 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dovrel.ico)
endfunction()
