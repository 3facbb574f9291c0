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
# The entry point and the linked-in packages of the target system: WinMain,
# [incr Tcl] and the registry package on Windows.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  list(APPEND BOOTNEST_RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/main_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linked_packages_windows.cpp)
else()
  list(APPEND BOOTNEST_RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/main_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linked_packages_runtime.cpp)
endif()
list(APPEND BOOTNEST_MODULE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/linked_packages_module.cpp)
