// path.cpp -- not written yet.
