# run_test.tcl -- runs one tcltest file and exits non-zero when any test
# failed or none ran, so that CTest sees the outcome.
#
#   tclsh run_test.tcl file.test ?tcltest options?
package require tcltest 2.5
set testFile [file normalize [lindex $argv 0]]
set argv [lrange $argv 1 end]

namespace eval ::bootnest::test {
    variable failed 0
    variable total 0
}
# Count before tcltest's own summary resets its counters.
rename ::tcltest::cleanupTests ::tcltest::CleanupTestsAndCount
proc ::tcltest::cleanupTests {args} {
    incr ::bootnest::test::failed $::tcltest::numTests(Failed)
    incr ::bootnest::test::total $::tcltest::numTests(Total)
    uplevel 1 [list ::tcltest::CleanupTestsAndCount {*}$args]
}
::tcltest::configure -testdir [file dirname $testFile] {*}$argv
if {[catch {uplevel #0 [list source $testFile]} msg opts]} {
    puts stderr "error sourcing $testFile: [dict get $opts -errorinfo]"
    exit 2
}
if {$::bootnest::test::failed > 0 || $::bootnest::test::total == 0} {
    puts stderr "$testFile: $::bootnest::test::failed of $::bootnest::test::total tests failed"
    exit 1
}
exit 0
