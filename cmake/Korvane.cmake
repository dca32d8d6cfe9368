# korvane_add_test(NAME LABEL label SOURCES ... LIBS ... [ENV ...] [FILTER gtest-filter])
# One GoogleTest executable whose cases become CTest entries named NAME.Suite.Case (listed
# when ctest runs, so `ctest -R NAME` still selects the whole program), under a label. GUI
# tests get the offscreen Qt platform; every test can find the server and shell binaries.
function(korvane_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;FILTER" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Shared test helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(env "KORVANE_BUILD_DIR=${CMAKE_BINARY_DIR}" ${KORVANE_SANITIZER_ENV} ${T_ENV})
  if(T_LABEL STREQUAL "gui" OR T_LABEL STREQUAL "e2e")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." TEST_LIST ${name}_CASES ${filter}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  # Properties given to gtest_discover_tests lose the boundaries inside list values such as
  # ENVIRONMENT, so they are set by a second file that ctest reads after the discovered list
  # (generated, so that values may hold generator expressions).
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(GENERATE OUTPUT "${props}" CONTENT "if(${name}_CASES)\n  set_tests_properties(\${${name}_CASES} PROPERTIES LABELS \"${T_LABEL}\"\n    ENVIRONMENT [==[${env}]==] TIMEOUT ${T_TIMEOUT})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()
