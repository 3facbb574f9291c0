// archive_filesystem.cpp -- not written yet.
