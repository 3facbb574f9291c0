# python_bridge.tcl -- runs python3 on the build machine for a tcltest suite
# that runs inside the Windows runtime under Wine, where there is no python3.
#
#   tclsh python_bridge.tcl DIR WINDOWS_PREFIX UNIX_PREFIX ?WINDOWS_PREFIX UNIX_PREFIX...?
#
# The suite's side (tests/windows/suite_driver.tcl) writes each call as a
# file DIR/<id>.req holding the Tcl list of python3's arguments; this side
# answers with DIR/<id>.resp, the list {exitStatus output}, where output is
# standard output and error as exec gives them. Both files appear by rename,
# never half written. In the arguments, every Windows prefix given (for
# example Z:/work/main) becomes its Unix prefix, letter case ignored. The
# bridge stops when DIR/stop appears.
lassign $argv dir
set pathMap [lrange $argv 1 end]

proc ReadUtf8 {path} {
    set f [open $path r]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return $text
}

proc WriteUtf8 {path text} {
    set f [open $path.part w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f $text
    close $f
    file rename -force $path.part $path
}

proc Serve {request} {
    global pathMap
    set words [ReadUtf8 $request]
    file delete $request
    set words [lmap word $words {string map -nocase $pathMap $word}]
    set status 0
    if {[catch {exec python3 {*}$words 2>@1} output opts]} {
        set code [dict get $opts -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : 127}]
    }
    WriteUtf8 [file rootname $request].resp [list $status $output]
}

while {![file exists [file join $dir stop]]} {
    foreach request [lsort [glob -nocomplain -directory $dir *.req]] {
        Serve $request
    }
    after 5
}
