# console.tcl -- the installer's steps as questions on the terminal.

proc ::bootnest::setup::Ask {prompt default} {
    if {$default ne ""} {append prompt " \[$default\]"}
    puts -nonewline "$prompt "
    flush stdout
    if {[gets stdin answer] < 0} {throw {BOOTNEST SETUP CANCELLED} "end of input"}
    set answer [string trim $answer]
    expr {$answer eq "" ? $default : $answer}
}

proc ::bootnest::setup::Megabytes {bytes} {
    if {$bytes < 0} {return "unknown"}
    format "%.1f MB" [expr {$bytes / 1048576.0}]
}

proc ::bootnest::setup::ConsoleProgress {done total files filesTotal current} {
    variable consoleShown
    set percent [expr {$total ? 100 * $done / $total : 100}]
    if {![info exists consoleShown] || $percent != $consoleShown} {
        set consoleShown $percent
        puts "  $percent% ($files of $filesTotal files) $current"
        flush stdout
    }
}

proc ::bootnest::setup::ConsoleInstall {request} {
    set config [dict get $request config]
    set setupDir [dict get $request setupDir]
    set name "[dict get $config name] [dict get $config version]"
    try {
        puts "Welcome to the setup of $name[expr {[dict get $config publisher] ne "" ? " by [dict get $config publisher]" : ""}]."
        puts "Press Ctrl-D at any question to cancel.\n"
        if {[dict get $config license]} {
            puts [ReadText [file join $setupDir license.txt]]
            if {![IsYes [Ask "Do you accept the license? (yes/no)" no]]} {
                throw {BOOTNEST SETUP CANCELLED} "license not accepted"
            }
        }
        while 1 {
            set target [file normalize [Ask "Install into which folder?" [dict get $request target]]]
            set needed [dict get $config bytes]
            set free [FreeSpace $target]
            puts "Space needed: [Megabytes $needed]; free on that drive: [Megabytes $free]."
            if {$free < 0 || $free >= $needed} break
            puts "Not enough free space there; choose another folder."
        }
        dict set request target $target
        if {![IsYes [Ask "Install $name into $target now? (yes/no)" yes]]} {
            throw {BOOTNEST SETUP CANCELLED} "not confirmed"
        }
        puts "Installing... (Ctrl-C cancels and undoes it)"
        set result [Install $setupDir $target [dict get $request allUsers] ::bootnest::setup::ConsoleProgress]
    } trap {BOOTNEST SETUP} {message options} {
        set code [CodeOf [dict get $options -errorcode]]
        if {$code == [Code cancelled]} {
            puts "\nThe setup was cancelled; nothing was changed."
        } else {
            puts stderr $message
        }
        return $code
    }
    puts "$name is installed in $target."
    puts "To remove it, run [dict get $result uninstaller]."
    if {[dict get $result launch] ne ""} {
        dict set request launch [IsYes [Ask "Start [dict get $config name] now? (yes/no)" no]]
        if {[dict get $request launch]} {
            variable setupDirForLaunch $setupDir
            Launch $result
        }
    }
    Record $request
    return [Code ok]
}
