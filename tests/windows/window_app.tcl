# window_app.tcl -- a wrapped application with one window of its own, for
# listing the program's top-level windows from outside (wine.test). It ends
# when the file named by BOOTNEST_TEST_STOP appears, or after two minutes.
wm title . "Bootnest window test"
pack [label .l -text "window test"]
proc WaitForStop {} {
    if {[file exists $::env(BOOTNEST_TEST_STOP)]} {
        exit 0
    }
    after 100 WaitForStop
}
after 120000 {exit 3}
WaitForStop
