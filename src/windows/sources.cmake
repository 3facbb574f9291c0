# The system commands, bootnest::Windows::*: word tables, value forms and the
# freedesktop answers as pure cores; the commands as glue. What the machine
# answers comes from the platform layer.
list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/system_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/freedesktop.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/system_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_command.cpp)
