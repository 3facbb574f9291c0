// crap_mount.cpp -- not written yet.
