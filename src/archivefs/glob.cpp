// glob.cpp -- not written yet.
