# boot_app.tcl -- the application that the Windows tests attach to the runtime
# as main.tcl. It records what it finds as "key value" lines of a Tcl dict in
# the file named by BOOTNEST_TEST_OUT (UTF-8), then does what
# BOOTNEST_TEST_ACTION says: "exit" (the default) ends with status 7, "facts"
# adds the checks of the runtime's packages first, "paths" the package and
# library paths and what a package search finds.
proc Record {key value} {
    global facts
    dict set facts $key $value
}
proc Try {script} {
    list [catch {uplevel #0 $script} result] $result
}

set facts {}
Record argv0 $argv0
Record argv $argv
Record argc $argc
Record nameofexecutable [info nameofexecutable]
Record script [info script]

if {[info exists env(BOOTNEST_TEST_ACTION)] && $env(BOOTNEST_TEST_ACTION) eq "facts"} {
    Record library [info library]
    Record encoding [encoding system]
    Record loaded [lsort [info loaded]]
    Record wrapped $::bootnest::wrapped
    Record offset $::bootnest::info(offset)
    Record headers [string length $::bootnest::info(headers)]
    foreach name {TCLLIBPATH TCL_LIBRARY TK_LIBRARY ITCL_LIBRARY TILE_LIBRARY} {
        Record env($name) $env($name)
    }
    Record windowingsystem [tk windowingsystem]
    Record packages [list [package present Tk] [package require tile] [package require tkpng] \
        [package require registry]]
    Record registry [Try {registry get {HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion} CurrentVersion}]
    Record ansiCodePage [Try {registry get {HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\CodePage} ACP}]
    # Entries of the runtime's own archive by Windows spellings of their paths.
    Record paths [list [file exists /bootnestvfs/lib/tcl/init.tcl] \
        [file exists {\bootnestvfs\lib\tcl\init.tcl}] [file exists /BOOTNESTVFS/Lib/Tcl/INIT.TCL] \
        [file isdirectory \\BootNestVfs\\LIB] [file exists /bootnestvfs/Main.Tcl]]
    Record itcl [Try {
        bootnest::loadItcl extra words
        itcl::class Counter {
            variable count 0
            method next {} {incr count}
        }
        Counter c
        c next
        list [c next] [package present Itcl] [lsearch -inline [info loaded] {{} Itcl}]
    }]
    Record thread [Try bootnest::loadThread]
    set launcher $env(BOOTNEST_TEST_LAUNCHER)
    Record system [list [Try [list system $launcher]] [Try [list tclx_system $launcher]] \
        [Try [list system [file dirname $launcher]/missing.exe]] [Try system]]
    # Copies of the launcher under names that are not ASCII: one in the ANSI
    # code page (cp1252), one outside it.
    set out {}
    foreach name [list lanc\u00e9.exe \u03bb\u0430\u0443\u043d\u0447.exe] {
        set program [file dirname $launcher]/$name
        file copy -force $launcher $program
        lappend out [Try [list system $program]]
    }
    Record systemAnsi $out
}

if {[info exists env(BOOTNEST_TEST_ACTION)] && $env(BOOTNEST_TEST_ACTION) eq "paths"} {
    Record planted [Try {package require planted}]
    Record msgcat [package require msgcat]
    # Every folder of each path that lies outside the archive.
    Record outside [lmap path [list $::auto_path [tcl::tm::path list] [bootnest::librarypath] \
                                   [encoding dirs]] {
        lsearch -all -inline -not -nocase -glob $path /bootnestvfs/*
    }]
}

set out [open $env(BOOTNEST_TEST_OUT) w]
fconfigure $out -encoding utf-8
puts -nonewline $out $facts
close $out
exit 7
