// glob_step.h -- the step the archive fuzz targets share after their parser:
// the records that parsed are mounted into an archive index, and every
// directory is listed and globbed as the file systems do, checking that no
// name escapes the mount point or lists as "." or "..".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivefs/archive_index.h"
#include "archivefs/glob.h"
#include "archivefs/path.h"

namespace bootnest::fuzz {

struct GlobRecord {
    std::string name;
    bool isDirectory;
};

inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Mounts records at "/m" and walks every directory; patterns are globbed
// against each child's name.
inline void GlobStep(const std::vector<GlobRecord> &records, const std::vector<std::string> &patterns) {
    using namespace archivefs;
    ArchiveIndex index;
    bool alreadyMounted = false;
    Archive *archive = index.BeginMount("/a", "/m", nullptr, &alreadyMounted);
    Check(archive != nullptr);
    Status added = Status::Ok();
    for (const GlobRecord &record : records) {
        EntryData data;
        data.isDirectory = record.isDirectory;
        added = index.AddRecord(archive, record.name, data);
        if (!added) break;
    }
    if (!added) {
        // A mount that fails leaves nothing behind.
        index.AbortMount(archive);
        Check(index.EntryCount() == 0);
        return;
    }
    index.FinishMount(archive);

    std::vector<std::string> pending = {"/m"};
    size_t visited = 0;
    while (!pending.empty()) {
        std::string directory = pending.back();
        pending.pop_back();
        Entry *entry = index.Acquire(directory);
        Check(entry != nullptr);
        std::vector<ChildInfo> children;
        Check(index.ListChildren(entry, &children));
        for (const ChildInfo &child : children) {
            // Every child is one real component below its directory.
            Check(!child.name.empty() && child.name != "." && child.name != "..");
            Check(child.name.find('/') == std::string::npos && child.name.find('\\') == std::string::npos);
            std::string joined = GlobJoinName(child.name);
            Check(child.name[0] != '~' || joined == "./" + child.name);
            std::string path = CanonicalPath(directory + "/" + child.name, "/");
            Check(path.compare(0, 3, "/m/") == 0 && path.size() > 3);
            for (const std::string &pattern : patterns) GlobMatchNoCase(pattern, child.name);
            // Every child is listed in turn: a file record may have taken
            // over an implied directory, whose children stay below it.
            pending.push_back(path);
            ++visited;
        }
        index.Release(entry);
    }
    Check(visited + 1 == index.EntryCount());  // every entry is reachable from the mount point
    Check(index.Unmount("/m") == 1);
    Check(index.EntryCount() == 0);
}

}  // namespace bootnest::fuzz
