# archive.tcl -- miniarc::archive, the script layer of the archive writers:
# it opens an archive file, adds files and whole directory trees through the
# miniarc commands, and closes the archive with its directory and end
# records. A failure half-way, or an explicit abort, removes the output.
#
#   set a [miniarc::archive::open zip out.zip]
#   miniarc::archive::add $a README.txt -name doc/README.txt
#   miniarc::archive::addtree $a ./app -name app
#   miniarc::archive::close $a
#
# Formats: crap (options -layout 1|2, entries with -method none|zlib|lzma),
# zip and tar. Every option the format's addfile command takes may be given
# to add and addtree as separate words.

namespace eval ::miniarc::archive {
    variable counter 0
    # state($handle) is a dict: format, path, chan, layout, first, count
    variable state
    namespace export open add addtree close abort
}

if {![llength [info commands ::miniarc::zip::addfile]]} {
    ::bootnest::loadMiniarc
}

# Opens path for a new archive of the given format and returns its handle.
#   -prefix FILE        copy FILE's bytes before the archive (a runtime, for
#                       example [info nameofexecutable])
#   -prefixlength N     only its first N bytes (::bootnest::info(offset))
#   -headers RECORDS    CRAP only: the FILE records of the archive that the
#                       prefix ends with (::bootnest::info(headers)), whose
#                       entries the new archive keeps
#   -layout 1|2         CRAP only: records interleaved with the data (1, the
#                       default) or all together after it (2)
proc ::miniarc::archive::open {format path args} {
    variable counter
    variable state
    if {$format ni {crap zip tar}} {
        return -code error "bad format \"$format\": must be crap, tar or zip"
    }
    set options [dict create -prefix {} -prefixlength -1 -layout 1 -headers {}]
    if {[llength $args] % 2} {
        return -code error "no argument given for [lindex $args end]"
    }
    foreach {option value} $args {
        if {![dict exists $options $option]} {
            return -code error "bad option \"$option\": must be -headers, -layout, -prefix or -prefixlength"
        }
        dict set options $option $value
    }
    set layout [dict get $options -layout]
    if {$layout ni {1 2}} {
        return -code error "bad layout \"$layout\": must be 1 or 2"
    }
    set length [dict get $options -prefixlength]
    if {![string is wide -strict $length]} {
        return -code error "expected integer but got \"$length\""
    }
    set headers [dict get $options -headers]
    set kept [expr {[string length $headers] / 256}]
    set first -1
    if {$headers ne {}} {
        if {$format ne "crap"} {
            return -code error "-headers applies to CRAP archives only"
        }
        if {[string length $headers] % 256} {
            return -code error "bad -headers: not a whole number of 256-byte records"
        }
        for {set i 0} {$i < $kept} {incr i} {
            if {[string range $headers [expr {$i * 256}] [expr {$i * 256 + 3}]] ne "FILE"} {
                return -code error "bad -headers: record $i is not a FILE record"
            }
        }
        # Interleaved: the kept records lie before their data, the first
        # one 256 bytes before the first data offset.
        scan [string range $headers 172 183] %lld dataOffset
        set first [expr {$dataOffset - 256}]
    }
    set handle archive[incr counter]
    set chan [::open $path {WRONLY CREAT TRUNC BINARY}]
    set state($handle) [dict create format $format path $path chan $chan \
                            layout $layout first $first count $kept]
    # Layout 2 writes the kept records again in its directory; layout 1
    # continues after them.
    set ::miniarc::${handle}:info(headers) [expr {$layout == 2 ? $headers : {}}]
    set ::miniarc::${handle}:info(nitems) 0
    Guard $handle {
        set prefix [dict get $options -prefix]
        if {$prefix ne {}} {
            set in [::open $prefix rb]
            try {
                if {$length >= 0} {
                    set copied [chan copy $in $chan -size $length]
                    if {$copied != $length} {
                        return -code error "\"$prefix\" holds fewer than $length bytes"
                    }
                } else {
                    chan copy $in $chan
                }
            } finally {
                ::close $in
            }
        }
        flush $chan
    }
    return $handle
}

# Adds one file; returns the number of data bytes written. -name gives the
# entry name (default: the file name as given); CRAP takes -method none,
# zlib (the default) or lzma.
proc ::miniarc::archive::add {handle file args} {
    Guard $handle {
        AddOne $handle $file $args
    }
}

# Takes option's value out of the -option value list words: gives the value
# (default when the option is absent; the last one when given twice) and the
# list without it.
proc ::miniarc::archive::TakeOption {words option default} {
    set value $default
    set rest {}
    foreach {word arg} $words {
        if {$word eq $option} {
            set value $arg
        } else {
            lappend rest $word $arg
        }
    }
    return [list $value $rest]
}

# Adds every file below dir (and, for TAR, every directory), in sorted
# order, named -name's value joined with the path below dir (default: the
# path below dir alone). Links to directories are not followed. Returns the
# number of entries added.
proc ::miniarc::archive::addtree {handle dir args} {
    lassign [TakeOption $args -name {}] name rest
    Guard $handle {
        if {![file isdirectory $dir]} {
            return -code error "\"$dir\" is not a directory"
        }
        set added 0
        # An absolute path spares every file's path a lookup of the
        # working directory.
        AddTree $handle [file normalize $dir] $name $rest added
        set added
    }
}

# Writes the directory and end records and closes the file; returns the
# archive's size in bytes.
proc ::miniarc::archive::close {handle} {
    variable state
    Guard $handle {
        set chan [dict get $state($handle) chan]
        upvar #0 ::miniarc::${handle}:info info
        switch -- [dict get $state($handle) format] {
            crap { CloseCrap $handle $chan }
            zip { CloseZip $handle $chan }
            tar { puts -nonewline $chan [string repeat \0 1024] }
        }
        flush $chan
        # Nothing may follow the end record, whatever a failed entry left.
        chan truncate $chan
        set size [tell $chan]
        ::close $chan
    }
    Forget $handle
    return $size
}

# Closes the file and removes it.
proc ::miniarc::archive::abort {handle} {
    variable state
    if {![info exists state($handle)]} {
        return -code error "unknown archive handle \"$handle\""
    }
    catch {::close [dict get $state($handle) chan]}
    catch {file delete -- [dict get $state($handle) path]}
    Forget $handle
    return
}

# --- internals --------------------------------------------------------------

# Runs body in the caller; on an error aborts the archive (removing the
# output) and passes the error on.
proc ::miniarc::archive::Guard {handle body} {
    variable state
    if {![info exists state($handle)]} {
        return -code error "unknown archive handle \"$handle\""
    }
    set code [catch {uplevel 1 $body} result options]
    if {$code == 1} {
        abort $handle
        return -code error -errorcode [dict get $options -errorcode] $result
    }
    return -code $code $result
}

proc ::miniarc::archive::Forget {handle} {
    variable state
    unset -nocomplain state($handle) ::miniarc::${handle}:info
}

proc ::miniarc::archive::AddOne {handle file options} {
    variable state
    set chan [dict get $state($handle) chan]
    set format [dict get $state($handle) format]
    if {$format ne "crap"} {
        return [::miniarc::${format}::addfile $handle $chan $file $options]
    }
    lassign [TakeOption $options -method zlib] method rest
    if {$method ni {none zlib lzma}} {
        return -code error "bad method \"$method\": must be lzma, none or zlib"
    }
    if {[dict get $state($handle) layout] == 2} {
        dict incr state($handle) count
        return [::miniarc::crap::${method}::addfile $handle $chan $file $rest]
    }
    # Interleaved: room for the record, the data, then the record itself,
    # the one the command just handed over.
    set recordPos [tell $chan]
    puts -nonewline $chan [string repeat \0 256]
    flush $chan
    set stored [::miniarc::crap::${method}::addfile $handle $chan $file $rest]
    set end [tell $chan]
    seek $chan $recordPos
    puts -nonewline $chan [string range [set ::miniarc::${handle}:info(headers)] end-255 end]
    flush $chan
    seek $chan $end
    if {[dict get $state($handle) first] < 0} {
        dict set state($handle) first $recordPos
    }
    dict incr state($handle) count
    return $stored
}

proc ::miniarc::archive::AddTree {handle dir name options addedVar} {
    upvar 1 $addedVar added
    variable state
    set tar [expr {[dict get $state($handle) format] eq "tar"}]
    set prefix [expr {$name eq {} ? {} : "$name/"}]
    # Directories (not links to them) are walked; files and links to files
    # are added, and for TAR every link as a link. Devices, pipes and
    # sockets are left out.
    set broken {}
    set base [string trimright $dir /]
    foreach {tail type} [lsort -stride 2 -index 0 [List $dir]] {
        set path $base/$tail
        switch -- $type {
            file {}
            directory {
                if {$tar} {
                    AddOne $handle $path [list {*}$options -name $prefix$tail]
                    incr added
                }
                AddTree $handle $path $prefix$tail $options added
                continue
            }
            link {
                if {![file exists $path]} {
                    # Broken links: TAR keeps them as links, after the rest.
                    if {$tar} {lappend broken $tail}
                    continue
                }
                if {!$tar && ![file isfile $path]} continue
            }
            default continue
        }
        AddOne $handle $path [list {*}$options -name $prefix$tail]
        incr added
    }
    foreach tail $broken {
        AddOne $handle $base/$tail [list {*}$options -name $prefix$tail]
        incr added
    }
}

# The entries of a folder as a list of name and type ("file", "directory",
# "link" or another), from one listing where the folder is on disk.
proc ::miniarc::archive::List {dir} {
    if {[lindex [file system $dir] 0] eq "native"} {
        return [listdir $dir]
    }
    set listing {}
    # An archive's file system may match hidden names with "*" too.
    foreach path [lsort -unique [glob -nocomplain -directory $dir -- * .*]] {
        set tail [file tail $path]
        if {$tail ni {. ..}} {
            lappend listing $tail [file type $path]
        }
    }
    return $listing
}

proc ::miniarc::archive::CloseCrap {handle chan} {
    variable state
    upvar #0 ::miniarc::${handle}:info info
    set layout [dict get $state($handle) layout]
    if {$layout == 2} {
        set first [tell $chan]
        puts -nonewline $chan $info(headers)
    } else {
        set first [dict get $state($handle) first]
    }
    if {[dict get $state($handle) count] == 0} {
        if {$first > 0 || [tell $chan] > 0} {
            return -code error "an archive after a prefix needs at least one entry"
        }
        set first 0
    }
    # "CRAP", a reserved byte, the layout, the first record's offset in
    # decimal, the rest zero.
    puts -nonewline $chan [binary format a4a1a1a76a174 CRAP {} $layout $first {}]
}

proc ::miniarc::archive::CloseZip {handle chan} {
    upvar #0 ::miniarc::${handle}:info info
    set offset [tell $chan]
    set size [string length $info(headers)]
    if {$info(nitems) > 0xFFFF} {
        return -code error "too many entries for a ZIP archive: at most 65535"
    }
    if {$offset > 0xFFFFFFFE} {
        return -code error "archive too large for ZIP: the directory must begin below 4 GiB"
    }
    puts -nonewline $chan $info(headers)
    puts -nonewline $chan [binary format a4ssssiis "PK\5\6" 0 0 \
                               $info(nitems) $info(nitems) $size $offset 0]
}

package provide miniarc::archive 0.1
