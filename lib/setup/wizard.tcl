# wizard.tcl -- the installer's wizard: Welcome, License, Destination, Ready,
# Installing and Finish in one ttk window with the platform's theme. Every
# step is reachable from the keyboard: Return presses the default button,
# Escape cancels, Alt with the underlined letter presses that button, Tab
# moves between fields.
namespace eval ::bootnest::setup::wizard {
    variable w .wizard
    variable pages {welcome license destination ready installing finish}
    variable page ""
    variable state
}

proc ::bootnest::setup::wizard::Button {name text command {underline 0}} {
    variable w
    ttk::button $w.buttons.$name -text $text -command $command -underline $underline
    bind $w <Alt-[string tolower [string index $text $underline]]> \
        [list ::bootnest::setup::wizard::Press $w.buttons.$name]
}

proc ::bootnest::setup::wizard::Press {button} {
    if {[winfo ismapped $button] && [$button instate !disabled]} {$button invoke}
}

proc ::bootnest::setup::wizard::Build {request} {
    variable w
    variable state
    set config [dict get $request config]
    set state(name) "[dict get $config name] [dict get $config version]"
    set state(request) $request
    set state(target) [file nativename [dict get $request target]]
    set state(accept) 0
    set state(launch) [expr {[dict get $config run] ne ""}]
    set state(cancel) 0

    wm withdraw .
    toplevel $w
    wm title $w "$state(name) Setup"
    wm protocol $w WM_DELETE_WINDOW ::bootnest::setup::wizard::Cancel
    wm minsize $w 480 320
    ttk::frame $w.head -padding {16 12}
    ttk::label $w.head.title -font TkHeadingFont
    ttk::label $w.head.subtitle -wraplength 440
    pack $w.head.title $w.head.subtitle -anchor w
    ttk::separator $w.line1
    ttk::frame $w.body -padding {24 16}
    ttk::separator $w.line2
    ttk::frame $w.buttons -padding 10
    Button back "< Back" ::bootnest::setup::wizard::Back 2
    Button next "Next >" ::bootnest::setup::wizard::Next 0
    Button cancel "Cancel" ::bootnest::setup::wizard::Cancel 0
    pack $w.buttons.cancel -side right
    pack $w.buttons.next $w.buttons.back -side right -padx {0 6}
    pack $w.head -fill x
    pack $w.line1 -fill x
    pack $w.buttons -side bottom -fill x
    pack $w.line2 -side bottom -fill x
    pack $w.body -fill both -expand 1
    bind $w <Return> {::bootnest::setup::wizard::Press [::bootnest::setup::wizard::DefaultButton]}
    bind $w <KP_Enter> [bind $w <Return>]
    bind $w <Escape> {::bootnest::setup::wizard::Press .wizard.buttons.cancel}

    foreach page {welcome license destination ready installing finish} {
        ttk::frame $w.body.$page
        Page.$page $w.body.$page $config
    }
    Show welcome
}

proc ::bootnest::setup::wizard::DefaultButton {} {
    variable w
    # A focused button takes Return itself.
    set focus [focus]
    if {[winfo exists $focus] && [winfo class $focus] eq "TButton"} {return $focus}
    return $w.buttons.next
}

proc ::bootnest::setup::wizard::Page.welcome {f config} {
    variable state
    ttk::label $f.text -wraplength 420 -justify left -text \
        "This wizard installs $state(name)[expr {[dict get $config publisher] ne "" ? " by [dict get $config publisher]" : ""}] on this computer.\n\nClick Next to continue, or Cancel to leave the setup without changing anything."
    pack $f.text -anchor nw
}

proc ::bootnest::setup::wizard::Page.license {f config} {
    variable state
    if {![dict get $config license]} return
    ttk::frame $f.textframe
    text $f.text -width 64 -height 12 -wrap word -yscrollcommand [list $f.scroll set] -takefocus 1
    ttk::scrollbar $f.scroll -command [list $f.text yview]
    $f.text insert end [::bootnest::setup::ReadText [file join [dict get $state(request) setupDir] license.txt]]
    $f.text configure -state disabled
    ttk::radiobutton $f.yes -text "I accept the terms of the license" -variable ::bootnest::setup::wizard::state(accept) -value 1 -command ::bootnest::setup::wizard::Update -underline 2
    ttk::radiobutton $f.no -text "I do not accept the terms of the license" -variable ::bootnest::setup::wizard::state(accept) -value 0 -command ::bootnest::setup::wizard::Update -underline 7
    bind .wizard <Alt-a> [list $f.yes invoke]
    grid $f.text $f.scroll -sticky nsew
    grid $f.yes - -sticky w -pady {8 0}
    grid $f.no - -sticky w
    grid columnconfigure $f 0 -weight 1
    grid rowconfigure $f 0 -weight 1
}

proc ::bootnest::setup::wizard::Page.destination {f config} {
    variable state
    ttk::label $f.text -text "Install $state(name) into this folder:"
    ttk::entry $f.entry -textvariable ::bootnest::setup::wizard::state(target) -width 48
    ttk::button $f.browse -text "Browse..." -underline 0 -command ::bootnest::setup::wizard::Browse
    bind .wizard <Alt-r> [list ::bootnest::setup::wizard::Press $f.browse]
    ttk::label $f.space -justify left
    grid $f.text - -sticky w -pady {0 6}
    grid $f.entry $f.browse -sticky ew
    grid $f.space - -sticky w -pady {12 0}
    grid columnconfigure $f 0 -weight 1
    trace add variable ::bootnest::setup::wizard::state(target) write {apply {args {
        after cancel ::bootnest::setup::wizard::Space
        after 150 ::bootnest::setup::wizard::Space
    }}}
}

proc ::bootnest::setup::wizard::Browse {} {
    variable state
    set folder [tk_chooseDirectory -parent .wizard -initialdir [file dirname $state(target)] \
                    -title "Choose the installation folder" -mustexist 0]
    if {$folder ne ""} {set state(target) [file nativename $folder]}
}

# Space needed against space free on the chosen folder's drive.
proc ::bootnest::setup::wizard::Space {} {
    variable state
    variable w
    set needed [dict get $state(request) config bytes]
    set free [::bootnest::setup::FreeSpace [file normalize $state(target)]]
    set state(enough) [expr {$free < 0 || $free >= $needed}]
    $w.body.destination.space configure -text \
        "Space needed: [::bootnest::setup::Megabytes $needed]\nSpace free on that drive: [::bootnest::setup::Megabytes $free][expr {$state(enough) ? "" : "\nThere is not enough free space there."}]"
    Update
}

proc ::bootnest::setup::wizard::Page.ready {f config} {
    ttk::label $f.text -wraplength 420 -justify left
    pack $f.text -anchor nw
}

proc ::bootnest::setup::wizard::Page.installing {f config} {
    variable state
    set state(file) ""
    set state(left) ""
    set state(bytes) 0
    ttk::label $f.text -text "Installing files..."
    ttk::progressbar $f.bar -maximum 1000 -variable ::bootnest::setup::wizard::state(bytes) -length 420
    ttk::label $f.file -textvariable ::bootnest::setup::wizard::state(file) -width 60
    ttk::label $f.left -textvariable ::bootnest::setup::wizard::state(left)
    pack $f.text -anchor w
    pack $f.bar -fill x -pady 8
    pack $f.file $f.left -anchor w
}

proc ::bootnest::setup::wizard::Page.finish {f config} {
    variable state
    ttk::label $f.text -wraplength 420 -justify left
    ttk::checkbutton $f.launch -text "Start [dict get $config name] now" -underline 0 \
        -variable ::bootnest::setup::wizard::state(launch)
    pack $f.text -anchor nw
}

proc ::bootnest::setup::wizard::Titles {page} {
    variable state
    switch -- $page {
        welcome {list "Welcome" "The setup of $state(name)"}
        license {list "License" "Read the license; you must accept it to go on."}
        destination {list "Destination" "Where should $state(name) go?"}
        ready {list "Ready to install" "Check the choices; Install begins the copy."}
        installing {list "Installing" "Please wait while $state(name) is installed."}
        finish {list "Finished" ""}
    }
}

proc ::bootnest::setup::wizard::Show {page} {
    variable w
    variable state
    variable current
    set config [dict get $state(request) config]
    if {$page eq "license" && ![dict get $config license]} {
        set page [expr {[info exists current] && $current eq "destination" ? "welcome" : "destination"}]
    }
    if {[info exists current]} {pack forget $w.body.$current}
    set current $page
    lassign [Titles $page] title subtitle
    $w.head.title configure -text $title
    $w.head.subtitle configure -text $subtitle
    pack $w.body.$page -fill both -expand 1
    switch -- $page {
        destination {Space; focus $w.body.destination.entry}
        ready {
            $w.body.ready.text configure -text "$state(name) will be installed into:\n\n    $state(target)\n\n[::bootnest::setup::Megabytes [dict get $config bytes]] in [dict get $config files] files, with its shortcuts and an uninstaller.\n\nClick Install to begin."
        }
        license {focus $w.body.license.yes}
        default {focus $w.buttons.next}
    }
    Update
}

# Button labels and states for the current page.
proc ::bootnest::setup::wizard::Update {} {
    variable w
    variable state
    variable current
    if {![info exists current]} return
    set next $w.buttons.next
    $next configure -text "Next >" -underline 0
    $w.buttons.back state [expr {$current in {welcome installing finish} ? "disabled" : "!disabled"}]
    $w.buttons.cancel state [expr {$current eq "finish" ? "disabled" : "!disabled"}]
    $next state !disabled
    switch -- $current {
        license {if {!$state(accept)} {$next state disabled}}
        destination {if {![info exists state(enough)] || !$state(enough) || [string trim $state(target)] eq ""} {$next state disabled}}
        ready {$next configure -text "Install" -underline 0}
        installing {$next state disabled}
        finish {$next configure -text "Finish" -underline 0}
    }
    bind $w <Alt-n> {}
    bind $w <Alt-i> {}
    bind $w <Alt-f> {}
    bind $w <Alt-[string tolower [string index [$next cget -text] 0]]> [list ::bootnest::setup::wizard::Press $next]
}

proc ::bootnest::setup::wizard::Next {} {
    variable current
    variable pages
    if {$current eq "finish"} {
        Done
        return
    }
    if {$current eq "ready"} {
        Show installing
        after idle ::bootnest::setup::wizard::Run
        return
    }
    Show [lindex $pages [expr {[lsearch $pages $current] + 1}]]
}

proc ::bootnest::setup::wizard::Back {} {
    variable current
    variable pages
    Show [lindex $pages [expr {[lsearch $pages $current] - 1}]]
}

proc ::bootnest::setup::wizard::Cancel {} {
    variable current
    variable state
    if {$current eq "installing"} {
        set state(cancel) 1
        return
    }
    if {$current eq "finish"} {
        Done
        return
    }
    set state(code) [::bootnest::setup::Code cancelled]
    set ::bootnest::setup::wizard::finished 1
}

proc ::bootnest::setup::wizard::Progress {done total files filesTotal current} {
    variable state
    if {![info exists state(started)]} {set state(started) [clock milliseconds]}
    set state(bytes) [expr {$total ? 1000 * $done / $total : 1000}]
    set state(file) $current
    set elapsed [expr {[clock milliseconds] - $state(started)}]
    if {$done > 0 && $elapsed > 500} {
        set left [expr {int(($total - $done) * double($elapsed) / $done / 1000 + 0.5)}]
        set state(left) "About $left s left ($files of $filesTotal files)"
    }
    update
    if {$state(cancel)} {return -code break}
}

proc ::bootnest::setup::wizard::Run {} {
    variable state
    variable w
    set request $state(request)
    set target [file normalize $state(target)]
    dict set state(request) target $target
    try {
        set state(result) [::bootnest::setup::Install [dict get $request setupDir] $target \
                               [dict get $request allUsers] ::bootnest::setup::wizard::Progress]
        set state(code) [::bootnest::setup::Code ok]
        set text "$state(name) is installed in\n\n    [file nativename $target]\n\nIt can be removed with its uninstaller, also from the menu."
    } trap {BOOTNEST SETUP} {message options} {
        set state(code) [::bootnest::setup::CodeOf [dict get $options -errorcode]]
        set text $message
        set state(launch) 0
    }
    $w.body.finish.text configure -text $text
    if {$state(code) == 0 && [dict get $request config run] ne ""} {
        pack $w.body.finish.launch -anchor w -pady {12 0}
    }
    Show finish
}

proc ::bootnest::setup::wizard::Done {} {
    variable state
    if {$state(code) == 0} {
        dict set state(request) launch $state(launch)
        ::bootnest::setup::Record $state(request)
        if {$state(launch)} {
            set ::bootnest::setup::setupDirForLaunch [dict get $state(request) setupDir]
            ::bootnest::setup::Launch $state(result)
        }
    }
    set ::bootnest::setup::wizard::finished 1
}

proc ::bootnest::setup::WizardInstall {request} {
    wizard::Build $request
    vwait ::bootnest::setup::wizard::finished
    destroy .wizard
    return $::bootnest::setup::wizard::state(code)
}
