# dependencies.cmake -- Tcl/Tk 8.6 (static for the runtime, stubs for the
# module), zlib, liblzma, the X libraries static Tk needs, and the script
# libraries that travel in the base archive.
#
# The Windows build (cmake/toolchain-mingw64.cmake) takes Tcl, Tk and
# [incr Tcl], all static, and liblzma from the cross-built prefix that
# scripts/build-windows-deps.sh leaves in BOOTNEST_WIN_DEPS, and zlib from
# Debian's mingw-w64 packages.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  if(NOT EXISTS "${BOOTNEST_WIN_DEPS}/lib/libtcl86.a")
    message(FATAL_ERROR "no cross-built Tcl in ${BOOTNEST_WIN_DEPS}: run scripts/build-windows-deps.sh")
  endif()
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  # liblzma as a target, so that its headers and its static-linking flag go
  # with it.
  find_library(_lzma_archive NAMES liblzma.a REQUIRED)
  add_library(bootnest_lzma STATIC IMPORTED)
  set_target_properties(bootnest_lzma PROPERTIES IMPORTED_LOCATION ${_lzma_archive}
    INTERFACE_INCLUDE_DIRECTORIES ${BOOTNEST_WIN_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
  set(LZMA_LIBRARY bootnest_lzma)

  set(TCL_INCLUDE_DIRS ${BOOTNEST_WIN_DEPS}/include
      ${BOOTNEST_WIN_DEPS}/include/tcl-private/generic ${BOOTNEST_WIN_DEPS}/include/tcl-private/win)
  set(TCL_STATIC_LIBRARY ${BOOTNEST_WIN_DEPS}/lib/libtcl86.a)
  set(TK_STATIC_LIBRARY ${BOOTNEST_WIN_DEPS}/lib/libtk86.a)
  set(TCL_STUB_LIBRARY ${BOOTNEST_WIN_DEPS}/lib/libtclstub86.a)
  file(GLOB _itcl_dirs LIST_DIRECTORIES true ${BOOTNEST_WIN_DEPS}/lib/itcl4*)
  if(NOT _itcl_dirs)
    message(FATAL_ERROR "no cross-built [incr Tcl] in ${BOOTNEST_WIN_DEPS}: run scripts/build-windows-deps.sh")
  endif()
  list(GET _itcl_dirs 0 ITCL_SCRIPT_DIR)
  string(REGEX MATCH "[0-9.]+$" ITCL_VERSION "${ITCL_SCRIPT_DIR}")
  string(REPLACE "." "" _itcl_digits "${ITCL_VERSION}")
  set(ITCL_STATIC_LIBRARY ${ITCL_SCRIPT_DIR}/libitcl${_itcl_digits}.a)
  # Linked in: the archive carries [incr Tcl]'s scripts only.
  set(ITCL_SHARED_LIBRARY "")
  # Thread is not part of the Windows build (see scripts/build-windows-deps.sh).
  set(THREAD_PACKAGE_DIR "")
  # What the static Tcl and Tk call in Windows itself.
  set(TK_SYSTEM_LIBRARIES netapi32 kernel32 user32 advapi32 userenv ws2_32 gdi32 comdlg32
      imm32 comctl32 shell32 uuid ole32 oleaut32 version rpcrt4)
  # Tk's own resources (tk_base.rc and the files it names).
  set(TK_RESOURCE_DIR ${BOOTNEST_WIN_DEPS}/share/tk-resources)
  add_compile_definitions(STATIC_BUILD=1)
  # tcl.h names its stat record "struct __stat64", which mingw-w64's
  # <sys/stat.h> makes a macro for struct _stat64: a file that includes
  # tcl.h first gets an incomplete type. Tcl's own sources include
  # <sys/stat.h> first; so does every C and C++ file here.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include sys/stat.h>")

  set(TCL_SCRIPT_DIR ${BOOTNEST_WIN_DEPS}/lib/tcl8.6)
  set(TK_SCRIPT_DIR ${BOOTNEST_WIN_DEPS}/lib/tk8.6)
  # Tcl's modules, one folder per minor version as Tcl's module path has them.
  set(TCL_MODULE_ENTRY lib/tcl8=${BOOTNEST_WIN_DEPS}/lib/tcl8)
  foreach(_file ${TCL_STATIC_LIBRARY} ${TK_STATIC_LIBRARY} ${TCL_STUB_LIBRARY} ${ITCL_STATIC_LIBRARY}
          ${TK_RESOURCE_DIR}/tk_base.rc ${TCL_SCRIPT_DIR} ${TK_SCRIPT_DIR})
    if(NOT EXISTS "${_file}")
      message(FATAL_ERROR "${_file} does not exist: run scripts/build-windows-deps.sh")
    endif()
  endforeach()
  return()
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_library(LZMA_LIBRARY NAMES lzma REQUIRED)
# The runtime carries zlib and liblzma inside, with the C++ and GCC support
# libraries: a user's machine then needs only its C library and its X11,
# Xft and fontconfig libraries (the module and the tools use the shared ones).
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a REQUIRED)
find_library(LZMA_STATIC_LIBRARY NAMES liblzma.a REQUIRED)
set(BOOTNEST_RUNTIME_STATIC_LIBRARIES ${ZLIB_STATIC_LIBRARY} ${LZMA_STATIC_LIBRARY})

find_path(TCL_INCLUDE_DIR tcl.h PATH_SUFFIXES tcl8.6 REQUIRED)
find_path(TCL_PRIVATE_DIR tclInt.h PATHS ${TCL_INCLUDE_DIR}/tcl-private/generic NO_DEFAULT_PATH REQUIRED)
set(TCL_INCLUDE_DIRS ${TCL_INCLUDE_DIR} ${TCL_PRIVATE_DIR} ${TCL_PRIVATE_DIR}/../unix)

find_library(TCL_STATIC_LIBRARY NAMES libtcl8.6.a REQUIRED)
find_library(TK_STATIC_LIBRARY NAMES libtk8.6.a REQUIRED)
find_library(TCL_STUB_LIBRARY NAMES libtclstub8.6.a REQUIRED)
set(TK_SYSTEM_LIBRARIES X11 Xss Xext Xft fontconfig freetype)

find_program(TCLSH NAMES tclsh8.6 tclsh REQUIRED)

# Script libraries of the packages the runtime carries.
set(TCL_SCRIPT_DIR /usr/share/tcltk/tcl8.6 CACHE PATH "Tcl's script library")
set(TK_SCRIPT_DIR /usr/share/tcltk/tk8.6 CACHE PATH "Tk's script library")
file(GLOB _itcl_dirs LIST_DIRECTORIES true /usr/lib/tcltk/*/itcl4*)
file(GLOB _thread_dirs LIST_DIRECTORIES true /usr/lib/tcltk/*/thread2*)
list(GET _itcl_dirs 0 _itcl_dir)
list(GET _thread_dirs 0 _thread_dir)
set(ITCL_SCRIPT_DIR ${_itcl_dir} CACHE PATH "[incr Tcl]'s script library")
set(THREAD_PACKAGE_DIR ${_thread_dir} CACHE PATH "Thread's package folder")
string(REGEX MATCH "[0-9.]+$" ITCL_VERSION "${ITCL_SCRIPT_DIR}")
string(REGEX MATCH "[0-9.]+$" THREAD_VERSION "${THREAD_PACKAGE_DIR}")
find_file(ITCL_SHARED_LIBRARY NAMES libitcl${ITCL_VERSION}.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib REQUIRED)
foreach(_dir TCL_SCRIPT_DIR TK_SCRIPT_DIR ITCL_SCRIPT_DIR THREAD_PACKAGE_DIR)
  if(NOT EXISTS "${${_dir}}")
    message(FATAL_ERROR "${_dir} (${${_dir}}) does not exist: run scripts/install-deps.sh")
  endif()
endforeach()
set(TCL_MODULE_ENTRY lib/tcl8/8.6=${TCL_SCRIPT_DIR}/tcl8)
