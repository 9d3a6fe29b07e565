# Helpers shared by every folder of the tree.

# Headers are included from the tree root ("platform/...", "components/...")
# and from client/ ("app/...", "ui/...").
set(QJ_INCLUDE_DIRS ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/client)

# qj_library(name SOURCES ... [LIBS ...])  a static library of one area.
function(qj_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${QJ_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# qj_test(name SOURCES ... [LIBS ...] [QT] [TIMEOUT s])
# One GoogleTest binary, registered with CTest as one test. QT gives the test a
# QApplication (offscreen) and a main that runs the event loop helpers.
function(qj_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${QJ_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} qj_test_qtmain GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Each program's results go to test-results/<program>.xml, where
  # test.sh finds the tests that skipped.
  # Each test program keeps the user's data folder (default storage paths,
  # downloads) to itself: tests run in parallel, and never in the real home.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data/${name};QJ_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};QJ_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1;GTEST_OUTPUT=xml:${PROJECT_BINARY_DIR}/test-results/")
endfunction()

# Add every sub-folder of the current folder that has a CMakeLists.txt.
function(qj_add_subfolders)
  file(GLOB _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _lists)
  foreach(_l ${_lists})
    get_filename_component(_d ${_l} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endfunction()

# qj_area(name [LIBS ...])  the static library qj_<name> of one client area,
# built from every .cpp/.h of its folder (subfolders included).
# qj_component(name [LIBS ...])  the library comp_<name> of one component,
# likewise, less its widgets/ subfolder: a component's core, built without
# QtWidgets; a folder with headers only gives an INTERFACE library.
# qj_component_widgets(name [LIBS ...])  comp_<name>_widgets, the component's
# widgets/ subfolder.
function(_qj_globbed_library target)
  cmake_parse_arguments(G "" "DIR;EXCLUDE" "LIBS" ${ARGN})
  if(NOT G_DIR)
    set(G_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${G_DIR}/*.cpp ${G_DIR}/*.h ${G_DIR}/*.qrc)
  if(G_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "^${G_DIR}/${G_EXCLUDE}/")
  endif()
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${QJ_INCLUDE_DIRS})
    target_link_libraries(${target} PUBLIC ${G_LIBS})
  else()
    add_library(${target} INTERFACE ${_src})
    target_include_directories(${target} INTERFACE ${QJ_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${G_LIBS})
  endif()
endfunction()

function(qj_area name)
  _qj_globbed_library(qj_${name} ${ARGN})
endfunction()

function(qj_component name)
  _qj_globbed_library(comp_${name} EXCLUDE widgets ${ARGN})
endfunction()

function(qj_component_widgets name)
  _qj_globbed_library(comp_${name}_widgets DIR ${CMAKE_CURRENT_SOURCE_DIR}/widgets ${ARGN})
endfunction()
