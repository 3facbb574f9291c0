// channel_source.cpp -- not written yet.
