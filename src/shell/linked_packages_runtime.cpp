// linked_packages_runtime.cpp -- not written yet.
