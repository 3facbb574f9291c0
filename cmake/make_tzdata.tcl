# make_tzdata.tcl -- writes Tcl's time-zone data (one script per zone, as
# clock's tzdata folder holds them) from the build machine's compiled zoneinfo,
# for the runtime's archive: a machine without zoneinfo still knows every
# named zone.
#
#   tclsh make_tzdata.tcl ZONEINFO_DIR OUT_DIR
#
# Each zone is read with clock's own zoneinfo reader, so the data are what
# clock would compute from ZONEINFO_DIR. Zones that are links to another
# (the same file) load that zone and share its data.
lassign $argv zoneinfo out

proc Zones {dir prefix} {
    set zones {}
    foreach path [lsort [glob -nocomplain -directory $dir *]] {
        set name [file tail $path]
        # posix/ and right/ repeat the zones; the .tab files and the rest
        # are not compiled zones.
        if {$prefix eq "" && $name in {posix right posixrules localtime Factory}} continue
        if {[file isdirectory $path]} {
            lappend zones {*}[Zones $path $prefix$name/]
        } elseif {[regexp {^[[.-.][:alpha:]_]+$} $name]} {
            # The names clock accepts; others (CST6CDT, Etc/GMT+5) it reads
            # as POSIX rules instead.
            set f [open $path rb]
            set magic [read $f 4]
            close $f
            if {$magic eq "TZif"} {
                lappend zones $prefix$name
            }
        }
    }
    return $zones
}

clock format 0 -gmt 1   ;# loads clock's scripts
set ::tcl::clock::ZoneinfoPaths [list $zoneinfo]

file delete -force $out
set seen [dict create]
foreach zone [Zones $zoneinfo ""] {
    set path [file join $zoneinfo $zone]
    file stat [file normalize $path] st
    set id $st(dev),$st(ino)
    set target [file join $out $zone]
    file mkdir [file dirname $target]
    set f [open $target w]
    fconfigure $f -encoding utf-8 -translation lf
    puts $f "# made from the build machine's zoneinfo - do not edit\n"
    if {[dict exists $seen $id]} {
        set first [dict get $seen $id]
        puts $f [list if "!\[info exists TZData($first)\]" [list LoadTimeZoneFile $first]]
        puts $f [list set TZData(:$zone) "\$TZData(:$first)"]
    } else {
        dict set seen $id $zone
        ::tcl::clock::LoadZoneinfoFile $zone
        puts $f "set TZData(:$zone) \{"
        foreach row $::tcl::clock::TZData(:$zone) {
            puts $f "    [list $row]"
        }
        puts $f "\}"
    }
    close $f
}
