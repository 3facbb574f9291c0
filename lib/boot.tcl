# boot.tcl -- the runtime's boot script, run at every start after the archive
# appended to the executable is mounted at /bootnestvfs and Tcl, Tk, tile and
# tkpng are initialised.
#
# Its one job is to tell the runtime whether an application is attached: a
# non-zero integer in ::bootnest::wrapped makes /bootnestvfs/main.tcl the
# startup script; otherwise the runtime behaves as a plain windowing shell
# (a script named on the command line, or the console).
#
# Keep it short: it runs before every application. It must also stay the last
# entry of the runtime's own records, since the runtime reports the end of its
# data as the end of the reusable runtime (::bootnest::info(offset)), and
# applications are attached after it.
namespace eval ::bootnest {
    if {[file exists /bootnestvfs/main.tcl]} {
        variable wrapped 1
    }
}
