// app_init.cpp -- not written yet.
