// setup_config.cpp -- reading setup.conf.
#include "setup/setup_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace bootnest::setup {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so a file with CRLF endings reads like
// one with LF; a line of only such characters becomes "".
std::string Trim(const std::string &text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// The only keys each section accepts; any other key fails with its line. Shortcut keys are checked
// against kShortcutKeys whatever the title.
const std::set<std::string> kProductKeys = {"name", "id", "version", "publisher", "license",
                                            "run", "run-arguments", "icon", "hooks"};
const std::set<std::string> kFolderKeys = {"linux-user", "linux-all", "windows-user", "windows-all"};
const std::set<std::string> kShortcutKeys = {"target", "arguments", "icon", "description", "where"};

// The id used in file names: letters, digits, ".", "_" and "-".
std::string IdFromName(const std::string &name) {
    // Example: "My App 2!" gives "my-app-2": letters are lowercased, each run of other characters
    // becomes one "-", none is added at the start, and trailing ones are dropped.
    std::string id;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            id += static_cast<char>(std::tolower(c));
        } else if (!id.empty() && id.back() != '-') {
            id += '-';
        }
    }
    while (!id.empty() && id.back() == '-') id.pop_back();
    return id;
}

bool IsId(const std::string &id) {
    // A leading "." or "-" is refused even though both are allowed further on.
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

// Options are peeled off the end one word at a time, so they must follow SOURCE and DEST; the
// first word that is no option ends the loop. Being read right to left, the leftmost option is
// applied last: "a -> b exec mode=750" gives 0755, not 0750.
Result<FileRule> ParseFileRule(const std::string &line) {
    FileRule rule;
    std::string rest = line;
    // Options at the end: "exec", "mode=OCTAL".
    while (true) {
        size_t space = rest.find_last_of(" \t");
        // A line without a space or tab has no options and is all source.
        if (space == std::string::npos) break;
        std::string word = rest.substr(space + 1);
        if (word == "exec") {
            rule.mode = 0755;
        } else if (word.rfind("name=", 0) == 0) {
            rule.rename = word.substr(5);
            if (rule.rename.empty() || rule.rename.find('/') != std::string::npos) {
                return MakeError("bad name \"" + rule.rename + "\"");
            }
        } else if (word.rfind("mode=", 0) == 0) {
            std::string digits = word.substr(5);
            if (digits.empty() || digits.size() > 5 ||
                digits.find_first_not_of("01234567") != std::string::npos) {
                return MakeError("bad mode \"" + digits + "\"");
            }
            // Up to five octal digits are accepted; the mask keeps the permission, setuid, setgid
            // and sticky bits, so "mode=10755" gives 0755.
            rule.mode = static_cast<int>(std::stoul(digits, nullptr, 8) & 07777);
        } else {
            break;
        }
        rest = Trim(rest.substr(0, space));
    }
    size_t arrow = rest.find("->");
    rule.source = Trim(arrow == std::string::npos ? rest : rest.substr(0, arrow));
    // Splits at the first "->"; trailing slashes go, and "." (or "./") means the installation
    // folder's root.
    rule.dest = arrow == std::string::npos ? std::string() : Trim(rest.substr(arrow + 2));
    while (!rule.dest.empty() && rule.dest.back() == '/') rule.dest.pop_back();
    if (rule.dest == ".") rule.dest.clear();
    if (rule.source.empty()) return MakeError("no source before \"->\"");
    return rule;
}

// Replaces each ${NAME} with the environment variable's value; fails naming
// a variable that is not set.
Result<std::string> ExpandVariables(const std::string &text) {
    // Each value is appended as is and the scan resumes after "}", so a value that itself holds
    // "${" is not expanded again.
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t start = text.find("${", pos);
        if (start == std::string::npos) break;
        size_t end = text.find('}', start);
        if (end == std::string::npos) return MakeError("\"${\" without \"}\"");
        std::string name = text.substr(start + 2, end - start - 2);
        const char *value = std::getenv(name.c_str());
        if (!value) return MakeError("environment variable " + name + " is not set");
        out += text.substr(pos, start - pos) + value;
        pos = end + 1;
    }
    return out + text.substr(pos);
}

}  // namespace

const std::string &SetupConfig::Get(const std::string &key) const {
    // A static empty string lets callers test a missing key with empty() without inserting it into
    // the map.
    static const std::string empty;
    auto found = product.find(key);
    return found == product.end() ? empty : found->second;
}

std::string SetupConfig::Where(const std::string &key) const {
    auto found = lines.find(key);
    if (found == lines.end()) return path + ": ";
    return path + ":" + std::to_string(found->second) + ": ";
}

Result<SetupConfig> ParseSetupConfig(const std::string &path, const std::string &text) {
    SetupConfig config;
    config.path = path;
    size_t slash = path.find_last_of('/');
    // "pkg/setup.conf" gives "pkg", "setup.conf" gives "." and "/setup.conf" gives "" here, which
    // becomes "/".
    config.baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (config.baseDir.empty()) config.baseDir = "/";

    std::string section;
    ShortcutSpec *shortcut = nullptr;
    int number = 0;
    size_t pos = 0;
    // Using "<=" reads a last line that has no newline; text ending in "\n" yields one extra empty
    // line, which is skipped.
    while (pos <= text.size()) {
        size_t newline = text.find('\n', pos);
        if (newline == std::string::npos) newline = text.size();
        std::string line = Trim(text.substr(pos, newline - pos));
        pos = newline + 1;
        // Blank and comment lines are counted too, so error numbers match the file's lines.
        ++number;
        auto fail = [&](const std::string &why) {
            return MakeError(path + ":" + std::to_string(number) + ": " + why);
        };
        // Only whole lines are comments; a "#" after other text stays part of the line.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("a section header ends with \"]\"");
            std::string header = Trim(line.substr(1, line.size() - 2));
            // Cleared at every header so that no setting lands in an earlier shortcut. It also
            // drops the pointer before emplace_back can reallocate the vector and leave it
            // dangling.
            shortcut = nullptr;
            if (header == "product" || header == "folders" || header == "files") {
                section = header;
            } else if (header.rfind("shortcut", 0) == 0 && header.size() > 8 &&
                       (header[8] == ' ' || header[8] == '\t')) {
                section = "shortcut";
                config.shortcuts.emplace_back();
                shortcut = &config.shortcuts.back();
                shortcut->title = Trim(header.substr(8));
                shortcut->line = number;
            } else {
                return fail("unknown section [" + header + "]");
            }
            continue;
        }
        if (section.empty()) return fail("a setting before the first section");
        // Expansion comes before parsing, so an environment value can add words, an arrow or
        // options to a file rule.
        Result<std::string> expanded = ExpandVariables(line);
        if (!expanded) return fail(expanded.message());
        line = *expanded;
        if (section == "files") {
            Result<FileRule> rule = ParseFileRule(line);
            if (!rule) return fail(rule.message());
            rule->line = number;
            config.files.push_back(*rule);
            continue;
        }
        // Split at the first "=" only, so a value may itself hold "=".
        size_t equals = line.find('=');
        if (equals == std::string::npos) return fail("expected \"key = value\"");
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (section == "product") {
            if (!kProductKeys.count(key)) return fail("unknown setting \"" + key + "\" in [product]");
            // A repeated key overwrites the earlier value, and lines keeps the later line number.
            config.product[key] = value;
        } else if (section == "folders") {
            if (!kFolderKeys.count(key)) return fail("unknown setting \"" + key + "\" in [folders]");
            config.folders[key] = value;
        } else {
            if (!kShortcutKeys.count(key)) return fail("unknown setting \"" + key + "\" in [shortcut]");
            if (key == "target") shortcut->target = value;
            if (key == "arguments") shortcut->arguments = value;
            if (key == "icon") shortcut->icon = value;
            if (key == "description") shortcut->description = value;
            if (key == "where") {
                // "where" replaces both defaults: only the words named count, and an empty value
                // leaves neither menu nor desktop. Spaces, tabs and commas separate words, and the
                // empty words between adjacent separators are skipped.
                shortcut->menu = shortcut->desktop = false;
                size_t start = 0;
                while (start < value.size()) {
                    size_t end = value.find_first_of(" \t,", start);
                    if (end == std::string::npos) end = value.size();
                    std::string word = value.substr(start, end - start);
                    if (word == "menu") {
                        shortcut->menu = true;
                    } else if (word == "desktop") {
                        shortcut->desktop = true;
                    } else if (!word.empty()) {
                        return fail("where: \"" + word + "\" is neither menu nor desktop");
                    }
                    start = end + 1;
                }
            }
        }
        // Every shortcut shares the "shortcut.KEY" entries, so they hold the last shortcut's line;
        // file rules never get here.
        config.lines[section + "." + key] = number;
    }

    auto missing = [&](const char *key) {
        return MakeError(path + ": [product] has no " + key);
    };
    if (config.Get("name").empty()) return missing("name");
    if (config.Get("version").empty()) return missing("version");
    // The id is derived only when none was given. A name of only punctuation derives "", which
    // IsId then refuses; Where gives just "FILE: " there, because no line of product.id was
    // recorded.
    if (config.Get("id").empty()) config.product["id"] = IdFromName(config.Get("name"));
    if (!IsId(config.Get("id"))) {
        return MakeError(config.Where("product.id") + "id \"" + config.Get("id") +
                         "\" may hold only letters, digits, \".\", \"_\" and \"-\"");
    }
    if (config.Get("version").find_first_of("/\\ \t") != std::string::npos) {
        return MakeError(config.Where("product.version") + "a version holds no space or slash");
    }
    if (config.files.empty()) return MakeError(path + ": [files] names no file");
    // Checked after all lines are read, since a title or target may come anywhere in the section;
    // the error names the shortcut's header line.
    for (const ShortcutSpec &spec : config.shortcuts) {
        if (spec.title.empty() || spec.target.empty()) {
            return MakeError(path + ":" + std::to_string(spec.line) +
                             ": a shortcut needs a title and a target");
        }
    }
    return config;
}

}  // namespace bootnest::setup
