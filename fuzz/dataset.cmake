# Fuzz targets of the client dataset: the filter parser and the packet reader. Configure a
# clang build with the sanitizers on the libraries too, e.g.:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz-dataset -G Ninja -DKORVANE_FUZZ=ON \
#     -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF \
#     -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined"
# then run e.g. `build-fuzz-dataset/fuzz/fuzz_dataset_filter -max_total_time=300`.
foreach(name fuzz_dataset_filter fuzz_dataset_packet)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE platform_dataset)
endforeach()
