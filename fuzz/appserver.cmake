# Fuzz target of the reference server's envelope reader (same build switches as the others).
if(TARGET appserver_core)
  add_executable(fuzz_soap_envelope ${CMAKE_CURRENT_LIST_DIR}/fuzz_soap_envelope.cpp)
  target_compile_options(fuzz_soap_envelope PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_soap_envelope PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_soap_envelope PRIVATE appserver_core)
endif()
