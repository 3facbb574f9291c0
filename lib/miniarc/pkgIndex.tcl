# pkgIndex.tcl -- the script layer of the archive writers.
package ifneeded miniarc::archive 0.1 [list source [file join $dir archive.tcl]]
