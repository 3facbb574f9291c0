# base_archive.cmake -- appends the base archive to the runtime (not written yet).
