// package.cpp -- not written yet.
