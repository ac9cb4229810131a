# One static library per folder from its sources, a separate "_ui" library for
# the Qt code under ui/ (and platform/qt/), and one test executable per module
# from the tests/ folders. Sources are found by glob so that adding a file
# needs no edit here.
#
# Layers: a library sees only its own folders and, through the libraries it
# links, the folders below it. Each library's include path is a tree of links
# in the build folder that holds just its own folders, so an include that runs
# upward finds no file and fails to build. Tests and benchmarks see the whole
# tree.

set(QM_ROOT ${CMAKE_SOURCE_DIR})
set_property(GLOBAL PROPERTY QM_LIBRARIES "")

# qm_layer_includes(TARGET folder...): TARGET's sources see these folders.
function(qm_layer_includes target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS ARGN)
    # A folder inside another listed one is seen through that one's link.
    set(nested FALSE)
    foreach(other IN LISTS ARGN)
      if(NOT other STREQUAL folder AND folder MATCHES "^${other}/")
        set(nested TRUE)
      endif()
    endforeach()
    if(nested)
      continue()
    endif()
    file(RELATIVE_PATH relative ${QM_ROOT} ${folder})
    get_filename_component(parent ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${relative} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  set_property(GLOBAL APPEND PROPERTY QM_LIBRARIES ${target})
endfunction()

# qm_executable(TARGET): what every executable of the project links besides
# its own libraries (the sanitizers' options in a sanitizer build).
function(qm_executable target)
  if(TARGET qm_sanitizer_options)
    target_link_libraries(${target} PRIVATE qm_sanitizer_options)
  endif()
endfunction()

# qm_core_library(NAME DIRS dir... LIBS lib...)
function(qm_core_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  qm_layer_includes(${name} ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# qm_ui_library(NAME DIRS dir... LIBS lib...)
function(qm_ui_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  # ui/ lies inside its folder, which the folder's core library shows.
  set_property(GLOBAL APPEND PROPERTY QM_LIBRARIES ${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Qt6::Core Qt6::Gui Qt6::Widgets)
endfunction()

# qm_tests(NAME DIRS dir... LIBS lib...)
function(qm_tests name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  qm_executable(${name})
  target_include_directories(${name} PRIVATE ${QM_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qm_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${QM_ROOT}"
                                             QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A test that waits for work that never comes fails after two minutes
  # instead of holding the whole run.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  qm_label_tests_by_suite(${name})
endfunction()

# Labels the discovered tests of NAME by their suite's name: a suite ending in
# "Golden" compares against committed expected files (golden), one ending in
# "Slow" takes seconds per test (slow), any other is unit. CTest runs this
# after the discovery script, which lists the tests in ${NAME}_TESTS.
function(qm_label_tests_by_suite name)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [[
foreach(test IN LISTS @name@_TESTS)
  set(labels)
  if(test MATCHES "Golden\\.")
    list(APPEND labels golden)
  endif()
  if(test MATCHES "Slow\\.")
    list(APPEND labels slow)
  endif()
  if(NOT labels)
    set(labels unit)
  endif()
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
endforeach()
]])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
