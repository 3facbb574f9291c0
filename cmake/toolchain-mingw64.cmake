# toolchain-mingw64.cmake -- cross-build the Windows runtime with Debian's
# mingw-w64 (x86_64-w64-mingw32, POSIX-threads variant for std::mutex).
#
#   scripts/build-windows-deps.sh build-win
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# Libraries and headers are looked up in the mingw sysroot and in the static
# Tcl, Tk, [incr Tcl], Thread and liblzma that build-windows-deps.sh leaves in
# <build dir>/win-deps/install (override with BOOTNEST_WIN_DEPS).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BOOTNEST_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BOOTNEST_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOOTNEST_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BOOTNEST_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${BOOTNEST_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BOOTNEST_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# The toolchain file is read again for try_compile projects, where
# CMAKE_BINARY_DIR is a scratch folder: pass the choice down explicitly.
if(NOT BOOTNEST_WIN_DEPS)
  if(DEFINED ENV{BOOTNEST_WIN_DEPS})
    set(BOOTNEST_WIN_DEPS $ENV{BOOTNEST_WIN_DEPS})
  else()
    set(BOOTNEST_WIN_DEPS ${CMAKE_BINARY_DIR}/win-deps/install)
  endif()
endif()
set(BOOTNEST_WIN_DEPS ${BOOTNEST_WIN_DEPS} CACHE PATH "Prefix of the cross-built Windows libraries")
set(ENV{BOOTNEST_WIN_DEPS} ${BOOTNEST_WIN_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOOTNEST_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${BOOTNEST_MINGW_TRIPLET} ${BOOTNEST_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # build tools (tclsh, windres) are native
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically: the executable must run from any folder
# with no DLL beside it (libgcc, libstdc++ and winpthreads included). The
# sysroot has both libz.a and the import library libz.dll.a, and FindZLIB
# prefers the latter unless told; other find_library calls should name the
# static archive (NAMES libfoo.a) for the same reason.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs built for Windows run through Wine.
# The 64-bit loader itself: Debian's wine wrapper looks for the 32-bit one
# first and complains on every run when it is missing.
find_program(BOOTNEST_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(BOOTNEST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOOTNEST_WINE})
endif()
