// rc4.cpp -- not written yet.
