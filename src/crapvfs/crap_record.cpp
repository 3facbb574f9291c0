// crap_record.cpp -- not written yet.
