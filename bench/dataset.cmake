# packet_load and filter_index: the client dataset against libdeflate + pugixml and std::stable_sort.
if(TARGET platform_dataset)
  add_executable(dataset_bench ${CMAKE_CURRENT_LIST_DIR}/dataset_bench.cpp)
  target_link_libraries(dataset_bench PRIVATE platform_dataset platform_text PkgConfig::LIBDEFLATE pugixml::pugixml benchmark::benchmark)
endif()
