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

# The value of a placeholder in a folder setting ({home}, {localappdata},
# {appdata}, {programfiles}) or one of the shortcut folders (desktop, menu,
# allmenu): the system commands' answers where they give one.
proc ::bootnest::setup::SystemFolder {name} {
    variable windows
    set home [expr {[info exists ::env(HOME)] ? $::env(HOME) : [file normalize ~]}]
    if {$windows && [info exists ::env(USERPROFILE)]} {set home $::env(USERPROFILE)}
    set home [file normalize $home]
    set csidl [dict create desktop DESKTOP menu PROGRAMS allmenu COMMON_PROGRAMS]
    if {$windows} {dict set csidl localappdata LOCAL_APPDATA; dict set csidl appdata APPDATA; dict set csidl programfiles PROGRAM_FILES}
    if {[dict exists $csidl $name] && [info commands ::bootnest::Windows::getFolder] ne ""} {
        set folder [::bootnest::Windows::getFolder [dict get $csidl $name]]
        if {$folder ne ""} {return [file normalize $folder]}
    }
    switch -- $name {
        home {return $home}
        localappdata - appdata {
            set var [expr {$name eq "appdata" ? "APPDATA" : "LOCALAPPDATA"}]
            if {[info exists ::env($var)]} {return [file normalize $::env($var)]}
            return [file join $home .local share]
        }
        programfiles {
            if {[info exists ::env(ProgramFiles)]} {return [file normalize $::env(ProgramFiles)]}
            return /opt
        }
        desktop {return [file join $home Desktop]}
        menu {return [file join $home .local share applications]}
        allmenu {return /usr/share/applications}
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

# Creates a shortcut called title in folder to target with arguments (one
# string, split as a command line); fileBase names the file on systems whose
# menus show the title from inside it. Returns the file written: a shell link
# on Windows, a Desktop Entry file elsewhere.
proc ::bootnest::setup::CreateShortcut {folder fileBase title target arguments icon description} {
    variable windows
    file mkdir $folder
    if {$windows} {
        set file [file join $folder [regsub -all {[\\/:*?"<>|]} $title _].lnk]
    } else {
        # The menu shows the entry by its description: the title goes there.
        set file [file join $folder $fileBase.desktop]
        set description $title
    }
    set options [list -objectpath [file nativename $target] -arguments $arguments \
                     -workingdirectory [file nativename [file dirname $target]]]
    if {$description ne ""} {lappend options -description $description}
    if {$icon ne ""} {lappend options -icon [file nativename $icon] 0}
    ::bootnest::Windows::createShortcut $file {*}$options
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
