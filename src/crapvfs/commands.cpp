// commands.cpp -- not written yet.
