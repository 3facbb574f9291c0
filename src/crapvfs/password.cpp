// password.cpp -- not written yet.
