// archive_index.cpp -- not written yet.
