# ZIP file system: not built yet.
