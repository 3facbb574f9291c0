# base_archive.cmake -- makes the runtime, build/bootnest, by appending the base
# archive to the stub (build/bootnest-stub) with bootnest-pack:
#
#   lib/tcl          Tcl's script library (TCL_LIBRARY points here)
#   lib/tcl8/8.6     Tcl's modules (http, msgcat, tcltest...), found by the
#                    module path [file dirname [info library]]/tcl8/8.6
#                    (on Windows lib/tcl8 with its 8.4, 8.5 and 8.6 folders)
#   lib/tk           Tk's script library with ttk (TK_LIBRARY)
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

set(_thread_entries "")
if(THREAD_PACKAGE_DIR)
  set(_thread_entries lib/thread${THREAD_VERSION}=${THREAD_PACKAGE_DIR})
endif()

set(_base_entries
  lib/tcl=${TCL_SCRIPT_DIR}
  ${TCL_MODULE_ENTRY}
  lib/tk=${TK_SCRIPT_DIR}
  ${_itcl_entries}
  ${_thread_entries}
  lib/tile=${_lib}/tile
  lib/miniarc=${_lib}/miniarc
  boot.tcl=${_lib}/boot.tcl)

# Every file that goes in, so that a change to any of them makes the runtime
# again; the globs are checked at each build, so added files count too.
string(REGEX REPLACE "^[^=]*=" "" _module_dir "${TCL_MODULE_ENTRY}")
set(_input_dirs ${TCL_SCRIPT_DIR} ${_module_dir} ${TK_SCRIPT_DIR} ${THREAD_PACKAGE_DIR} ${_lib})
list(REMOVE_DUPLICATES _input_dirs)
list(TRANSFORM _input_dirs APPEND /*)
file(GLOB_RECURSE _base_inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS ${_input_dirs})

add_custom_command(
  OUTPUT ${BOOTNEST_RUNTIME_FILE}
  COMMAND ${BOOTNEST_PACK_COMMAND} build --stub $<TARGET_FILE:bootnest_stub> --out ${BOOTNEST_RUNTIME_FILE}
          ${_base_entries}
  DEPENDS bootnest_stub ${BOOTNEST_PACK_DEPENDS} ${_base_inputs} ${_itcl_files}
  COMMENT "Appending the base archive: ${BOOTNEST_RUNTIME_FILE}"
  VERBATIM)
add_custom_target(bootnest_runtime ALL DEPENDS ${BOOTNEST_RUNTIME_FILE})
