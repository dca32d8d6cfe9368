# Tests of the service client, the query and update helpers and the catalogue.
if(TARGET platform_dataset)
  korvane_add_test(serverutil_unit_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/serverutil_unit_test.cpp
    LIBS server)
  korvane_add_test(commfunc_unit_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/commfunc_unit_test.cpp
    LIBS server)
  korvane_add_test(commfunc_nodekeys_test LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/commfunc_nodekeys_test.cpp
    LIBS server_nodekeys Qt6::Widgets)
endif()
