#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "io/zip/zip_test_support.h"

namespace qu::test {
namespace {

class ZipDriverTest : public ZipTest {};

TEST_F(ZipDriverTest, WritingTwiceKeepsBothEntriesAndTheLaterWins) {
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x.json"), "first"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x.json"), "second"));
    EXPECT_EQ(readEntry(zipPath("a.zip", "x.json")), "second");
    EXPECT_EQ(list(zipPath("a.zip", "")), std::vector<std::string>{zipPath("a.zip", "x.json")});
}

TEST_F(ZipDriverTest, PythonReadsBothEntriesAndTheLaterWins) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x.json"), "first"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x.json"), "second"));
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/a.zip')\n"
                     "print(z.namelist(), z.testzip(), z.read('x.json'))\n"),
              "['x.json', 'x.json'] None b'second'\n");
}

TEST_F(ZipDriverTest, PathsWithoutAnEntryOrABang) {
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "dir/f"), "f"));
    EXPECT_EQ(readEntry("zip://" + root + "/a.zip"), "<fail>");
    EXPECT_EQ(readEntry(zipPath("a.zip", "")), "<fail>");
    EXPECT_TRUE(FileSystem_exists(engine, fs, path(zipPath("a.zip", ""))));
    EXPECT_TRUE(FileSystem_exists(engine, fs, path(zipPath("a.zip", "dir/f"))));
    EXPECT_FALSE(FileSystem_exists(engine, fs, path(zipPath("a.zip", "dir/g"))));
    EXPECT_FALSE(FileSystem_exists(engine, fs, path(zipPath("missing.zip", ""))));
    EXPECT_EQ(Error_current(engine), 0u);
    EXPECT_EQ(list(zipPath("a.zip", "")), std::vector<std::string>{zipPath("a.zip", "dir/f")});
    EXPECT_FALSE(FileSystem_isDirectory(engine, fs, path(zipPath("a.zip", "dir/f"))));
}

TEST_F(ZipDriverTest, OpeningForReadAndWriteIsRefused) {
    EXPECT_EQ(FileSystem_open(engine, fs, path(zipPath("a.zip", "x")), QU_OPEN_READ | QU_OPEN_WRITE), nullptr);
    EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_ARGUMENT);
}

// Mend: "start empty" is for the entry, not for the archive file.
TEST_F(ZipDriverTest, TruncatingAnEntryKeepsTheOtherEntries) {
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "one"), "1"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "two"), "2"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "three"), "3", QU_OPEN_WRITE | QU_OPEN_TRUNCATE));
    EXPECT_EQ(readEntry(zipPath("a.zip", "one")), "1");
    EXPECT_EQ(readEntry(zipPath("a.zip", "two")), "2");
    EXPECT_EQ(readEntry(zipPath("a.zip", "three")), "3");
}

TEST_F(ZipDriverTest, RenameAndRemoveRewriteTheArchive) {
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x"), "old x"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "x"), "new x"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "keep"), "kept"));
    // the target's archive part is not used: the entry stays in a.zip
    ASSERT_TRUE(FileSystem_rename(engine, fs, path(zipPath("a.zip", "x")), path(zipPath("b.zip", "y"))));
    EXPECT_EQ(readEntry(zipPath("a.zip", "y")), "new x");
    // no older entry of the renamed name comes back
    EXPECT_EQ(readEntry(zipPath("a.zip", "x")), "<fail>");
    EXPECT_EQ(readEntry(zipPath("a.zip", "keep")), "kept");
    ASSERT_TRUE(FileSystem_remove(engine, fs, path(zipPath("a.zip", "keep"))));
    EXPECT_EQ(list(zipPath("a.zip", "")), std::vector<std::string>{zipPath("a.zip", "y")});
    // removing what is no entry leaves the archive as it is
    EXPECT_FALSE(FileSystem_remove(engine, fs, path(zipPath("a.zip", "nothing"))));
    EXPECT_EQ(Error_current(engine), QU_ERR_IO_FAILURE);
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_EQ(readEntry(zipPath("a.zip", "y")), "new x");
    EXPECT_EQ(slurp("a.zip~"), "<missing>");
}

// Mend: a failing write of the directory is the close's failure.
TEST_F(ZipDriverTest, CloseReportsAFailedDirectoryWrite) {
    mountMemory();
    ASSERT_TRUE(writeEntry("zip://mem://full.zip!/x", "abc"));
    size_t whole = memory.files["full.zip"].size();
    memory.files.erase("full.zip");
    // everything but the last bytes of the end record fit
    memory.writeBudget = int64_t(whole) - 4;
    CallbackStream* s = FileSystem_open(engine, fs, path("zip://mem://full.zip!/x"), QU_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CallbackStream_write(engine, &s->base, "abc", 3), 3u);
    EXPECT_FALSE(CallbackStream_close(engine, s));
    TypeRegistry_destroyObject(engine, s);
}

// Mend: names that climb out of the archive are never listed, opened or
// written.
TEST_F(ZipDriverTest, EntryNamesStayInsideTheArchive) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    ASSERT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/evil.zip','w')\n"
                     "for n in ['../up','/abs','a/../../b','C:/drive','fine']:\n"
                     "  i=zipfile.ZipInfo('x'); i.filename=n; z.writestr(i,b'data')\n"
                     "z.close()\n"),
              "");
    EXPECT_EQ(list(zipPath("evil.zip", "")), std::vector<std::string>{zipPath("evil.zip", "fine")});
    EXPECT_EQ(readEntry(zipPath("evil.zip", "../up")), "<fail>");
    EXPECT_EQ(readEntry(zipPath("evil.zip", "a/../../b")), "<fail>");
    EXPECT_FALSE(writeEntry(zipPath("a.zip", "../x"), "x"));
    EXPECT_FALSE(writeEntry(zipPath("a.zip", "a\\..\\..\\x"), "x"));
}

// An entry whose bytes do not match its CRC, or whose deflate stream is
// damaged, fails the read with a code the caller can ask for.
TEST_F(ZipDriverTest, AFailedEntryReadRecordsAnIoFailure) {
    struct Case {
        const char* name;
        bool damageData;  // else the stored CRC
    } cases[] = {{"crc.zip", false}, {"inflate.zip", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(writeEntry(zipPath(c.name, "x"), std::string(600, 'q')));
        std::string bytes = slurp(c.name);
        ASSERT_GT(bytes.size(), 34u);
        if (c.damageData) {
            // the first deflate block gets the reserved block type
            size_t data = 30 + uint8_t(bytes[26]) + 256 * uint8_t(bytes[27]) + uint8_t(bytes[28]) +
                          256 * uint8_t(bytes[29]);
            bytes[data] = char(0x07);
        } else {
            // every copy of the CRC, the local header's and the directory's
            std::string crc = bytes.substr(14, 4), wrong = crc;
            wrong[0] = char(wrong[0] ^ 0x5A);
            for (size_t at = bytes.find(crc); at != std::string::npos; at = bytes.find(crc, at + 4))
                bytes.replace(at, 4, wrong);
        }
        put(c.name, bytes);
        CallbackStream* s = FileSystem_open(engine, fs, path(zipPath(c.name, "x")), QU_OPEN_READ);
        ASSERT_NE(s, nullptr) << c.name;
        clearError();
        char b[1024];
        uint64_t got = 0;
        while (got != ~uint64_t(0) && (got = CallbackStream_read(engine, &s->base, b, sizeof b)) != 0) {
        }
        EXPECT_EQ(got, ~uint64_t(0)) << c.name;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << c.name;
        TypeRegistry_destroyObject(engine, s);
    }
}

// A listing of a folder inside an archive names each entry by a path that
// opens it, with or without the folder's closing slash.
TEST_F(ZipDriverTest, ListedPathsOfAFolderNameTheirEntries) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"dir/stored.txt", "s"}, {"dir/sub/deep.txt", "d"}, {"dirx/other", "o"}, {"top", "t"}};
    for (const auto& [name, content] : entries) ASSERT_TRUE(writeEntry(zipPath("a.zip", name), content));
    const std::vector<std::string> expected = {zipPath("a.zip", "dir/stored.txt"), zipPath("a.zip", "dir/sub/deep.txt")};
    for (const char* folder : {"dir", "dir/", "/dir"}) {
        std::vector<std::string> listed = list(zipPath("a.zip", folder));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected) << folder;
        for (const std::string& entry : listed) {
            EXPECT_TRUE(FileSystem_exists(engine, fs, path(entry))) << entry;
            EXPECT_NE(readEntry(entry), "<fail>") << entry;
        }
    }
}

}  // namespace
}  // namespace qu::test
