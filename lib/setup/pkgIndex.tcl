# pkgIndex.tcl -- the installer and uninstaller that bootnest-pack setup
# attaches to a runtime: package bootnest::setup.
package ifneeded bootnest::setup 1.0 [list apply {{dir} {
    foreach file {system.tcl archive.tcl engine.tcl uninstall.tcl console.tcl wizard.tcl setup.tcl} {
        source [file join $dir $file]
    }
    package provide bootnest::setup 1.0
}} $dir]
