# The platform layer, and the one place where each product's variant is
# chosen. File names say where a file goes:
#   platform_<system>*.cpp         the backend of platform.h, in every product
#                                  (_system: what bootnest::Windows::* asks)
#   runtime_posix_*.cpp            the runtime executable off Windows
#   runtime_win32_*.cpp, .rc       the Windows runtime, bootnest.exe
#   module_*.cpp                   the loadable module, libbootnest.so
# The *_main.cpp files hold the entry point; the *_packages.cpp files say how
# each product brings Tk, [incr Tcl] and Thread into an interpreter.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  list(APPEND BOOTNEST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_win32_system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_win32_setup.cpp)
  list(APPEND BOOTNEST_RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_win32_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_win32_packages.cpp)
  set(BOOTNEST_RUNTIME_RESOURCE ${CMAKE_CURRENT_LIST_DIR}/runtime_win32.rc)
else()
  list(APPEND BOOTNEST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_posix_system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_posix_setup.cpp)
  list(APPEND BOOTNEST_RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_posix_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_posix_packages.cpp)
  # The oldest glibc the runtime needs (runtime_posix_glibc.cpp): where the
  # version names it binds to are x86-64's, and the build's glibc has the
  # newer symbols to wrap.
  include(CheckSymbolExists)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(_dl_find_object dlfcn.h BOOTNEST_HAVE_DL_FIND_OBJECT)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND BOOTNEST_HAVE_DL_FIND_OBJECT
     AND NOT BOOTNEST_SANITIZE)
    list(APPEND BOOTNEST_RUNTIME_SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_posix_glibc.cpp)
    set(BOOTNEST_RUNTIME_LINK_OPTIONS -Wl,--wrap=hypot -Wl,--wrap=arc4random -Wl,--wrap=_dl_find_object)
  endif()
endif()
list(APPEND BOOTNEST_MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_packages.cpp)
