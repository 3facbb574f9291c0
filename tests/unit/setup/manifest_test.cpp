// manifest_test.cpp -- the payload manifest: reading, writing, refusals.
#include <gtest/gtest.h>

#include "setup/manifest.h"

namespace bootnest::setup {
namespace {

// A well-formed 40-character hex digest, reused wherever a record needs one.
const char kDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

std::string Text(const std::string &body) { return std::string(kManifestHeader) + "\n" + body; }

// Formatting the parsed result must reproduce the original text. TotalBytes counts copies at the
// size of their source: 4 + 6 + 0 for the files plus 4 + 4 for two copies of bin/tool gives 18.
TEST(Manifest, RoundTrip) {
    Manifest manifest;
    manifest.blocks = {{"0000", 10}, {"0001", 0}};
    manifest.dirs = {{0755, "bin"}, {0700, "empty dir"}};
    // Times where the builder knew them, before 1970 too; none on one file.
    manifest.files = {{0, 0, 4, 0755, kDigest, "bin/tool", 1700000000},
                      {0, 4, 6, 0644, kDigest, "doc/\xc3\xa9t\xc3\xa9 notes.txt", -86400},
                      {1, 0, 0, 0600, kDigest, "zero"}};
    manifest.links = {{"tool", "bin/alias"}, {"../doc", "bin/docs"}};
    manifest.copies = {{0700, kDigest, 0, "bin/tool again", 1600000000}, {0600, kDigest, 0, "untimed"}};
    Result<Manifest> back = ParseManifest(FormatManifest(manifest));
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(FormatManifest(*back), FormatManifest(manifest));
    EXPECT_EQ(back->files[1].path, manifest.files[1].path);
    EXPECT_EQ(back->dirs[1].mode, 0700u);
    EXPECT_EQ(back->copies[0].from, 0u);
    EXPECT_EQ(back->TotalBytes(), 18u);
    EXPECT_EQ(back->files[0].mtime, 1700000000);
    EXPECT_EQ(back->files[1].mtime, -86400);
    EXPECT_EQ(back->files[2].mtime, kNoTime);
    EXPECT_EQ(back->copies[0].mtime, 1600000000);
    EXPECT_EQ(back->copies[1].mtime, kNoTime);
}

// Records with and without a time read side by side: payloads written
// before times were carried still install.
TEST(Manifest, TimeIsOptional) {
    const std::string digest = kDigest;
    // A file line with one more field has its time just before the digest, and the same holds for
    // copy lines. A copy names its source by path: "b" resolves to file index 1.
    Result<Manifest> parsed = ParseManifest(
        Text("block\t0000\t10\nfile\t0\t0\t5\t644\t" + digest + "\ta\nfile\t0\t5\t5\t644\t42\t" + digest +
             "\tb\ncopy\t600\t" + digest + "\ta\tc\ncopy\t600\t-7\t" + digest + "\tb\td\n"));
    ASSERT_TRUE(parsed) << parsed.message();
    EXPECT_EQ(parsed->files[0].mtime, kNoTime);
    EXPECT_EQ(parsed->files[1].mtime, 42);
    EXPECT_EQ(parsed->files[1].path, "b");
    EXPECT_EQ(parsed->copies[0].mtime, kNoTime);
    EXPECT_EQ(parsed->copies[1].mtime, -7);
    EXPECT_EQ(parsed->copies[1].from, 1u);
}

// Among the cases: block sizes must lie between 0 and 2^31 - 1. The modes 98 and 17777 are both
// refused. A signed "+1" time, the lowest int64 value, and a file line with both a time and an
// extra field are refused too.
TEST(Manifest, Refusals) {
    const std::string file = std::string("\t0644\t") + kDigest + "\t";
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"nonsense\n", "manifest line 1: not a payload manifest"},
        {"", "manifest line 1: not a payload manifest"},
        {Text("block\t0000\t10\nfile\t1\t0\t1" + file + "a\n"), "manifest line 3: bad block index"},
        {Text("block\t0000\t10\nfile\t0\t8\t3" + file + "a\n"), "manifest line 3: file runs past the end of its blocks"},
        {Text("block\t0000\t10\nfile\t0\t0\t5" + file + "a\nfile\t0\t4\t1" + file + "b\n"),
         "manifest line 4: file overlaps the one before it"},
        {Text("block\t0000\t10\nfile\t0\t0\t5" + file + "../etc/passwd\n"),
         "manifest line 3: bad path \"../etc/passwd\": has a . or .. component"},
        {Text("dir\t755\t/abs\n"), "manifest line 2: bad path \"/abs\": absolute"},
        {Text("dir\t755\tc:x\n"), "manifest line 2: bad path \"c:x\": has a drive"},
        {Text("dir\t755\ta//b\n"), "manifest line 2: bad path \"a//b\": has an empty component"},
        {Text("dir\t755\ta\\b\n"), "manifest line 2: bad path \"a\\b\": holds a backslash"},
        {Text("dir\t755\ta\ndir\t700\ta\n"), "manifest line 3: \"a\" given twice"},
        {Text("dir\t98\ta\n"), "manifest line 2: bad mode"},
        {Text("dir\t17777\ta\n"), "manifest line 2: bad mode"},
        {Text("block\t0000\t-1\n"), "manifest line 2: bad block size"},
        {Text("block\t0000\t2147483648\n"), "manifest line 2: bad block size"},
        {Text("block\t0000\t10\nfile\t0\t0\t5\t0644\tABC\ta\n"), "manifest line 3: bad SHA-1 digest"},
        {Text("link\t../../x\ta/l\n"),
         "manifest line 2: bad link target \"../../x\" of \"a/l\": leads out of the installation folder"},
        {Text("link\t/etc\tl\n"), "manifest line 2: bad link target \"/etc\" of \"l\": absolute"},
        {Text("file\t0\n"), "manifest line 2: unknown record \"file\" or wrong number of fields"},
        {Text("block\t0000\t10\nfile\t0\t0\t5\t0644\t12x\t" + std::string(kDigest) + "\ta\n"),
         "manifest line 3: bad modification time"},
        {Text("block\t0000\t10\nfile\t0\t0\t5\t0644\t-9223372036854775808\t" + std::string(kDigest) + "\ta\n"),
         "manifest line 3: bad modification time"},
        {Text("block\t0000\t10\nfile\t0\t0\t5" + file + "a\ncopy\t644\t+1\t" + std::string(kDigest) + "\ta\tb\n"),
         "manifest line 4: bad modification time"},
        {Text("block\t0000\t10\nfile\t0\t0\t5\t0644\t1\t2\t" + std::string(kDigest) + "\ta\n"),
         "manifest line 3: unknown record \"file\" or wrong number of fields"},
        {Text("copy\t644\t" + std::string(kDigest) + "\tnone\tb\n"),
         "manifest line 2: copy of \"none\", which no file line names"},
        {Text("block\t0000\t10\nfile\t0\t0\t5" + file + "a\ncopy\t644\t" + std::string(40, 'a') + "\ta\tb\n"),
         "manifest line 4: copy with another digest than its file"},
    };
    for (const Case &c : cases) {
        Result<Manifest> parsed = ParseManifest(c.text);
        // Each case must fail, and its message must match exactly.
        EXPECT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.message(), c.message) << c.text;
    }
}

// A file may run on from its block into the following ones, from their
// start, as long as none of them holds another file.
TEST(Manifest, FilesSpanningBlocks) {
    // Block sizes are 10, 2^31 - 1, 2^31 - 1 and 10. big takes the last 6 bytes of block 0, both
    // middle blocks whole, and 4 bytes of block 3, for 4294967304. after fills bytes 4 to 9 of
    // block 3. The header and four block lines put the first body line at 6.
    const std::string digest = kDigest;
    auto file = [&](const char *block, const char *offset, const char *size, const char *path) {
        return std::string("file\t") + block + "\t" + offset + "\t" + size + "\t644\t" + digest + "\t" + path + "\n";
    };
    const std::string blocks = "block\t0\t10\nblock\t1\t2147483647\nblock\t2\t2147483647\nblock\t3\t10\n";
    // 6 + 2 * (2^31 - 1) + 4 bytes: a file above 4 GiB, then one after it.
    Result<Manifest> parsed = ParseManifest(Text(blocks + file("0", "4", "4294967304", "big") + file("3", "4", "6", "after")));
    ASSERT_TRUE(parsed) << parsed.message();
    EXPECT_EQ(parsed->files[0].size, 4294967304u);
    EXPECT_EQ(parsed->TotalBytes(), 4294967310u);
    EXPECT_EQ(FormatManifest(*parsed), Text(blocks + file("0", "4", "4294967304", "big") + file("3", "4", "6", "after")));
    struct Case {
        std::string body;
        const char *message;
    } cases[] = {
        {file("0", "4", "4294967311", "big"), "manifest line 6: file runs past the end of its blocks"},
        {file("0", "4", "4294967304", "big") + file("3", "3", "1", "inside"),
         "manifest line 7: file overlaps the one before it"},
        {file("2", "0", "1", "first") + file("0", "4", "4294967304", "big"),
         "manifest line 7: file runs into a block that holds another"},
    };
    for (const Case &c : cases) {
        Result<Manifest> refused = ParseManifest(Text(blocks + c.body));
        EXPECT_FALSE(refused) << c.body;
        EXPECT_EQ(refused.message(), c.message) << c.body;
    }
}

TEST(Manifest, LinkTargetsInside) {
    // Targets resolve from the link's folder: "../b" from a/l lands at the top level, and
    // "./x/../y" stays inside. ".." from a top-level link leaves, and so does "x/../../y", which
    // goes down one level and up two.
    EXPECT_TRUE(CheckLinkTarget("../b", "a/l"));
    EXPECT_TRUE(CheckLinkTarget("./x/../y", "l"));
    EXPECT_FALSE(CheckLinkTarget("..", "l"));
    EXPECT_FALSE(CheckLinkTarget("x/../../y", "l"));
}

}  // namespace
}  // namespace bootnest::setup
