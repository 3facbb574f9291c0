// bootnest_pack.cpp -- not written yet.
