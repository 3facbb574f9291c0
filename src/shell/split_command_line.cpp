// split_command_line.cpp -- not written yet.
