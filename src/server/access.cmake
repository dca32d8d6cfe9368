# Service client, query and update helpers, catalogue queries, host context.
list(APPEND SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Global.cpp ${CMAKE_CURRENT_LIST_DIR}/Global.h
  ${CMAKE_CURRENT_LIST_DIR}/ServerUtil.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerUtil.h
  ${CMAKE_CURRENT_LIST_DIR}/CommFunc.cpp ${CMAKE_CURRENT_LIST_DIR}/CommFunc.h)
list(APPEND SERVER_LIBS platform_soap)

# Tree-node keys need Qt Widgets; a library of their own keeps `server` free of Qt.
add_library(server_nodekeys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/NodeKeys.cpp ${CMAKE_CURRENT_LIST_DIR}/NodeKeys.h)
target_include_directories(server_nodekeys PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(server_nodekeys PUBLIC server Qt6::Widgets)
