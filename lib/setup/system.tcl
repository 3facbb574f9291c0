# system.tcl -- what the installer asks of the system: folders, free space,
# shortcuts and the place where uninstallers are registered. Each task is one
# procedure, so that the system commands of the runtime can take over where
# they exist.
namespace eval ::bootnest::setup {
    variable windows [expr {$::tcl_platform(platform) eq "windows"}]
}

# Whether this process installs for all users: root on Linux; on Windows only
# when asked for (--all-users), since elevation is the caller's business.
proc ::bootnest::setup::AllUsersByDefault {} {
    variable windows
    expr {!$windows && $::tcl_platform(user) eq "root"}
}

# The value of a placeholder in a folder setting: {home}, {localappdata},
# {appdata}, {programfiles}, {desktop}, {menu}.
proc ::bootnest::setup::SystemFolder {name} {
    variable windows
    set home [expr {[info exists ::env(HOME)] ? $::env(HOME) : [file normalize ~]}]
    if {$windows && [info exists ::env(USERPROFILE)]} {set home $::env(USERPROFILE)}
    set home [file normalize $home]
    switch -- $name {
        home {return $home}
        localappdata {
            if {[info exists ::env(LOCALAPPDATA)]} {return [file normalize $::env(LOCALAPPDATA)]}
            return [file join $home .local share]
        }
        appdata {
            if {[info exists ::env(APPDATA)]} {return [file normalize $::env(APPDATA)]}
            return [file join $home .local share]
        }
        programfiles {
            if {[info exists ::env(ProgramFiles)]} {return [file normalize $::env(ProgramFiles)]}
            return /opt
        }
        desktop {
            if {[info commands ::bootnest::Windows::getFolder] ne "" && $windows} {
                return [::bootnest::Windows::getFolder DESKTOP]
            }
            return [file join $home Desktop]
        }
        menu {
            if {[info commands ::bootnest::Windows::getFolder] ne "" && $windows} {
                return [::bootnest::Windows::getFolder PROGRAMS]
            }
            if {[info exists ::env(XDG_DATA_HOME)] && $::env(XDG_DATA_HOME) ne ""} {
                return [file join $::env(XDG_DATA_HOME) applications]
            }
            return [file join $home .local share applications]
        }
        allmenu {
            if {$windows && [info commands ::bootnest::Windows::getFolder] ne ""} {
                return [::bootnest::Windows::getFolder COMMON_PROGRAMS]
            }
            return /usr/local/share/applications
        }
    }
    error "unknown folder \{$name\}"
}

# Bytes free for this user in the file system that holds path (or the
# nearest existing folder above it); -1 when it cannot be told.
proc ::bootnest::setup::FreeSpace {path} {
    set path [file normalize $path]
    while {![file isdirectory $path] && [file dirname $path] ne $path} {
        set path [file dirname $path]
    }
    if {[info commands ::bootnest::Windows::drive] ne ""} {
        if {![catch {::bootnest::Windows::drive freespace -user $path} free]} {return $free}
    }
    if {![catch {exec df -Pk $path} out]} {
        set fields [lindex [split $out \n] end]
        if {[string is wide -strict [lindex $fields 3]]} {return [expr {[lindex $fields 3] * 1024}]}
    }
    return -1
}

# Quotes one argument of a Desktop Entry Exec key.
proc ::bootnest::setup::ExecArgument {word} {
    if {$word ne "" && ![regexp {[\s"'\\><~|&;$*?#()`=%]} $word]} {return $word}
    return "\"[string map [list \\ \\\\ \" \\\" ` \\` \$ \\\$] $word]\""
}

# A Desktop Entry string value: backslashes, newlines and tabs escaped.
proc ::bootnest::setup::EntryValue {text} {
    string map [list \\ \\\\ \n \\n \t \\t \r \\r] $text
}

# Creates a shortcut called title in folder to target with arguments;
# fileBase names the file on systems whose menus show the title from inside
# it. Returns the file written. Shell links on Windows (through the runtime's
# createShortcut), Desktop Entry files elsewhere.
proc ::bootnest::setup::CreateShortcut {folder fileBase title target arguments icon description} {
    variable windows
    file mkdir $folder
    if {$windows} {
        set file [file join $folder [regsub -all {[\\/:*?"<>|]} $title _].lnk]
        ::bootnest::Windows::createShortcut $file $target -args $arguments \
            -icon $icon -description $description -workingdir [file dirname $target]
        return $file
    }
    set file [file join $folder $fileBase.desktop]
    set exec [ExecArgument $target]
    foreach word $arguments {append exec " " [ExecArgument $word]}
    set lines [list {[Desktop Entry]} Type=Application Version=1.0 \
        "Name=[EntryValue $title]" "Exec=[EntryValue $exec]" \
        "Path=[EntryValue [file dirname $target]]" Terminal=false]
    if {$description ne ""} {lappend lines "Comment=[EntryValue $description]"}
    if {$icon ne ""} {lappend lines "Icon=[EntryValue $icon]"}
    set f [open $file w]
    fconfigure $f -encoding utf-8 -translation lf
    puts $f [join $lines \n]
    close $f
    file attributes $file -permissions 0755
    return $file
}

# Registers the uninstaller where the system looks for it. Returns a list of
# {kind what} for the log and for the uninstaller to undo.
proc ::bootnest::setup::RegisterUninstaller {config target uninstaller allUsers} {
    variable windows
    set id [dict get $config id]
    set name [dict get $config name]
    if {$windows} {
        package require registry
        set root [expr {$allUsers ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"}]
        set key "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
        registry set $key DisplayName $name
        registry set $key DisplayVersion [dict get $config version]
        registry set $key Publisher [dict get $config publisher]
        registry set $key InstallLocation [file nativename $target]
        registry set $key UninstallString "\"[file nativename $uninstaller]\""
        registry set $key QuietUninstallString "\"[file nativename $uninstaller]\" --silent"
        registry set $key NoModify 1 dword
        registry set $key NoRepair 1 dword
        return [list [list registry $key]]
    }
    set menu [SystemFolder [expr {$allUsers ? "allmenu" : "menu"}]]
    set file [CreateShortcut $menu "$id-uninstall" "Uninstall $name" $uninstaller {} \
        [ShortcutIcon $config $target ""] "Remove $name from this computer"]
    return [list [list shortcut $file]]
}

proc ::bootnest::setup::ShortcutIcon {config target icon} {
    if {$icon eq ""} {set icon [dict get $config icon]}
    if {$icon eq ""} {return ""}
    return [file join $target $icon]
}

# Undoes one registration entry written by RegisterUninstaller.
proc ::bootnest::setup::Unregister {kind what} {
    switch -- $kind {
        registry {
            package require registry
            catch {registry delete $what}
        }
        shortcut {catch {file delete -- $what}}
    }
}
