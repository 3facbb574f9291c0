// load_commands.cpp -- not written yet.
