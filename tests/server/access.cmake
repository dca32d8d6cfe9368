# Tests of the service client, the query and update helpers and the catalogue.
if(TARGET platform_dataset)
  korvane_add_test(serverutil_unit_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/serverutil_unit_test.cpp
    LIBS server)
  korvane_add_test(commfunc_unit_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/commfunc_unit_test.cpp
    LIBS server)
  korvane_add_test(commfunc_nodekeys_test LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/commfunc_nodekeys_test.cpp
    LIBS server_nodekeys Qt6::Widgets)
endif()

# Against a real korvane-appserver child process (and in-test relays and foreign servers).
if(TARGET platform_dataset AND TARGET korvane-appserver)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ACCESS_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  foreach(t serverutil_integration_test commfunc_integration_test)
    korvane_add_test(${t} LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp
        ${CMAKE_CURRENT_LIST_DIR}/commfunc_fixture.h
      LIBS server pugixml::pugixml SQLite::SQLite3 PkgConfig::ACCESS_TEST_HTTPLIB Threads::Threads)
    add_dependencies(${t} korvane-appserver)
  endforeach()
endif()

if(TARGET korvane-query AND TARGET korvane-appserver)
  korvane_add_test(serverutil_query_tool_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serverutil_query_tool_test.cpp
    LIBS pugixml::pugixml SQLite::SQLite3 PkgConfig::ACCESS_TEST_HTTPLIB Threads::Threads
    ENV "KORVANE_QUERY=$<TARGET_FILE:korvane-query>")
  target_include_directories(serverutil_query_tool_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(serverutil_query_tool_test korvane-appserver korvane-query)
endif()
