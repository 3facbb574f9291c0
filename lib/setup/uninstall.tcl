# uninstall.tcl -- the uninstaller's work: removes what the installation put
# in place, keeping every file changed since then, then the shortcuts, the
# registration, the folders left empty and the uninstaller itself.

# The list that the installer wrote: {kind value} pairs.
proc ::bootnest::setup::LoadInstalled {setupDir} {
    set f [open [file join $setupDir installed] r]
    fconfigure $f -encoding utf-8
    set items {}
    foreach line [split [read $f] \n] {
        if {$line eq ""} continue
        set space [string first " " $line]
        lappend items [string range $line 0 [expr {$space - 1}]] [string range $line [expr {$space + 1}] end]
    }
    close $f
    return $items
}

proc ::bootnest::setup::FileDigest {path} {
    if {[info commands ::sha1] eq ""} {::bootnest::loadMiniarc}
    set f [open $path rb]
    try {
        # The byte count comes first, the 40 hexadecimal digits last.
        return [string range [::sha1 -log2base 4 -chan $f] end-39 end]
    } finally {
        close $f
    }
}

# Removes the installation. report is called with each line worth telling.
# Returns a dict: removed N kept {paths changed since the installation}.
proc ::bootnest::setup::Uninstall {setupDir report} {
    set config [LoadConfig $setupDir]
    LoadHooks $setupDir $config
    set items [LoadInstalled $setupDir]
    set target [dict get $items target]
    CallHook before-uninstall $target
    set removed 0
    set kept {}
    set folders {}
    foreach {kind value} $items {
        switch -- $kind {
            file {
                set sha1 [lindex $value 0]
                set path [file join $target [lindex $value 1]]
                if {![Present $path]} continue
                if {[file type $path] ne "file" || [FileDigest $path] ne $sha1} {
                    lappend kept $path
                    {*}$report "kept (changed since the installation): $path"
                    continue
                }
                file delete -- $path
                incr removed
            }
            link {
                set path [file join $target $value]
                if {[Present $path] && [file type $path] eq "link"} {
                    file delete -- $path
                    incr removed
                }
            }
            folder {lappend folders $value}
            shortcut - registry {
                Unregister $kind $value
                {*}$report "removed $kind $value"
            }
            log {catch {file delete -- [file join $target $value]}}
        }
    }
    # The running uninstaller: Windows keeps a running program's file, which
    # then moves out of the way (into the temporary folder), so that the
    # folders below can go now.
    set self [file join $target [dict get $items uninstaller]]
    if {[catch {::bootnest::removeProgram $self} now]} {
        {*}$report "kept: $now"
    } elseif {!$now} {
        {*}$report "$self goes at the next restart"
    }
    foreach folder [lsort -decreasing $folders] {
        # Only folders left empty go.
        catch {file delete -- $folder}
    }
    CallHook after-uninstall $target
    return [dict create removed $removed kept $kept target $target]
}
