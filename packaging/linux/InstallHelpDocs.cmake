# Run by the install (InstalledLayout.cmake sets the DOVREL_* variables): writes the manual pages
# and the completion from the programs' --help into a folder of this install's own, and installs
# them from there, so that installs from one build at the same time keep apart.
string(RANDOM LENGTH 12 run)
set(folder "${DOVREL_BUILD_DIR}/packaging/help-docs-${run}")
execute_process(COMMAND bash "${DOVREL_HELP_DOCS}" "${folder}" ${DOVREL_VERSION}
                        "${CMAKE_INSTALL_PREFIX}/${DOVREL_DOCDIR}" ${DOVREL_HELP_PROGRAMS}
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB pages "${folder}/*.1.gz")
file(INSTALL ${pages} DESTINATION "${CMAKE_INSTALL_PREFIX}/${DOVREL_MANDIR}/man1")
file(INSTALL "${folder}/dovrel-cli" DESTINATION "${CMAKE_INSTALL_PREFIX}/${DOVREL_COMPLETIONDIR}")
file(REMOVE_RECURSE "${folder}")
