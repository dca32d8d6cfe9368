# The environment case runs only as packet_codec_env_test, which sets the variable.
korvane_add_test(packet_codec_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/packet_codec_test.cpp
  LIBS server ZLIB::ZLIB FILTER "-ZlibBufferTest.CapComesFromTheEnvironment")
add_test(NAME packet_codec_env_test COMMAND packet_codec_test --gtest_filter=ZlibBufferTest.CapComesFromTheEnvironment)
set_tests_properties(packet_codec_env_test PROPERTIES LABELS unit ENVIRONMENT "KORVANE_MAX_UNPACKED=4096")
if(TARGET platform_dataset)
  korvane_add_test(billxml_delta_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/billxml_delta_test.cpp
    LIBS server platform_dataset platform_text)
endif()
