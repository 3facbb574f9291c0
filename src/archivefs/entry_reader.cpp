// entry_reader.cpp -- not written yet.
