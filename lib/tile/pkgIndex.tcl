# pkgIndex.tcl -- the themed widgets under their old package name. Tk 8.6
# carries them as ttk; applications written for the separate Tile package ask
# for "tile" and get Tk's ttk, which keeps the same commands.
package ifneeded tile 0.8.6 {package require Tk; package provide tile 0.8.6}
