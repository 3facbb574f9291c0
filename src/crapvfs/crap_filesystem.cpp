// crap_filesystem.cpp -- not written yet.
