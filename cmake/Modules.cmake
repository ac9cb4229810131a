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

# Precompiled headers: the standard library, {fmt} and JSON for every target,
# the common Qt headers for the Qt code and GoogleTest for the tests, each set
# compiled once by a small target of its own and reused by the others. GCC
# takes a precompiled header only where the macros it saw agree, so the tests'
# sets are compiled with the tests' own optimisation.
option(QM_PRECOMPILED_HEADERS "Precompile the common headers" ON)
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
if(QM_BUILD_FUZZ)
  # The fuzz build instruments some libraries and not others.
  set(QM_PRECOMPILED_HEADERS OFF)
endif()
set(QM_PCH_CORE
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <expected> <filesystem> <fstream> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <span> <string> <string_view> <system_error> <thread>
  <unordered_map> <utility> <variant> <vector> <fmt/format.h> <nlohmann/json.hpp>)
set(QM_PCH_QT <QApplication> <QImage> <QKeyEvent> <QLabel> <QMouseEvent> <QObject> <QPainter>
  <QPointer> <QString> <QTimer> <QVBoxLayout> <QWidget>)
set(QM_PCH_TEST <gtest/gtest.h> <gmock/gmock.h> <cmake/BuildPaths.h>)

# qm_pch_donor(KIND header... LIBS lib...)
function(qm_pch_donor kind)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled headers' own source.\n")
  endif()
  add_library(qm_pch_${kind} STATIC ${source})
  target_link_libraries(qm_pch_${kind} PRIVATE fmt::fmt nlohmann_json::nlohmann_json ${ARG_LIBS})
  # Every library has -pthread, from the platform layer's packages.
  target_compile_options(qm_pch_${kind} PRIVATE -pthread)
  target_precompile_headers(qm_pch_${kind} PRIVATE ${ARG_HEADERS})
endfunction()

if(QM_PRECOMPILED_HEADERS)
  set(qt Qt6::Core Qt6::Gui Qt6::Widgets)
  qm_pch_donor(core HEADERS ${QM_PCH_CORE})
  qm_pch_donor(qt HEADERS ${QM_PCH_CORE} ${QM_PCH_QT} LIBS ${qt})
  if(QM_BUILD_TESTS)
    qm_pch_donor(test HEADERS ${QM_PCH_CORE} ${QM_PCH_TEST} LIBS GTest::gtest GTest::gmock)
    qm_pch_donor(qt_test HEADERS ${QM_PCH_CORE} ${QM_PCH_QT} ${QM_PCH_TEST}
                 LIBS GTest::gtest GTest::gmock ${qt})
    # The tests see the tree from its root (cmake/BuildPaths.h).
    target_include_directories(qm_pch_test PRIVATE ${QM_ROOT})
    target_include_directories(qm_pch_qt_test PRIVATE ${QM_ROOT})
  endif()
endif()

# Unity builds: a test executable's sources are compiled in batches of
# sixteen, which shares the parsing of the project's headers and the
# instantiations of the test framework's templates: a third less compiler
# time than batches of eight, for half as much memory again a job. (The
# libraries gain little from it at -O2 and would rebuild sixteen files for each
# change.) A test source whose file-local names clash with another's is listed
# in cmake/UnitySkip.cmake and compiled alone.
option(QM_UNITY_BUILD "Compile each test executable's sources in batches" ON)
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)
function(qm_unity target)
  if(NOT QM_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${QM_ROOT} ${source})
    if(relative IN_LIST QM_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# qm_use_pch(TARGET KIND): TARGET's sources start with the precompiled headers
# of KIND (core, qt, test, qt_test).
function(qm_use_pch target kind)
  if(QM_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM qm_pch_${kind})
  endif()
endfunction()

# qm_use_pch_by_links(TARGET KIND QT_KIND): TARGET takes QT_KIND when it links
# a Qt library of the project (a "_ui" one), else KIND. Call it once the
# target's libraries are all linked.
function(qm_use_pch_by_links target kind qt_kind)
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "_ui$")
      set(kind ${qt_kind})
    endif()
  endforeach()
  qm_use_pch(${target} ${kind})
endfunction()

# The tests' own sources are glue around the libraries they drive: the Check
# build compiles them without optimisation. Their unity batches include them
# by absolute paths, so __FILE__ is made relative to the tree's root: the
# objects are then the same from a clone at any path.
function(qm_test_sources target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Check>:-O0>
                         -fmacro-prefix-map=${QM_ROOT}/=)
endfunction()
if(TARGET qm_pch_test)
  qm_test_sources(qm_pch_test)
  qm_test_sources(qm_pch_qt_test)
endif()

# qm_layer_includes(TARGET [FILES_ONLY] folder...): TARGET's sources see these
# folders; with FILES_ONLY only their own headers, not their subfolders (which
# are other libraries').
function(qm_layer_includes target)
  cmake_parse_arguments(ARG "FILES_ONLY" "" "" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  if(ARG_FILES_ONLY)
    foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
      file(RELATIVE_PATH relative ${QM_ROOT} ${folder})
      set(own ${root}/${relative})
      if(IS_SYMLINK ${own})
        file(REMOVE ${own})
      endif()
      file(GLOB stale ${own}/*)
      if(stale)
        file(REMOVE ${stale})
      endif()
      file(MAKE_DIRECTORY ${own})
      file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.hpp ${folder}/*.h)
      foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${own}/${name} SYMBOLIC)
      endforeach()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
    set_property(GLOBAL APPEND PROPERTY QM_LIBRARIES ${target})
    return()
  endif()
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

# qm_core_library(NAME [FILES_ONLY] DIRS dir... LIBS lib...): FILES_ONLY shows
# the folders' own headers alone (see qm_layer_includes).
function(qm_core_library name)
  cmake_parse_arguments(ARG "FILES_ONLY" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  if(ARG_FILES_ONLY)
    qm_layer_includes(${name} FILES_ONLY ${ARG_DIRS})
  else()
    qm_layer_includes(${name} ${ARG_DIRS})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  qm_use_pch(${name} core)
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
  qm_use_pch(${name} qt)
endfunction()

# qm_build_paths(TARGET NAME VALUE...): TARGET's sources see each NAME as a C
# string holding VALUE, a path of this build (generator expressions allowed;
# NAME declared in cmake/BuildPaths.h). One generated source holds the
# strings, so the other objects are the same from a clone at any path and a
# new clone finds them in the compiler cache.
function(qm_build_paths target)
  get_target_property(lines ${target} QM_BUILD_PATH_LINES)
  if(NOT lines)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
    file(GENERATE OUTPUT ${source} CONTENT
      "// The paths of this build that ${target} names.\n$<TARGET_GENEX_EVAL:${target},$<JOIN:$<TARGET_PROPERTY:${target},QM_BUILD_PATH_LINES>,;\n>>;\n")
    target_sources(${target} PRIVATE ${source})
    set_property(SOURCE ${source} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    set_property(TARGET ${target} APPEND PROPERTY QM_BUILD_PATH_LINES
                 "extern \"C\" const char qm_path_${name}[] = \"${value}\"")
    target_compile_definitions(${target} PRIVATE ${name}=qm_path_${name})
  endwhile()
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
  qm_test_sources(${name})
  qm_use_pch_by_links(${name} test qt_test)
  qm_unity(${name})
  qm_build_paths(${name} QM_SOURCE_DIR ${QM_ROOT} QM_BINARY_DIR ${CMAKE_BINARY_DIR})
  if(NOT QM_PRECOMPILED_HEADERS)
    target_compile_options(${name} PRIVATE -include ${QM_ROOT}/cmake/BuildPaths.h)
  endif()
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
