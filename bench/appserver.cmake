# getData of a 1,000-row menu table through korvane-appserver against serving the same
# response from memory, 8 keep-alive clients each; prints `ratio getdata_server VALUE`.
if(TARGET korvane-appserver)
  add_executable(appserver_bench ${CMAKE_CURRENT_LIST_DIR}/appserver_bench.cpp)
  target_include_directories(appserver_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/appserver)
  target_link_libraries(appserver_bench PRIVATE appserver_httplib platform_text PkgConfig::LIBDEFLATE pugixml::pugixml SQLite::SQLite3 benchmark::benchmark)
  add_dependencies(appserver_bench korvane-appserver)
  target_compile_definitions(appserver_bench PRIVATE KORVANE_DEFAULT_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()

# The load run (bench/load-run): mixed requests beside slow and busy clients; prints errors,
# throughput, latency percentiles and the server's RSS. Not a Google Benchmark program.
if(TARGET korvane-appserver)
  add_executable(load_run ${CMAKE_CURRENT_LIST_DIR}/load_run.cpp)
  target_include_directories(load_run PRIVATE ${PROJECT_SOURCE_DIR}/tests/appserver)
  target_link_libraries(load_run PRIVATE appserver_httplib)
  add_dependencies(load_run korvane-appserver)
endif()
# scale: getData, load and save at 1,000 to 1,000,000 rows (time and peak memory); prints
# the table of bench/README.md. Not a ratio: run by hand, it takes minutes.
if(TARGET korvane-appserver AND TARGET server)
  add_executable(scale_bench ${CMAKE_CURRENT_LIST_DIR}/scale_bench.cpp)
  target_include_directories(scale_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/appserver)
  target_link_libraries(scale_bench PRIVATE server platform_dataset appserver_httplib pugixml::pugixml SQLite::SQLite3)
  add_dependencies(scale_bench korvane-appserver)
  target_compile_definitions(scale_bench PRIVATE KORVANE_DEFAULT_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
