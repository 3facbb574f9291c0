# base_archive.cmake -- makes the runtime, build/bootnest, by appending the base
# archive to the stub (build/bootnest-stub) with bootnest-pack:
#
#   lib/tcl          Tcl's script library (TCL_LIBRARY points here), without
#                    what it carries for other uses: its copy of the modules
#                    (tcl8, packed once below) and the C sources of tclsh's
#                    and wish's main programs
#   lib/tcl/tzdata   clock's time-zone data: Tcl's own where its library has
#                    them, else made at build time from the machine's
#                    zoneinfo (cmake/make_tzdata.tcl)
#   lib/tcl8/8.6     Tcl's modules (http, msgcat, tcltest...), found by the
#                    module path [file dirname [info library]]/tcl8/8.6
#                    (on Windows lib/tcl8 with its 8.4, 8.5 and 8.6 folders)
#   lib/tk           Tk's script library with ttk (TK_LIBRARY), without the
#                    C source of wish's main program
#   lib/itcl         [incr Tcl]'s scripts, its shared library and our own
#                    pkgIndex.tcl that loads it from the archive (ITCL_LIBRARY);
#                    the scripts alone where [incr Tcl] is linked in (Windows)
#   lib/threadX.Y.Z  Thread's package folder, whose pkgIndex.tcl uses $dir
#                    (not on Windows, whose build has no Thread)
#   lib/tile         the package name tile on top of Tk's ttk (TILE_LIBRARY)
#   lib/miniarc      miniarc::archive, the script layer of the archive writers
#   boot.tcl         the boot script, written last: everything up to the end
#                    of its data is the runtime that applications reuse
#
# Everything below lib/ is found through auto_path, which Tcl fills with
# [file dirname [info library]], that is /bootnestvfs/lib.

set(BOOTNEST_RUNTIME_FILE ${CMAKE_BINARY_DIR}/bootnest${CMAKE_EXECUTABLE_SUFFIX})
# The archive writer runs on the build machine: the bootnest_pack target, or
# in a cross build the host tool that the top-level file names.
if(NOT BOOTNEST_PACK_COMMAND)
  set(BOOTNEST_PACK_COMMAND bootnest_pack)
  set(BOOTNEST_PACK_DEPENDS bootnest_pack)
endif()
set(_lib ${PROJECT_SOURCE_DIR}/lib)

# [incr Tcl]: its scripts without the system's pkgIndex.tcl, which names the
# library by its installed path; ours loads the copy in the archive. A build
# that links [incr Tcl] statically leaves ITCL_SHARED_LIBRARY empty and
# carries the scripts alone.
file(GLOB _itcl_files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${ITCL_SCRIPT_DIR}/*)
list(FILTER _itcl_files EXCLUDE REGEX "/pkgIndex\\.tcl$")
if(NOT ITCL_SHARED_LIBRARY)
  list(FILTER _itcl_files INCLUDE REGEX "\\.tcl$")
endif()
set(_itcl_entries "")
foreach(_file ${_itcl_files})
  get_filename_component(_name ${_file} NAME)
  list(APPEND _itcl_entries lib/itcl/${_name}=${_file})
endforeach()
if(ITCL_SHARED_LIBRARY)
  get_filename_component(ITCL_LIBRARY_FILE ${ITCL_SHARED_LIBRARY} NAME)
  set(_itcl_index ${CMAKE_BINARY_DIR}/base_archive/itcl/pkgIndex.tcl)
  configure_file(${_lib}/itcl/pkgIndex.tcl.in ${_itcl_index} @ONLY)
  list(APPEND _itcl_entries lib/itcl/${ITCL_LIBRARY_FILE}=${ITCL_SHARED_LIBRARY}
       lib/itcl/pkgIndex.tcl=${_itcl_index})
  list(APPEND _itcl_files ${ITCL_SHARED_LIBRARY} ${_itcl_index})
endif()

# The script libraries entry by entry, leaving out what is not needed at run
# time.
function(_script_library_entries out name dir)
  file(GLOB _children LIST_DIRECTORIES true ${dir}/*)
  set(_entries "")
  foreach(_child ${_children})
    get_filename_component(_tail ${_child} NAME)
    if(_tail STREQUAL "tcl8" OR _tail MATCHES "\\.c$")
      continue()
    endif()
    list(APPEND _entries ${name}/${_tail}=${_child})
  endforeach()
  set(${out} ${_entries} PARENT_SCOPE)
endfunction()
_script_library_entries(_tcl_entries lib/tcl ${TCL_SCRIPT_DIR})
_script_library_entries(_tk_entries lib/tk ${TK_SCRIPT_DIR})

# Time zones: a Tcl that uses the system's zoneinfo (Debian's) has no tzdata
# of its own, and a machine without zoneinfo would know no named zone.
set(_tzdata_depends "")
if(NOT EXISTS ${TCL_SCRIPT_DIR}/tzdata)
  set(ZONEINFO_DIR /usr/share/zoneinfo CACHE PATH "the compiled time zones to pack as clock's tzdata")
  if(NOT EXISTS ${ZONEINFO_DIR}/Europe/Paris)
    message(FATAL_ERROR "no time zones in ${ZONEINFO_DIR}: run scripts/install-deps.sh")
  endif()
  set(_tzdata ${CMAKE_BINARY_DIR}/base_archive/tzdata)
  add_custom_command(
    OUTPUT ${_tzdata}/Europe/Paris
    COMMAND ${TCLSH} ${PROJECT_SOURCE_DIR}/cmake/make_tzdata.tcl ${ZONEINFO_DIR} ${_tzdata}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_tzdata.tcl ${ZONEINFO_DIR}/Europe/Paris
    COMMENT "Making clock's time-zone data from ${ZONEINFO_DIR}"
    VERBATIM)
  list(APPEND _tcl_entries lib/tcl/tzdata=${_tzdata})
  set(_tzdata_depends ${_tzdata}/Europe/Paris)
endif()

set(_thread_entries "")
if(THREAD_PACKAGE_DIR)
  set(_thread_entries lib/thread${THREAD_VERSION}=${THREAD_PACKAGE_DIR})
endif()

set(_base_entries
  ${_tcl_entries}
  ${TCL_MODULE_ENTRY}
  ${_tk_entries}
  ${_itcl_entries}
  ${_thread_entries}
  lib/tile=${_lib}/tile
  lib/miniarc=${_lib}/miniarc
  lib/setup=${_lib}/setup
  boot.tcl=${_lib}/boot.tcl)

# Every application carries the runtime, so its archive is kept small: what
# a start never reads (encodings, time zones, message catalogues, images,
# Tcl modules, the loadable libraries) goes in LZMA, the scripts a start
# reads in deflate, which expands faster.
set(_base_lzma
  --method-for lib/tcl/encoding/*=lzma
  --method-for lib/tcl/tzdata/*=lzma
  --method-for lib/tcl/msgs/*=lzma
  --method-for lib/tcl8/*.tm=lzma
  --method-for lib/tk/images/*=lzma
  --method-for *.so=lzma
  --method-for *.dll=lzma)

# Every file that goes in, so that a change to any of them makes the runtime
# again; the globs are checked at each build, so added files count too.
string(REGEX REPLACE "^[^=]*=" "" _module_dir "${TCL_MODULE_ENTRY}")
set(_input_dirs ${TCL_SCRIPT_DIR} ${_module_dir} ${TK_SCRIPT_DIR} ${THREAD_PACKAGE_DIR} ${_lib})
list(REMOVE_DUPLICATES _input_dirs)
list(TRANSFORM _input_dirs APPEND /*)
file(GLOB_RECURSE _base_inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS ${_input_dirs})

# Every application carries the runtime: what users get is stripped of its
# symbols and debug information (build/bootnest-stub keeps them for a
# debugger). Debug and sanitizer builds keep everything.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR BOOTNEST_SANITIZE OR NOT CMAKE_STRIP)
  set(_runtime_stub $<TARGET_FILE:bootnest_stub>)
  set(_strip_command "")
else()
  set(_runtime_stub ${CMAKE_BINARY_DIR}/base_archive/bootnest-stub-stripped${CMAKE_EXECUTABLE_SUFFIX})
  set(_strip_command
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/base_archive
    COMMAND ${CMAKE_STRIP} --strip-all -o ${_runtime_stub} $<TARGET_FILE:bootnest_stub>)
endif()

add_custom_command(
  OUTPUT ${BOOTNEST_RUNTIME_FILE}
  ${_strip_command}
  COMMAND ${BOOTNEST_PACK_COMMAND} build --stub ${_runtime_stub} --out ${BOOTNEST_RUNTIME_FILE}
          ${_base_lzma}
          ${_base_entries}
  DEPENDS bootnest_stub ${BOOTNEST_PACK_DEPENDS} ${_base_inputs} ${_itcl_files} ${_tzdata_depends}
  COMMENT "Appending the base archive: ${BOOTNEST_RUNTIME_FILE}"
  VERBATIM)
add_custom_target(bootnest_runtime ALL DEPENDS ${BOOTNEST_RUNTIME_FILE})
