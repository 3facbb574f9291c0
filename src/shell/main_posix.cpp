// main_posix.cpp -- not written yet.
