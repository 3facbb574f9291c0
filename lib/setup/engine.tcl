# engine.tcl -- the installation as one transaction: plan, put aside what
# would be replaced, extract, make shortcuts, write and register the
# uninstaller; on cancel or any failure undo every step in reverse, so that
# the target is left as it was.
namespace eval ::bootnest::setup {
    # Exit codes of installer and uninstaller.
    variable exitCodes {ok 0 failed 1 usage 2 cancelled 3}
    variable log {}
}

proc ::bootnest::setup::ReadText {path} {
    set f [open $path r]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return $text
}

proc ::bootnest::setup::WriteText {path text} {
    set f [open $path w]
    fconfigure $f -encoding utf-8 -translation lf
    puts -nonewline $f $text
    close $f
}

# The settings that bootnest-pack setup wrote: one "key value" a line.
proc ::bootnest::setup::LoadConfig {setupDir} {
    set config [dict create]
    foreach line [split [ReadText [file join $setupDir config.tcl]] \n] {
        if {[string trim $line] eq "" || [string index $line 0] eq "#"} continue
        dict set config {*}$line
    }
    return $config
}

# A folder setting with its placeholders ({home}, {id}, ...) filled in.
proc ::bootnest::setup::ExpandFolder {text config} {
    set map {}
    foreach key {id name version publisher} {lappend map "{$key}" [dict get $config $key]}
    foreach folder {home localappdata appdata programfiles} {
        if {[string first "{$folder}" $text] >= 0} {lappend map "{$folder}" [SystemFolder $folder]}
    }
    set text [string map $map $text]
    if {[string index $text 0] eq "~"} {
        set text [SystemFolder home][string range $text 1 end]
    }
    return [file normalize $text]
}

proc ::bootnest::setup::DefaultTarget {config allUsers} {
    variable windows
    set key [expr {$windows ? "windows" : "linux"}]-[expr {$allUsers ? "all" : "user"}]
    set defaults {
        linux-user {{home}/.local/opt/{id}} linux-all {/opt/{id}}
        windows-user {{localappdata}/Programs/{name}} windows-all {{programfiles}/{name}}
    }
    set folders [dict get $config folders]
    set folder [expr {[dict exists $folders $key] ? [dict get $folders $key] : [dict get $defaults $key]}]
    return [ExpandFolder $folder $config]
}

# One line of the log. The time is formatted once a second: installing a
# payload logs thousands of lines.
proc ::bootnest::setup::Log {action what} {
    variable log
    variable logSecond
    variable logStamp
    set now [clock seconds]
    if {![info exists logSecond] || $now != $logSecond} {
        set logStamp [clock format $now -format {%Y-%m-%d %H:%M:%S}]
        set logSecond $now
    }
    lappend log "$logStamp $action $what"
}

# The paths that the manifest puts in place: {files {rel ...} links {...} dirs {...}}.
proc ::bootnest::setup::ManifestPaths {manifest} {
    set paths [dict create files {} links {} dirs {} sizes {}]
    foreach line [lrange [split $manifest \n] 1 end] {
        set fields [split $line \t]
        switch -- [lindex $fields 0] {
            file {
                # The modification time before the digest is optional.
                dict lappend paths files [lindex $fields end]
                dict lappend paths sha1 [lindex $fields end-1]
            }
            copy {
                dict lappend paths files [lindex $fields end]
                dict lappend paths sha1 [lindex $fields end-2]
            }
            link {dict lappend paths links [lindex $fields 2]}
            dir {dict lappend paths dirs [lindex $fields 2]}
        }
    }
    return $paths
}

# The folders the payload's entries lie in (relative to the target, each
# once, every parent included), sorted so that a parent comes before its
# children.
proc ::bootnest::setup::PayloadFolderTree {paths} {
    set folders [dict create]
    foreach rel [dict get $paths dirs] {dict set folders $rel 1}
    foreach rel [concat [dict get $paths files] [dict get $paths links]] {
        set slash [string last / $rel]
        if {$slash > 0} {dict set folders [string range $rel 0 $slash-1] 1}
    }
    # Parents that hold only folders.
    foreach rel [dict keys $folders] {
        while {[set slash [string last / $rel]] > 0} {
            set rel [string range $rel 0 $slash-1]
            if {[dict exists $folders $rel]} break
            dict set folders $rel 1
        }
    }
    return [lsort [dict keys $folders]]
}

# Which of the payload's folders (relative, from PayloadFolderTree) are missing
# below target: a folder whose parent is missing is missing too, so only the
# folders of an existing parent are looked at. Returns a dict rel -> 1.
proc ::bootnest::setup::MissingPayloadFolders {target folders} {
    set missing [dict create]
    set targetThere [file isdirectory $target]
    foreach rel $folders {
        set slash [string last / $rel]
        set parentMissing [expr {$slash > 0 ? [dict exists $missing [string range $rel 0 $slash-1]] : !$targetThere}]
        if {$parentMissing || ![file isdirectory [file join $target $rel]]} {
            dict set missing $rel 1
        }
    }
    return $missing
}

# Folders from path up that do not exist yet, the deepest first.
proc ::bootnest::setup::MissingFolders {path} {
    set missing {}
    while {![file isdirectory $path]} {
        lappend missing $path
        set parent [file dirname $path]
        if {$parent eq $path} break
        set path $parent
    }
    return $missing
}

# path and every folder above it.
proc ::bootnest::setup::Ancestors {path} {
    set out [list $path]
    while {[set parent [file dirname $path]] ne $path} {
        lappend out [set path $parent]
    }
    return $out
}

# The folders below target that the payload fills or makes.
proc ::bootnest::setup::PayloadFolders {target paths} {
    set out {}
    foreach rel [PayloadFolderTree $paths] {lappend out [file join $target $rel]}
    return $out
}

# The folders that an earlier installation's log (its text) records as made
# by it, as far as they are among candidates and still there: the log is no
# licence to remove anything else.
proc ::bootnest::setup::EarlierFolders {logText candidates} {
    set folders {}
    foreach line [split $logText \n] {
        if {[regexp {^\S+ \S+ folder (.+)$} $line -> folder] && $folder in $candidates
            && $folder ni $folders && [file isdirectory $folder]} {
            lappend folders $folder
        }
    }
    return $folders
}

proc ::bootnest::setup::Present {path} {
    expr {![catch {file lstat $path stat}]}
}

proc ::bootnest::setup::CallHook {name args} {
    if {[info commands ::bootnest::setup::hooks::$name] ne ""} {
        namespace eval ::bootnest::setup::hooks [list $name {*}$args]
    }
}

proc ::bootnest::setup::LoadHooks {setupDir config} {
    namespace eval ::bootnest::setup::hooks {}
    if {[dict get $config hooks]} {
        namespace eval ::bootnest::setup::hooks [list source [file join $setupDir hooks.tcl]]
    }
}

# Installs the payload of setupDir into target. progress is a command given
# bytesDone bytesTotal filesDone filesTotal currentFile; a break from it
# cancels; it runs every interval milliseconds. Returns a dict: target uninstaller log launch. Fails with errorCode
# {BOOTNEST SETUP CANCELLED|DAMAGED|FAILED} and a message that says what
# happened, after undoing everything.
proc ::bootnest::setup::Install {setupDir target allUsers progress {interval 100}} {
    variable log {}
    variable windows
    set config [LoadConfig $setupDir]
    set target [file normalize $target]
    set manifest [ReadText [file join $setupDir payload manifest]]
    set paths [ManifestPaths $manifest]
    set id [dict get $config id]
    set uninstallerName [expr {$windows ? "uninstall.exe" : "uninstall"}]
    if {$uninstallerName in [dict get $paths files]} {set uninstallerName "uninstall-$id[expr {$windows ? ".exe" : ""}]"}
    set uninstaller [file join $target $uninstallerName]
    set logFile [file join $target install.log]

    # Everything done, to be undone in reverse on failure.
    set undo {}
    set state [dict create created {} replaced {} backups {} shortcuts {} registrations {} backupDir ""]
    # Ctrl-C, a hung-up terminal or a polite kill from here on is a cancel:
    # noted, so that the work is undone before the process ends.
    ::bootnest::stopRequests catch
    try {
        if {[Present $target] && ![file isdirectory $target]} {
            throw {BOOTNEST SETUP FAILED} "\"$target\" is a file, not a folder"
        }
        LoadHooks $setupDir $config
        CallHook before-install $target

        # Folders that will be new; the extractor makes them. A fresh
        # installation costs no look at the disk per file: nothing can be in
        # the way in a folder that does not exist.
        set created [MissingFolders $target]
        set missing [MissingPayloadFolders $target [PayloadFolderTree $paths]]
        foreach rel [dict keys $missing] {lappend created [file join $target $rel]}
        dict set state created $created

        # The log of an earlier installation into this target says which
        # folders it made: still the installation's, for the uninstaller.
        set earlierLog ""
        if {[file isfile $logFile]} {catch {set earlierLog [ReadText $logFile]}}

        # What would be replaced goes aside first, within the target, so that
        # it can come back by a rename.
        set replaced {}
        foreach rel [concat [dict get $paths files] [dict get $paths links] \
                         [list [file tail $uninstaller] install.log]] {
            set slash [string last / $rel]
            if {$slash > 0 ? [dict exists $missing [string range $rel 0 $slash-1]] : ![file isdirectory $target]} continue
            set path [file join $target $rel]
            if {![Present $path]} continue
            if {[file isdirectory $path] && [file type $path] ne "link"} {
                throw {BOOTNEST SETUP FAILED} "a folder is in the way of \"$path\""
            }
            lappend replaced $rel
        }
        dict set state replaced $replaced
        if {[llength $replaced]} {
            file mkdir $target
            set backupDir [file join $target .bootnest-backup-[pid]]
            file mkdir $backupDir
            dict set state backupDir $backupDir
            foreach rel $replaced {
                file mkdir [file dirname [file join $backupDir $rel]]
                file rename -- [file join $target $rel] [file join $backupDir $rel]
                dict lappend state backups $rel
                Log replace [file join $target $rel]
            }
        }

        ::bootnest::extract -progress $progress -interval $interval $manifest [file join $setupDir payload] $target
        CheckStop
        foreach folder [lsort $created] {Log folder $folder}
        foreach rel [dict get $paths files] {Log file [file join $target $rel]}
        foreach rel [dict get $paths links] {Log link [file join $target $rel]}

        # Shortcuts in the menu and on the desktop; a menu folder made for
        # them is the installation's too.
        set menu [SystemFolder [expr {$allUsers ? "allmenu" : "menu"}]]
        foreach folder [MissingFolders $menu] {
            lappend created $folder
            Log folder $folder
        }
        dict set state created $created
        foreach spec [dict get $config shortcuts] {
            set title [dict get $spec title]
            set base $id[expr {[llength [dict get $config shortcuts]] > 1 ? "-[regsub -all {[^A-Za-z0-9._-]+} $title -]" : ""}]
            set shortcutTarget [file join $target [dict get $spec target]]
            set icon [ShortcutIcon $config $target [dict get $spec icon]]
            foreach {where folder} [list menu $menu desktop [SystemFolder desktop]] {
                if {![dict get $spec $where]} continue
                if {$where eq "desktop" && ![file isdirectory $folder]} continue
                set file [CreateShortcut $folder $base $title $shortcutTarget \
                              [dict get $spec arguments] $icon [dict get $spec description]]
                dict lappend state shortcuts $file
                Log shortcut $file
            }
        }

        # The uninstaller: this runtime, its own little archive, registered.
        # One "kind value" a line.
        set installed [list "target $target"]
        foreach rel [dict get $paths files] sha1 [dict get $paths sha1] {
            lappend installed "file [list $sha1 $rel]"
        }
        foreach rel [dict get $paths links] {lappend installed "link $rel"}
        foreach folder $created {lappend installed "folder $folder"}
        foreach folder [EarlierFolders $earlierLog [concat [Ancestors $target] \
                [PayloadFolders $target $paths] [Ancestors $menu] [Ancestors [SystemFolder desktop]]]] {
            if {$folder in $created} continue
            lappend installed "folder $folder"
            Log folder $folder
        }
        foreach file [dict get $state shortcuts] {lappend installed "shortcut $file"}
        CheckStop
        set entries [UninstallerEntries $setupDir $config]
        set registered [RegisterUninstaller $config $target $uninstaller $allUsers]
        dict set state registrations $registered
        foreach item $registered {
            lassign $item kind what
            lappend installed "$kind $what"
            Log $kind $what
        }
        lappend installed "uninstaller $uninstallerName" "log install.log"
        lappend entries setup/installed [encoding convertto utf-8 [join $installed \n]]
        WriteUninstaller [info nameofexecutable] $::bootnest::info(offset) $uninstaller $entries
        dict set state uninstaller $uninstaller
        Log uninstaller $uninstaller

        CallHook after-install $target
        Log installed "[dict get $config name] [dict get $config version]"
        WriteText $logFile "[join $log \n]\n"
        dict set state logFile $logFile
        # The last moment at which a stop request undoes the installation.
        CheckStop
    } trap {BOOTNEST EXTRACT} {message options} {
        Rollback $target $paths $state
        Fail [lindex [dict get $options -errorcode] 2] $message
    } trap {BOOTNEST SETUP} {message options} {
        Rollback $target $paths $state
        Fail [lindex [dict get $options -errorcode] 2] $message
    } on error {message options} {
        Rollback $target $paths $state
        Fail FAILED $message
    } finally {
        ::bootnest::stopRequests release
    }
    # What was put aside is no longer needed.
    if {[dict get $state backupDir] ne ""} {file delete -force -- [dict get $state backupDir]}
    set launch ""
    if {[dict get $config run] ne ""} {set launch [file join $target [dict get $config run]]}
    return [dict create target $target uninstaller $uninstaller log $logFile launch $launch]
}

# Fails with errorCode {BOOTNEST SETUP kind} (CANCELLED, DAMAGED, FAILED)
# and the message for the user, once the installation is undone. A stop
# request that came meanwhile makes it a cancel: whatever failed then (a
# hook's program that got the same Ctrl-C, ...) failed because of it.
proc ::bootnest::setup::Fail {kind message} {
    if {[::bootnest::stopRequests pending] ne ""} {set kind CANCELLED}
    throw [list BOOTNEST SETUP $kind] [Undone $kind $message]
}

# Fails as a cancel when a stop request (Ctrl-C, ...) came meanwhile.
proc ::bootnest::setup::CheckStop {} {
    set stop [::bootnest::stopRequests pending]
    if {$stop ne ""} {throw {BOOTNEST SETUP CANCELLED} "stopped by $stop"}
}

proc ::bootnest::setup::Undone {kind message} {
    set stop [::bootnest::stopRequests pending]
    switch -- $kind {
        CANCELLED {
            if {$stop ne ""} {return "The installation was stopped ($stop); everything it had done was undone."}
            return "The installation was cancelled; everything it had done was undone."
        }
        DAMAGED {return "The installer is damaged ($message). Nothing was installed; download it again."}
        default {return "The installation failed and was undone: $message"}
    }
}

# Removes everything Install created and puts back what it replaced.
proc ::bootnest::setup::Rollback {target paths state} {
    foreach key {logFile uninstaller} {
        if {[dict exists $state $key]} {catch {file delete -- [dict get $state $key]}}
    }
    foreach item [dict get $state registrations] {Unregister {*}$item}
    foreach file [dict get $state shortcuts] {catch {file delete -- $file}}
    set backups [dict get $state backups]
    foreach rel [concat [dict get $paths files] [dict get $paths links]] {
        # A file that was there before and not yet put aside is still the old one.
        if {$rel in [dict get $state replaced] && $rel ni $backups} continue
        set path [file join $target $rel]
        if {[Present $path] && ([file type $path] eq "link" || ![file isdirectory $path])} {
            catch {file delete -- $path}
        }
    }
    set backupDir [dict get $state backupDir]
    foreach rel $backups {
        catch {file rename -force -- [file join $backupDir $rel] [file join $target $rel]}
    }
    if {$backupDir ne ""} {catch {file delete -force -- $backupDir}}
    # New folders, deepest first; one that is not empty is not ours to empty.
    foreach folder [lsort -decreasing [dict get $state created]] {
        catch {file delete -- $folder}
    }
}

# The uninstaller's entries besides the list of what was installed.
proc ::bootnest::setup::UninstallerEntries {setupDir config} {
    set main "# main.tcl -- the uninstaller.\npackage require bootnest::setup\nexit \[bootnest::setup::main uninstall /bootnestvfs/setup \$argv\]\n"
    set entries [list main.tcl $main]
    foreach name {config.tcl hooks.tcl} {
        set path [file join $setupDir $name]
        if {[file exists $path]} {
            set f [open $path rb]
            lappend entries setup/$name [read $f]
            close $f
        }
    }
    return $entries
}
