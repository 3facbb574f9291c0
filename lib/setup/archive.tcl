# archive.tcl -- writes an uninstaller: this executable's runtime part (its
# bytes up to the end of the runtime's boot script) followed by a small CRAP
# archive of the uninstaller's own files.

# The end record's first-record offset of the running executable: the new
# archive continues the runtime's records, so the walk starts at the same place.
proc ::bootnest::setup::RuntimeFirstRecord {executable} {
    set f [open $executable rb]
    seek $f -256 end
    set end [read $f 256]
    close $f
    if {[string range $end 0 3] ne "CRAP" || ![regexp {^[0-9]+} [string range $end 6 81] first]} {
        error "the installer's own archive cannot be read"
    }
    return $first
}

proc ::bootnest::setup::CrapRecord {name size mtime} {
    binary format a4a1a1a128a12a12a12a1a1a12a72 FILE 0 0 [encoding convertto utf-8 $name] \
        $size $size $mtime "" "" "" ""
}

# Writes out: the runtime part of executable, then each {name data} of
# entries (data as bytes), then the end record. Written beside out and renamed
# into place; executable by its owner and everyone who may read it. The
# archive writers of the runtime (miniarc) do the writing where they can be
# loaded; WriteStoredArchive is the fallback.
proc ::bootnest::setup::WriteUninstaller {executable runtimeEnd out entries} {
    if {[catch {::bootnest::loadMiniarc; package require miniarc::archive}]
        || ![info exists ::bootnest::info(headers)]} {
        WriteStoredArchive $executable $runtimeEnd $out $entries
        return
    }
    set partial $out.part
    set scratch [file join [file dirname $out] .bootnest-uninstaller-[pid]]
    file mkdir $scratch
    try {
        set archive [::miniarc::archive::open crap $partial -prefix $executable \
                         -prefixlength $runtimeEnd -headers $::bootnest::info(headers)]
        set n 0
        foreach {name data} $entries {
            set file [file join $scratch [incr n]]
            set f [open $file wb]
            puts -nonewline $f $data
            close $f
            ::miniarc::archive::add $archive $file -name $name
        }
        ::miniarc::archive::close $archive
    } finally {
        file delete -force -- $scratch
    }
    if {!$::bootnest::setup::windows} {file attributes $partial -permissions 0755}
    file rename -force -- $partial $out
}

proc ::bootnest::setup::WriteStoredArchive {executable runtimeEnd out entries} {
    set first [RuntimeFirstRecord $executable]
    set partial $out.part
    set in [open $executable rb]
    set f [open $partial wb]
    try {
        fcopy $in $f -size $runtimeEnd
        if {[tell $f] != $runtimeEnd} {error "the installer's runtime part cannot be read"}
        set now [clock seconds]
        foreach {name data} $entries {
            puts -nonewline $f [CrapRecord $name [string length $data] $now]
            puts -nonewline $f $data
        }
        puts -nonewline $f [binary format a4a1a1a76a64a110 CRAP "" 1 $first "" ""]
    } finally {
        close $in
        close $f
    }
    if {!$::bootnest::setup::windows} {file attributes $partial -permissions 0755}
    file rename -force -- $partial $out
}
