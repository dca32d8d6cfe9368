korvane_add_test(packet_codec_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/packet_codec_test.cpp
  LIBS server ZLIB::ZLIB)
if(TARGET platform_dataset)
  korvane_add_test(billxml_delta_test LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/billxml_delta_test.cpp
    LIBS server platform_dataset platform_text)
endif()
