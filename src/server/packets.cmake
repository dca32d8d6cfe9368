# Data packets, the check exception and the zlib buffers. The delta writer needs the dataset's
# implementation; the codecs and package functions build without it.
list(APPEND SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServerPackage.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerPackage.h
  ${CMAKE_CURRENT_LIST_DIR}/BillXmlEx.cpp ${CMAKE_CURRENT_LIST_DIR}/BillXmlEx.h)
if(TARGET platform_dataset)
  list(APPEND SERVER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BillXmlDelta.cpp)
  list(APPEND SERVER_LIBS platform_dataset)
endif()
