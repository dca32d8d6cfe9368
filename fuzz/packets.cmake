# Fuzz targets of the data-packet codecs. Configure a clang build with the sanitizers on the
# libraries too, e.g.:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz-packets -G Ninja -DKORVANE_FUZZ=ON \
#     -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF \
#     -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined"
function(korvane_packets_fuzzer name)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

korvane_packets_fuzzer(fuzz_base64_decode server)
if(TARGET platform_dataset)
  korvane_packets_fuzzer(fuzz_unpack_response server platform_dataset platform_text)
endif()
