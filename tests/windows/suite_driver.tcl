# suite_driver.tcl -- runs one of the project's tcltest suites (tests/tcl)
# inside the Windows runtime, as its startup script under Wine:
#
#   bootnest.exe suite_driver.tcl SUITE_FILE
#
# The suites expect the runtime's packages (here linked in, so common.tcl
# finds the crapvfs commands and loads nothing) and a python3 that makes
# their fixtures. Wine runs Windows programs only, so `exec python3 ...` goes
# through python_bridge.tcl on the build machine. Read from the environment:
#   BOOTNEST_SOURCE_DIR  the source tree, as a Windows path
#   BOOTNEST_BUILD_DIR, BOOTNEST_STUB, BOOTNEST_PACK  as common.tcl reads them
#   BOOTNEST_BRIDGE_DIR  the folder shared with python_bridge.tcl, Windows path
#   BOOTNEST_SUITE_TIMES    when set, the time of each test is printed
#   BOOTNEST_SUITE_OPTIONS  tcltest options for the suite (a Tcl list), given
#                        here rather than on the command line, where Tk's own
#                        option parsing would see them first
# The exit status is run_test.tcl's: 0 when every test that ran passed.
namespace eval ::bootnest::wintest {
    variable bridge $::env(BOOTNEST_BRIDGE_DIR)
    variable calls 0
    # Long enough for the largest fixtures on a busy machine.
    variable answerMilliseconds 600000

    # The runtime is the Tcl here, with the packages linked in. The suites
    # load them into further interpreters with
    # `load $env(BOOTNEST_MODULE) Bootnest`; here that must become
    # `load {} Bootnest`, and Windows has no empty environment values. So
    # BOOTNEST_MODULE names no file but this marker, and every interpreter
    # gets a load that knows it.
    variable linkedIn "(linked into [file tail [info nameofexecutable]])"
    variable loadWrapper {
        rename ::load ::bootnest_wintest_load
        proc ::load {fileName args} {
            if {$fileName eq $::env(BOOTNEST_MODULE)} {
                set fileName {}
            }
            return [uplevel 1 [list ::bootnest_wintest_load $fileName {*}$args]]
        }
    }
}
set env(BOOTNEST_MODULE) $::bootnest::wintest::linkedIn
set env(BOOTNEST_RUNTIME) [info nameofexecutable]
eval $::bootnest::wintest::loadWrapper
rename ::interp ::bootnest::wintest::Interp
proc ::interp {args} {
    set result [uplevel 1 [list ::bootnest::wintest::Interp {*}$args]]
    if {[lindex $args 0] eq "create"} {
        ::bootnest::wintest::Interp eval $result $::bootnest::wintest::loadWrapper
    }
    return $result
}

proc ::bootnest::wintest::WriteUtf8 {path text} {
    set f [open $path.part w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f $text
    close $f
    # Wine now and then refuses a rename for a moment ("not enough memory"),
    # and now and then reports a failure for a rename it has made: once the
    # part file is gone, the request is in place (and the bridge may already
    # have taken it).
    for {set try 1} {[catch {file rename -force $path.part $path} msg opts]} {incr try} {
        if {![file exists $path.part]} {
            return
        }
        if {$try >= 20} {
            return -options $opts $msg
        }
        after 50
    }
}

# python3 with args, run by the bridge; behaves as exec does: the output
# without its last newline, an error when the program failed.
proc ::bootnest::wintest::Python {args} {
    variable bridge
    variable calls
    variable answerMilliseconds
    set id [file join $bridge [pid]-[incr calls]]
    WriteUtf8 $id.req [list {*}$args]
    set deadline [expr {[clock milliseconds] + $answerMilliseconds}]
    while {![file exists $id.resp]} {
        if {[clock milliseconds] > $deadline} {
            return -code error "python bridge: no answer to call $calls"
        }
        after 2
    }
    set f [open $id.resp r]
    fconfigure $f -encoding utf-8
    set answer [read $f]
    close $f
    file delete $id.resp
    lassign $answer status output
    if {$status != 0} {
        return -code error -errorcode [list CHILDSTATUS 0 $status] $output
    }
    return $output
}

# The suites also run [info nameofexecutable] as a tclsh that loads the
# module. Here that is the windowing shell, which would stop at an error box
# instead: such a call fails at once.
rename ::exec ::bootnest::wintest::Exec
proc ::exec {args} {
    set program [lindex $args 0]
    if {$program eq "python3"} {
        return [::bootnest::wintest::Python {*}[lrange $args 1 end]]
    }
    if {[file normalize $program] eq [file normalize [info nameofexecutable]]} {
        return -code error "the Windows runtime does not stand in for tclsh here"
    }
    return [uplevel 1 [list ::bootnest::wintest::Exec {*}$args]]
}

# With BOOTNEST_SUITE_TIMES set, each test's time goes to standard output.
if {[info exists env(BOOTNEST_SUITE_TIMES)]} {
    package require tcltest 2.5
    rename ::tcltest::test ::tcltest::UntimedTest
    proc ::tcltest::test {name args} {
        set started [clock milliseconds]
        set result [uplevel 1 [list ::tcltest::UntimedTest $name {*}$args]]
        puts "time $name [expr {[clock milliseconds] - $started}] ms"
        return $result
    }
}

# tcltest's cleanupTests ends a process that has Tk with a bare exit, status
# 0, before run_test.tcl has counted the failures: from there exit returns,
# and run_test.tcl's own exit gives the outcome.
rename ::exit ::bootnest::wintest::Exit
proc ::exit {args} {
    if {![llength $args] && [uplevel 1 {namespace current}] eq "::tcltest"} {
        return
    }
    tailcall ::bootnest::wintest::Exit {*}$args
}

# The windowing shell has a main window; the suites need none.
wm withdraw .
# argv is SUITE (the script name was taken by Tk's main procedure).
if {[info exists env(BOOTNEST_SUITE_OPTIONS)]} {
    lappend argv {*}$env(BOOTNEST_SUITE_OPTIONS)
}
source [file join $env(BOOTNEST_SOURCE_DIR) tests tcl run_test.tcl]
