# delta_write: writing and packing the delta of 10,000 modified menu rows, against libdeflate
# level-1 compression of the resulting packet bytes.
if(TARGET platform_dataset AND TARGET server)
  add_executable(packets_bench ${CMAKE_CURRENT_LIST_DIR}/packets_bench.cpp)
  target_link_libraries(packets_bench PRIVATE server platform_dataset platform_text PkgConfig::LIBDEFLATE ZLIB::ZLIB benchmark::benchmark)
endif()
