# What an installed program finds beside it (cmake --install): the program,
# its OpenFX describe helper in the same folder, the public gallery service
# and the feedback intake in bin/ (the pages and the cloud schema are compiled
# in), and the picture models' helper in share/quillmarsh/model-runner, where
# platform::ModelRunner looks for it from the program's folder, and the
# program's desktop entry in share/applications, which registers it for share
# links (x-scheme-handler/quillmarsh-cloud) and the image types it opens
# (scripts/desktop-entry writes the same entry for a build from source).
# Component "program" is all of it but the helper's packages; "models" is
# those packages (node_modules, installed into the source tree by scripts/deps).
install(TARGETS quillmarsh_app quillmarsh-ofx-describe quillmarsh-cloud-web
                quillmarsh-feedback-intake
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
set(model_runner_destination ${CMAKE_INSTALL_DATADIR}/quillmarsh/model-runner)
install(FILES ${QM_ROOT}/tools/model-runner/runner.js ${QM_ROOT}/tools/model-runner/operations.js
              ${QM_ROOT}/tools/model-runner/package.json
        DESTINATION ${model_runner_destination} COMPONENT program)
install(DIRECTORY ${QM_ROOT}/tools/model-runner/node_modules
        DESTINATION ${model_runner_destination} COMPONENT models
        OPTIONAL USE_SOURCE_PERMISSIONS MESSAGE_NEVER)

# The entry starts the program found on PATH; its file name is the identifier
# the program knows itself by (OpenWithPreferences::ownApplicationID).
set(QM_DESKTOP_EXEC quillmarsh)
set(desktop_entry ${CMAKE_BINARY_DIR}/com.mossgardener.Quillmarsh.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.mossgardener.Quillmarsh.desktop.in ${desktop_entry} @ONLY)
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
# The desktop's cache of which entries open which types, which xdg-open reads;
# a package (DESTDIR set) leaves it to the system's own trigger.
install(CODE "
  find_program(update_desktop_database update-desktop-database)
  if(update_desktop_database AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \${update_desktop_database} -q
                    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  endif()" COMPONENT program)
