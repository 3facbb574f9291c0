list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crap_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crap_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rc4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signed_image.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/password.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_array.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crap_filesystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
