# wizard.tcl -- placeholder
