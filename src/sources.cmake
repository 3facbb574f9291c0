# sources.cmake -- every source file, by folder. Each folder's own list says
# which of its files are pure cores (no tcl.h) and which are Tcl glue.
#   BOOTNEST_CORE_SOURCES    pure C++, in bootnest_core
#   BOOTNEST_GLUE_SOURCES    Tcl glue, built for the runtime and for the module
#   BOOTNEST_RUNTIME_SOURCES only in the runtime executable
#   BOOTNEST_MODULE_SOURCES  only in the loadable module
set(BOOTNEST_CORE_SOURCES "")
set(BOOTNEST_GLUE_SOURCES "")
set(BOOTNEST_RUNTIME_SOURCES "")
set(BOOTNEST_MODULE_SOURCES "")
foreach(_folder common platform archivefs crapvfs zvfs commands miniarc windows setup shell)
  include(${CMAKE_CURRENT_LIST_DIR}/${_folder}/sources.cmake)
endforeach()
