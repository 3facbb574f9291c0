# main.tcl -- the sample application: one window showing a greeting, a
# picture and a few facts, all read from the archive it is attached to.
#
#   sample ?-autoclose MS?
#
# With -autoclose the application exits by itself MS milliseconds after its
# window is drawn; scripts/run-sample.sh uses it when it runs headless.

package require Tk
package require tile

# Everything the application carries lies next to this script, below the
# mount point of the attached archive.
set here [file dirname [info script]]

proc ReadText {path} {
    set f [open $path r]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return [string trimright $text]
}

proc ParseOptions {words} {
    set options [dict create -autoclose 0]
    foreach {option value} $words {
        if {![dict exists $options $option] || ![string is integer -strict $value]} {
            puts stderr "usage: [file tail [info nameofexecutable]] ?-autoclose MS?"
            exit 2
        }
        dict set options $option $value
    }
    return $options
}

set options [ParseOptions $argv]

# What the boot reported: the runtime's part ends with its boot script, and
# everything after it is this application.
set runtimeBytes [expr {[info exists ::bootnest::info(offset)] ? $::bootnest::info(offset) : "?"}]
set runtimeEntries [expr {[info exists ::bootnest::info(headers)]
                          ? [string length $::bootnest::info(headers)] / 256 : "?"}]
# The application's own files at the archive root (boot.tcl is the runtime's).
set archiveFiles [lsort [lsearch -all -inline -not -exact \
    [glob -nocomplain -directory $here -types f -tails *] boot.tcl]]

wm title . "bootnest sample"
wm resizable . 0 0

ttk::frame .main -padding 16
image create photo logo -file [file join $here logo.png]
ttk::label .main.logo -image logo
font create TitleFont {*}[font actual TkHeadingFont] -size 16 -weight bold
ttk::label .main.title -text "bootnest sample" -font TitleFont
ttk::label .main.greeting -text [ReadText [file join $here greeting.txt]] \
    -justify left -wraplength 460
ttk::separator .main.rule
ttk::label .main.facts -justify left -text [join [list \
    "Read from:  [file join $here greeting.txt]" \
    "Runtime:    Tcl [info patchlevel], Tk [package provide Tk], tile [package provide tile]" \
    "Boot:       $runtimeEntries runtime entries, runtime part $runtimeBytes bytes" \
    "Attached:   [join $archiveFiles {, }]"] \n]
ttk::button .main.close -text Close -command exit

grid .main.logo .main.title -sticky w -padx {0 12}
grid ^ .main.greeting -sticky w -pady {8 0}
grid .main.rule - -sticky ew -pady 12
grid .main.facts - -sticky w
grid .main.close - -sticky e -pady {12 0}
grid .main -sticky nsew
focus .main.close
bind . <Escape> exit

if {[dict get $options -autoclose] > 0} {
    # Counted from the moment the window is on screen and drawn.
    bind . <Map> {
        bind . <Map> {}
        after idle [list after [dict get $options -autoclose] exit]
    }
}
