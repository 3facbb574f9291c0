# dependencies.cmake -- Tcl/Tk 8.6 (static for the runtime, stubs for the
# module), zlib, liblzma, the X libraries static Tk needs, and the script
# libraries that travel in the base archive.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_library(LZMA_LIBRARY NAMES lzma REQUIRED)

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
