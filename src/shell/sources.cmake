list(APPEND BOOTNEST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/split_command_line.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linked_packages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_command.cpp)
list(APPEND BOOTNEST_RUNTIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/panic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_init.cpp)
