// system_command.cpp -- not written yet.
