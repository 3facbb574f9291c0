// entry_channel.cpp -- not written yet.
