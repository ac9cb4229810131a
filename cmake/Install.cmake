# What an installed program finds beside it (cmake --install): the program,
# its OpenFX describe helper in the same folder, the public gallery service
# and the feedback intake in bin/ (the pages and the cloud schema are compiled
# in), and the picture models' helper in share/quillmarsh/model-runner, where
# platform::ModelRunner looks for it from the program's folder. Component
# "program" is all of it but the helper's packages; "models" is those
# packages (node_modules, installed into the source tree by scripts/deps).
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
