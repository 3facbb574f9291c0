# common.tcl -- what every tcltest file of the project shares: the module,
# the paths of the build, and helpers that make fixture archives.
package require tcltest 2.5
namespace import -force ::tcltest::*

if {![llength [info commands crapvfs::setPassword]]} {
    load $::env(BOOTNEST_MODULE) Bootnest
}
namespace eval ::bootnest::test {
    variable source $::env(BOOTNEST_SOURCE_DIR)
    variable build $::env(BOOTNEST_BUILD_DIR)
    variable runtime $::env(BOOTNEST_RUNTIME)
    variable pack $::env(BOOTNEST_PACK)
    variable tools [file join $source tests tools]
}

# Under ThreadSanitizer the runtime is preloaded into this tclsh only: the
# programs the tests run (python3 among them) do not start with it.
if {[info exists ::env(LD_PRELOAD)] && [string match *libtsan* $::env(LD_PRELOAD)]} {
    unset ::env(LD_PRELOAD)
}

testConstraint display [expr {[info exists ::env(DISPLAY)] && $::env(DISPLAY) ne ""}]
testConstraint unix [expr {$::tcl_platform(platform) eq "unix"}]
testConstraint python [expr {![catch {exec python3 -c {import zipfile}}]}]

# Members above 4 GiB are tested in sparse files, where the temporary
# directory's file system can hold one; elsewhere those tests skip, saying why.
if {[catch {exec python3 [file join $::bootnest::test::tools sparsearchive.py] --check [temporaryDirectory]}]} {
    testConstraint sparseFiles 0
    puts "sparseFiles: [temporaryDirectory] cannot hold a sparse file of 5 GiB; tests of members above 4 GiB skip"
} else {
    testConstraint sparseFiles 1
}

# Runs the independent CRAP writer: crapwriter.py args...
proc ::bootnest::test::crapwriter {args} {
    exec python3 [file join $::bootnest::test::tools crapwriter.py] {*}$args
}
