// linked_packages_module.cpp -- not written yet.
