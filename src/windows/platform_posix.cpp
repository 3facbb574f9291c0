// platform_posix.cpp -- not written yet.
