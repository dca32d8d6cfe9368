# getrmtdata: GetRmtData of a 5,000-row menu table from a real korvane-appserver, against a
# bare libcurl POST of the same envelope, libdeflate inflate and the dataset load of the answer's
# packet; small_call: GetRmtData of one row against the bare POST alone.
if(TARGET server AND TARGET platform_dataset AND TARGET korvane-appserver)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ACCESS_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(access_bench ${CMAKE_CURRENT_LIST_DIR}/access_bench.cpp)
  target_compile_definitions(access_bench PRIVATE KORVANE_APPSERVER="$<TARGET_FILE:korvane-appserver>")
  target_link_libraries(access_bench PRIVATE server platform_dataset platform_text PkgConfig::LIBDEFLATE benchmark::benchmark CURL::libcurl
    pugixml::pugixml SQLite::SQLite3 PkgConfig::ACCESS_BENCH_HTTPLIB Threads::Threads)
  add_dependencies(access_bench korvane-appserver)
endif()
