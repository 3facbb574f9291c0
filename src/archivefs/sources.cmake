list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_file.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/archive_file_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_filesystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_mount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_commands.cpp)
