# The platform backend of the build's target system.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  list(APPEND BOOTNEST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_win32.cpp)
else()
  list(APPEND BOOTNEST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_posix.cpp)
endif()
