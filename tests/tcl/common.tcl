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

# What a few cases take for granted that does not hold where a suite runs
# inside the Windows runtime (tests/windows/suite_driver.tcl under Wine):
#   moduleShell      [info nameofexecutable] is a tclsh that can load the
#                    module; in the Windows runtime it is the windowing
#                    shell, which has no module to load and whose channel
#                    count the boot has already used
#   zeroTimeIsATime  [file mtime] gives 0 for a time of 0, as archive
#                    directories have; Tcl on Windows takes 0 for "no time"
#                    and fails with "could not get modification time"
#   rootIsSlash      a glob of "/" lists the mount points in it; on Windows
#                    Tcl lists the root of the current drive, C:/, whose
#                    canonical form matches no mount point given without a
#                    drive
#   nativeHasNoArchiveAttribute  native files have no -archive attribute; on
#                    Windows every one has it
#   writableWhileMounted  a mounted archive can be written over in place; on
#                    Windows the mount's handle lets others read, rename and
#                    delete the file, but not write to it
set onWindows [expr {$::tcl_platform(platform) eq "windows"}]
foreach constraint {moduleShell zeroTimeIsATime rootIsSlash nativeHasNoArchiveAttribute writableWhileMounted} {
    testConstraint $constraint [expr {!$onWindows}]
}
unset onWindows constraint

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

# Helpers every suite shares; a suite takes them with
#   namespace import ::bootnest::test::*
namespace eval ::bootnest::test {
    namespace export WorkDirectory WriteFile ReadFile Python ReadEntry ReadChunks Same Hex \
        Canonical NewMountPoint MountAt UnmountAll
    # Where WriteFile puts a file named by a relative path (WorkDirectory).
    variable workDir [pwd]
    variable mountCount 0
}

# Makes an empty directory named name in tcltest's temporary directory, where
# WriteFile puts files named by relative paths from now on; returns its path.
proc ::bootnest::test::WorkDirectory {name} {
    variable workDir [file join [::tcltest::temporaryDirectory] $name]
    file delete -force $workDir
    file mkdir $workDir
    return $workDir
}

# Writes data to path (relative: in the work directory), making the folders
# on the way, as bytes unless another translation is asked for. Returns the
# path written.
proc ::bootnest::test::WriteFile {path data {translation binary}} {
    variable workDir
    set path [file join $workDir $path]
    file mkdir [file dirname $path]
    set f [open $path w]
    fconfigure $f -translation $translation
    puts -nonewline $f $data
    close $f
    return $path
}

# The contents of a file, as bytes unless another translation is asked for.
proc ::bootnest::test::ReadFile {path {translation binary}} {
    set f [open $path r]
    fconfigure $f -translation $translation
    set data [read $f]
    close $f
    return $data
}

# Runs a Python script with arguments; gives back what it prints.
proc ::bootnest::test::Python {code args} {
    exec python3 -c $code {*}$args
}

# A whole archive entry, bytes as they are. Both readers close the entry
# even when a read fails: an open entry keeps its archive open, and on
# Windows the archive can then not be replaced or deleted.
proc ::bootnest::test::ReadEntry {path} {
    set ch [open $path r]
    try {
        fconfigure $ch -translation binary
        return [read $ch]
    } finally {
        close $ch
    }
}

# An archive entry read in chunks of size bytes.
proc ::bootnest::test::ReadChunks {path size} {
    set ch [open $path r]
    try {
        fconfigure $ch -translation binary
        set value ""
        while {![eof $ch]} {
            append value [read $ch $size]
        }
        return $value
    } finally {
        close $ch
    }
}

# How a value compares with what was expected, without printing megabytes
# when it does not: its length, and 1 when equal.
proc ::bootnest::test::Same {value want} {
    return [list [string length $value] [expr {$value eq $want}]]
}

proc ::bootnest::test::Hex {bytes} { binary encode hex $bytes }

# A path as the archive file systems key it: letters lowered.
proc ::bootnest::test::Canonical {path} { string tolower $path }

# A mount point of its own for every mount, outside every real directory.
proc ::bootnest::test::NewMountPoint {stem} {
    variable mountCount
    return /$stem-[incr mountCount]
}

# Mounts archive with a file system's mount command (crapvfs::mount,
# zvfs::mount) at a new mount point made from stem; returns the mount point.
proc ::bootnest::test::MountAt {mountCommand archive stem} {
    set mountPoint [NewMountPoint $stem]
    $mountCommand $archive $mountPoint
    return $mountPoint
}

# Unmounts each mount point with the unmount command, ignoring failures.
proc ::bootnest::test::UnmountAll {unmountCommand mountPoints} {
    foreach mountPoint $mountPoints {
        catch {$unmountCommand $mountPoint}
    }
}
