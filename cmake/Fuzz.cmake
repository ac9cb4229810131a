# libFuzzer targets for the readers of outside data, in a build of their own:
#   CC=clang-16 CXX=clang++-16 cmake -B build-fuzz -DCMAKE_BUILD_TYPE=Fuzz
#     -DQM_BUILD_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
# scripts/fuzz builds the target "fuzz_targets" and runs every target listed
# in fuzz/targets.tsv over its corpus, then for a while on new inputs.
option(QM_BUILD_FUZZ "Build libFuzzer targets (clang)" OFF)
set_property(GLOBAL PROPERTY QM_FUZZ_TARGETS "")
set_property(GLOBAL PROPERTY QM_FUZZ_INSTRUMENTED "")
set(QM_FUZZ_DEFINITIONS)
if(QM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "QM_BUILD_FUZZ needs clang 16 or later (CXX=clang++-16)")
  endif()
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # These versions implement what libstdc++'s std::expected needs but do not
    # announce it through __cpp_concepts.
    set(QM_FUZZ_DEFINITIONS -D__cpp_concepts=202002L -Wno-macro-redefined)
  endif()
  add_custom_target(fuzz_targets)
endif()
# The "Fuzz" build type: light optimisation and line tables only, which builds
# in a third of the time of -O2 with full debug information and still names
# the line of a finding; assertions stay on.
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -gline-tables-only" CACHE STRING "C++ flags of the Fuzz build")
set(CMAKE_C_FLAGS_FUZZ "-O1 -gline-tables-only" CACHE STRING "C flags of the Fuzz build")

# qm_fuzz_target(NAME SOURCE file... LIBS lib... CORPUS dir... [DICT file] [MAX_LEN n])
# A target (its first source the target itself, any others compiled with it)
# over the libraries it names; those get coverage and ASan
# instrumentation (as does the platform layer under every one). CORPUS holds
# real inputs (a folder "regressions" beside the source is added when present).
function(qm_fuzz_target name)
  if(NOT QM_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT;MAX_LEN" "SOURCE;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE ${QM_FUZZ_DEFINITIONS} -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(${name} PRIVATE ${QM_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_INSTRUMENTED ${ARG_LIBS})
  list(GET ARG_SOURCE 0 main)
  get_filename_component(folder ${main} DIRECTORY)
  set(corpus ${ARG_CORPUS})
  if(IS_DIRECTORY ${folder}/regressions)
    list(APPEND corpus ${folder}/regressions)
  endif()
  list(JOIN corpus ":" corpus)
  set(options "")
  if(ARG_DICT)
    string(APPEND options " -dict=${ARG_DICT}")
  endif()
  if(ARG_MAX_LEN)
    string(APPEND options " -max_len=${ARG_MAX_LEN}")
  endif()
  string(STRIP "${options}" options)
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGETS "${name}\t${corpus}\t${options}")
endfunction()

# Called once every folder is added: what every library needs for clang, the
# instrumentation of the libraries under the targets, and the list of targets.
function(qm_fuzz_finish)
  if(NOT QM_BUILD_FUZZ)
    return()
  endif()
  get_property(all_libraries GLOBAL PROPERTY QM_LIBRARIES)
  foreach(target ${all_libraries})
    target_compile_options(${target} PRIVATE ${QM_FUZZ_DEFINITIONS})
  endforeach()
  get_property(instrumented GLOBAL PROPERTY QM_FUZZ_INSTRUMENTED)
  list(APPEND instrumented platform)
  list(REMOVE_DUPLICATES instrumented)
  foreach(target ${instrumented})
    target_compile_options(${target} PRIVATE ${QM_FUZZ_DEFINITIONS} -fsanitize=fuzzer-no-link,address)
  endforeach()
  # The program links those libraries too.
  target_link_options(quillmarsh_app PRIVATE -fsanitize=fuzzer-no-link,address)
  get_property(targets GLOBAL PROPERTY QM_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.tsv "${text}\n")
endfunction()
