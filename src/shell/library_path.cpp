// library_path.cpp -- not written yet.
