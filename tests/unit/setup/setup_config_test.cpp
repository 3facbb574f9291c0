// setup_config_test.cpp -- setup.conf: what it gives, and errors by line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "setup/installer_writer.h"
#include "setup/setup_config.h"

namespace bootnest::setup {
namespace {

TEST(SetupConfig, Settings) {
    // The third argument of 1 overwrites any existing value, so the ${BOOTNEST_TEST_DIR} reference
    // in [files] always expands to /opt/things; the third file's source is checked against that.
    setenv("BOOTNEST_TEST_DIR", "/opt/things", 1);
    Result<SetupConfig> config = ParseSetupConfig("dir/setup.conf",
        "# comment\n"
        "[product]\n"
        "name = My App 2\n"
        "version = 1.0\n"
        "\n"
        "[folders]\n"
        "linux-user = {home}/apps/{id}\n"
        "[files]\n"
        "app\n"
        "docs/*.txt -> doc/ mode=600\n"
        "${BOOTNEST_TEST_DIR}/tool -> bin exec name=tool2\n"
        "[shortcut My App]\n"
        "target = bin/app\n"
        "where = desktop\n");
    ASSERT_TRUE(config) << config.message();
    // baseDir is the directory part of the path passed in, here "dir" from "dir/setup.conf".
    EXPECT_EQ(config->baseDir, "dir");
    // The text sets no id, so it is derived from the name: "My App 2" becomes lower case with
    // spaces turned to hyphens, "my-app-2".
    EXPECT_EQ(config->Get("id"), "my-app-2");
    EXPECT_EQ(config->folders.at("linux-user"), "{home}/apps/{id}");
    ASSERT_EQ(config->files.size(), 3u);
    EXPECT_EQ(config->files[1].source, "docs/*.txt");
    // The trailing slash of "doc/" is dropped from the destination.
    EXPECT_EQ(config->files[1].dest, "doc");
    // mode=600 is read as octal, giving 0600.
    EXPECT_EQ(config->files[1].mode, 0600);
    EXPECT_EQ(config->files[2].source, "/opt/things/tool");
    EXPECT_EQ(config->files[2].rename, "tool2");
    // This entry gives no mode, and the exec word yields 0755.
    EXPECT_EQ(config->files[2].mode, 0755);
    // Lines count from 1 and include the comment line, so this entry, the eleventh line of the
    // text, reports 11.
    EXPECT_EQ(config->files[2].line, 11);
    ASSERT_EQ(config->shortcuts.size(), 1u);
    EXPECT_EQ(config->shortcuts[0].title, "My App");
    // where = desktop names only the desktop, so menu stays false.
    EXPECT_FALSE(config->shortcuts[0].menu);
    EXPECT_TRUE(config->shortcuts[0].desktop);
}

TEST(SetupConfig, ErrorsNameTheLine) {
    const std::string head = "[product]\nname = X\nversion = 1\n";
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"name = X\n", "s.conf:1: a setting before the first section"},
        {"[nonsense]\n", "s.conf:1: unknown section [nonsense]"},
        {"[product\n", "s.conf:1: a section header ends with \"]\""},
        {head + "colour = red\n", "s.conf:4: unknown setting \"colour\" in [product]"},
        {head + "[files]\napp mode=8\n", "s.conf:5: bad mode \"8\""},
        {head + "[files]\n-> bin\n", "s.conf:5: no source before \"->\""},
        {head + "[files]\n${BOOTNEST_NOT_SET_ANYWHERE}/x\n",
         "s.conf:5: environment variable BOOTNEST_NOT_SET_ANYWHERE is not set"},
        {head + "[files]\na\n[shortcut S]\nwhere = menu taskbar\n",
         "s.conf:7: where: \"taskbar\" is neither menu nor desktop"},
        {head + "[files]\na\n[shortcut S]\n", "s.conf:6: a shortcut needs a title and a target"},
        {head, "s.conf: [files] names no file"},
        {"[product]\nname = X\n[files]\na\n", "s.conf: [product] has no version"},
        {"[product]\nname = X\nid = a/b\nversion = 1\n[files]\na\n",
         "s.conf:3: id \"a/b\" may hold only letters, digits, \".\", \"_\" and \"-\""},
    };
    for (const Case &c : cases) {
        Result<SetupConfig> config = ParseSetupConfig("s.conf", c.text);
        // Every case must fail; an error tied to a line reads "s.conf:N:", while whole-file
        // checks, such as a missing version or no files, give only "s.conf:".
        EXPECT_FALSE(config) << c.text;
        EXPECT_EQ(config.message(), c.message) << c.text;
    }
}

TEST(SetupConfig, TclListElements) {
    // The empty string becomes "{}" and a word with no special character stays bare; every special
    // character, space included, gets a backslash before it, and a newline becomes backslash-n.
    EXPECT_EQ(TclListElement(""), "{}");
    EXPECT_EQ(TclListElement("plain"), "plain");
    EXPECT_EQ(TclListElement("a b{c}[d]$e\"f\\g;h\ni"), "a\\ b\\{c\\}\\[d\\]\\$e\\\"f\\\\g\\;h\\ni");
}

}  // namespace
}  // namespace bootnest::setup
