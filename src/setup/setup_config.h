// setup_config.h -- the builder's declarative file (setup.conf): the product,
// its install folders, the files to carry and the shortcuts to make.
//
//   [product]            name, id, version, publisher, license, run,
//                        run-arguments, icon, hooks
//   [folders]            linux-user, linux-all, windows-user, windows-all
//   [files]              SOURCE [-> DEST] [exec] [mode=OCTAL] [name=NAME]
//   [shortcut TITLE]     target, arguments, icon, description, where
//
// Blank lines and lines starting with "#" are skipped; settings are
// "key = value"; ${NAME} anywhere stands for the environment variable NAME. Paths of sources (license, hooks, files) are relative to the
// file's own folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"

namespace bootnest::setup {

struct FileRule {
    std::string source;  // a file, a folder or a pattern, relative to the base folder
    std::string dest;    // folder below the installation folder ("" for its root)
    std::string rename;  // a single file's name at its destination, or empty
    int mode = -1;       // forced mode, or -1 to keep each file's own
    int line = 0;
};

struct ShortcutSpec {
    std::string title;
    std::string target;      // below the installation folder
    std::string arguments;
    std::string icon;        // below the installation folder, or empty
    std::string description;
    bool menu = true;
    bool desktop = false;
    int line = 0;
};

struct SetupConfig {
    std::string path;      // the file as named
    std::string baseDir;   // its folder
    std::map<std::string, std::string> product;  // name, id, version, ...
    std::map<std::string, std::string> folders;  // linux-user, ...
    std::vector<FileRule> files;
    std::vector<ShortcutSpec> shortcuts;
    std::map<std::string, int> lines;  // "section.key" -> line, for later errors

    const std::string &Get(const std::string &key) const;
    // "FILE:LINE: " for the line of "section.key", or "FILE: " when unknown.
    std::string Where(const std::string &key) const;
};

// Reads the file's text. Errors read "FILE:LINE: what is wrong".
Result<SetupConfig> ParseSetupConfig(const std::string &path, const std::string &text);

}  // namespace bootnest::setup
