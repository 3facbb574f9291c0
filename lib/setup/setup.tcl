# setup.tcl -- the installer's and the uninstaller's command line: which
# mode runs (silent, console, the wizard) and the exit status.
#
#   installer ?--silent | --console? ?--target DIR? ?--all-users | --user?
#             ?--answers FILE? ?--record FILE? ?--help?
#   uninstall ?--silent | --console? ?--help?
#
# Exit status: 0 done, 1 failed (and undone), 2 bad command line,
# 3 cancelled (and undone).

proc ::bootnest::setup::Usage {what} {
    if {$what eq "install"} {
        return "usage: [file tail [info nameofexecutable]] ?options?

Installs the program this file carries. With a display it shows a wizard;
without one, or with --console, it asks its questions on the terminal.

  --silent         install without asking anything
  --console        ask on the terminal even when a display is there
  --target DIR     install into DIR
  --all-users      install for every user of this computer (the default as
                   root); otherwise for the user who runs the installer
  --user           install for this user only, also as root
  --answers FILE   take the answers from FILE (lines \"key = value\": target,
                   all-users, launch), as --record writes them
  --record FILE    write the answers given into FILE
  --help           show this text

Exit status: 0 installed, 1 failed (nothing changed), 2 bad command line,
3 cancelled (nothing changed)."
    }
    return "usage: [file tail [info nameofexecutable]] ?--silent | --console? ?--help?

Removes the program that was installed with this uninstaller. Files changed
since the installation are kept and listed.

Exit status: 0 removed, 1 failed, 2 bad command line, 3 cancelled."
}

# Parses argv into a dict; fails with {BOOTNEST SETUP USAGE}.
proc ::bootnest::setup::ParseArguments {what words} {
    set options [dict create mode "" target "" allUsers [AllUsersByDefault] answers "" record "" help 0]
    set valued [expr {$what eq "install" ? {--target --answers --record} : {}}]
    set flags [expr {$what eq "install" ? {--silent --console --all-users --user --help} : {--silent --console --help}}]
    for {set i 0} {$i < [llength $words]} {incr i} {
        set word [lindex $words $i]
        if {$word in $valued} {
            if {$i + 1 >= [llength $words]} {throw {BOOTNEST SETUP USAGE} "$word needs a value"}
            dict set options [string range $word 2 end] [lindex $words [incr i]]
        } elseif {$word in $flags} {
            switch -- $word {
                --silent - --console {
                    if {[dict get $options mode] ne ""} {
                        throw {BOOTNEST SETUP USAGE} "--silent and --console exclude each other"
                    }
                    dict set options mode [string range $word 2 end]
                }
                --all-users {dict set options allUsers 1}
                --user {dict set options allUsers 0}
                --help {dict set options help 1}
            }
        } else {
            throw {BOOTNEST SETUP USAGE} "unknown argument \"$word\""
        }
    }
    return $options
}

# Answer files: "key = value" lines; # starts a comment.
proc ::bootnest::setup::ReadAnswers {file} {
    set answers [dict create]
    set number 0
    foreach line [split [ReadText $file] \n] {
        incr number
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {![regexp {^([a-z-]+)\s*=\s*(.*)$} $line -> key value] || $key ni {target all-users launch}} {
            throw {BOOTNEST SETUP USAGE} "$file:$number: expected target, all-users or launch = value"
        }
        dict set answers $key $value
    }
    return $answers
}

proc ::bootnest::setup::WriteAnswers {file answers} {
    set text "# answers for [file tail [info nameofexecutable]] --silent --answers FILE\n"
    dict for {key value} $answers {append text "$key = $value\n"}
    WriteText $file $text
}

proc ::bootnest::setup::IsYes {value} {
    expr {[string tolower $value] in {1 yes true on y}}
}

# Whether a window can be shown: Tk loaded with a display.
proc ::bootnest::setup::HasDisplay {} {
    expr {[info commands ::winfo] ne "" && ![catch {winfo screen .}]}
}

proc ::bootnest::setup::HideMainWindow {} {
    if {[info commands ::wm] ne ""} {catch {wm withdraw .}}
}

proc ::bootnest::setup::Code {name} {
    variable exitCodes
    dict get $exitCodes $name
}

proc ::bootnest::setup::CodeOf {errorCode} {
    switch -- [lindex $errorCode 2] {
        CANCELLED {return [Code cancelled]}
        USAGE {return [Code usage]}
        default {return [Code failed]}
    }
}

# The entry point of installer (what: install) and uninstaller (uninstall).
# setupDir is the folder of the attached archive with config.tcl and the
# payload. Returns the exit status.
proc ::bootnest::setup::main {what setupDir words} {
    try {
        set options [ParseArguments $what $words]
    } trap {BOOTNEST SETUP USAGE} message {
        HideMainWindow
        puts stderr $message
        puts stderr [Usage $what]
        return [Code usage]
    }
    if {[dict get $options help]} {
        HideMainWindow
        puts [Usage $what]
        return [Code ok]
    }
    set mode [dict get $options mode]
    if {$mode eq "" && ![HasDisplay]} {set mode console}
    if {$mode eq ""} {set mode wizard}
    if {$mode ne "wizard"} HideMainWindow
    if {$what eq "uninstall"} {
        return [UninstallMain $setupDir $mode]
    }
    set config [LoadConfig $setupDir]
    set answers [dict create]
    if {[dict get $options answers] ne ""} {
        try {
            set answers [ReadAnswers [dict get $options answers]]
        } trap {BOOTNEST SETUP USAGE} message {
            puts stderr $message
            return [Code usage]
        } on error message {
            puts stderr "cannot read the answers: $message"
            return [Code usage]
        }
    }
    set allUsers [dict get $options allUsers]
    if {[dict exists $answers all-users]} {set allUsers [IsYes [dict get $answers all-users]]}
    set target [DefaultTarget $config $allUsers]
    if {[dict exists $answers target]} {set target [dict get $answers target]}
    if {[dict get $options target] ne ""} {set target [dict get $options target]}
    set request [dict create config $config setupDir $setupDir target [file normalize $target] \
        allUsers $allUsers launch [expr {[dict exists $answers launch] && [IsYes [dict get $answers launch]]}] \
        record [dict get $options record]]
    switch -- $mode {
        silent {return [SilentInstall $request]}
        console {return [ConsoleInstall $request]}
        wizard {return [WizardInstall $request]}
    }
}

proc ::bootnest::setup::Record {request} {
    if {[dict get $request record] eq ""} return
    WriteAnswers [dict get $request record] [dict create target [dict get $request target] \
        all-users [expr {[dict get $request allUsers] ? "yes" : "no"}] \
        launch [expr {[dict get $request launch] ? "yes" : "no"}]]
}

proc ::bootnest::setup::Launch {result} {
    set program [dict get $result launch]
    if {$program eq ""} return
    set config [LoadConfig $::bootnest::setup::setupDirForLaunch]
    catch {exec $program {*}[dict get $config run-arguments] >@stdout 2>@stderr &}
}

proc ::bootnest::setup::SilentInstall {request} {
    try {
        set result [Install [dict get $request setupDir] [dict get $request target] \
                        [dict get $request allUsers] {}]
    } trap {BOOTNEST SETUP} {message options} {
        puts stderr $message
        return [CodeOf [dict get $options -errorcode]]
    }
    Record $request
    if {[dict get $request launch]} {
        variable setupDirForLaunch [dict get $request setupDir]
        Launch $result
    }
    return [Code ok]
}

proc ::bootnest::setup::UninstallMain {setupDir mode} {
    set config [LoadConfig $setupDir]
    set name "[dict get $config name] [dict get $config version]"
    switch -- $mode {
        silent {
            set report {puts}
        }
        console {
            puts -nonewline "Remove $name from this computer? \[y/N\] "
            flush stdout
            if {[gets stdin answer] < 0 || ![IsYes $answer]} {
                puts "Nothing was removed."
                return [Code cancelled]
            }
            set report {puts}
        }
        wizard {
            if {[tk_messageBox -icon question -type yesno -title "Uninstall $name" \
                     -message "Remove $name from this computer?"] ne "yes"} {
                return [Code cancelled]
            }
            set report {lappend ::bootnest::setup::reported}
            variable reported {}
        }
    }
    try {
        set result [Uninstall $setupDir $report]
    } on error message {
        if {$mode eq "wizard"} {
            tk_messageBox -icon error -title "Uninstall $name" -message "The uninstallation failed: $message"
        } else {
            puts stderr "The uninstallation failed: $message"
        }
        return [Code failed]
    }
    set text "$name was removed."
    if {[llength [dict get $result kept]]} {
        append text "\nThese files were changed since the installation and were kept:\n" \
            [join [dict get $result kept] \n]
    }
    if {$mode eq "wizard"} {
        tk_messageBox -icon info -title "Uninstall $name" -message $text
    } elseif {$mode eq "console"} {
        puts $text
    }
    return [Code ok]
}
