// The file system over real temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/object/object.h"
#include "io/io_test_support.h"

namespace qu::test {
namespace {

// Runs the engine's file system on real directory trees below the fixture's root and checks the
// outcome by other means: POSIX calls, Python and the files' contents. Tests build a tree with
// mkdir, symlink and put, act on it through the FileSystem and CallbackStream functions, then
// compare. Here a listing is gathered into strings through the callback's user pointer; each
// path's text is copied before its buffer is freed, as the text may lie in that buffer. The output
// of run is the counterpart to such a listing. Streams and mappings belong to the test that opened
// them and are destroyed there.
std::vector<std::string> collect(EngineCore* engine, FileSystem* fs, Path* dir, ListOptions options) {
    std::vector<std::string> out;
    FileSystem_list(
        engine, fs, dir, &options,
        [](EngineCore* e, Path* entry, void* user) {
            ByteBuffer b{};
            const char* t = Path_utf8(e, entry, &b);
            static_cast<std::vector<std::string>*>(user)->push_back(t ? t : "");
            CoreServices_free(e, b.bytes);
            return true;
        },
        &out);
    return out;
}

// Returns what the command printed to its standard output, or "" if it could not be started. The
// exit status is dropped, so a failing command shows up as a mismatch in the caller's comparison.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
    return out;
}

class NativeFilesTest : public FileSystemTest {
protected:
    // An ASSERT that fails in here leaves only this helper; the test body that called it goes on.
    void makeTree() {
        ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "/d/e").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "/.hid").c_str(), 0777), 0);
        put("a.txt", "alpha");
        put("d/b.bin", std::string(100000, 'b'));
        put("d/e/c", "");
        put(".hid/x", "x");
        // The link leads to a directory inside the tree, so a walk that followed it would report
        // the contents of "d" a second time below "link".
        ASSERT_EQ(symlink((root + "/d").c_str(), (root + "/link").c_str()), 0);
    }
};

TEST_F(NativeFilesTest, ListingMatchesPythonWalk) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    makeTree();
    // With 1 in the fourth field ".hid" and ".hid/x" are listed, as os.walk lists them. The next
    // test passes 0 there and does not get them.
    ListOptions all{0, 0xFFFFFFFFu, 0xFF, 1, 0, 0, 0};
    std::vector<std::string> ours = collect(engine, fs, path(root), all);
    std::sort(ours.begin(), ours.end());
    // The line breaks reach Python as real ones within the shell's double quotes, which makes this
    // a program of several lines. The root follows in single quotes as sys.argv[1], so it must not
    // contain a single quote.
    std::string script = std::string(QU_PYTHON_PROGRAM) +
                         " -c \"import os,sys\nr=sys.argv[1]\nfor d,ds,fs in os.walk(r):\n"
                         " for n in ds+fs: print(os.path.join(d,n))\" '" + root + "'";
    std::string listed = run(script);
    std::vector<std::string> theirs;
    // Cuts the output at each line break: "a\nb\n" gives "a", moves start to 2, then gives "b".
    // Text after the last break would be ignored, but print ends each name with one.
    size_t start = 0;
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] == '\n') {
            theirs.push_back(listed.substr(start, i - start));
            start = i + 1;
        }
    // Both lists are sorted because the two walks need not visit entries in the same order.
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);  // os.walk does not follow links either

    // types as os.lstat sees them, and the sizes of the files as the
    // library's streams read them
    for (const char* name : {"a.txt", "d/b.bin", "d", "link"}) {
        // Prints the size, or "-" for anything but a regular file, then 1 for a directory: "5 0"
        // for a.txt, "- 1" for d and "- 0" for link, since lstat looks at the link itself.
        std::string expected = run(std::string(QU_PYTHON_PROGRAM) +
                                   " -c \"import os,sys,stat\ns=os.lstat(sys.argv[1])\nprint(s.st_size "
                                   "if stat.S_ISREG(s.st_mode) else '-', int(stat.S_ISDIR(s.st_mode)))\" '" +
                                   root + "/" + name + "'");
        // Must be false for "link" although its target is a directory, or the comparison with
        // lstat fails.
        bool dir = FileSystem_isDirectory(engine, fs, at(name));
        std::string size = "-";
        // Directories and the link are not opened; s is null for them and size stays "-".
        if (CallbackStream* s = dir || std::string(name) == "link" ? nullptr
                                                                    : FileSystem_open(engine, fs, at(name), QU_OPEN_READ)) {
            // Going 0 bytes back from the end puts the position at the end, so tell gives the
            // size, 5 for a.txt.
            if (CallbackStream_seek(engine, &s->base, 0, kSeekBackFromEnd))
                size = std::to_string(CallbackStream_tell(engine, &s->base));
            TypeRegistry_destroyObject(engine, s);
        }
        EXPECT_EQ(expected, size + " " + (dir ? "1" : "0") + "\n") << name;
    }
}

TEST_F(NativeFilesTest, ListOptionsFilterDepthTypeAndHiddenness) {
    makeTree();
    // Entries directly in the root have depth 1, so "d" and "link" are too shallow and "d/e/c" at
    // depth 3 is too deep.
    ListOptions onlySecond{2, 2, 0xFF, 0, 0, 0, 0};
    std::vector<std::string> second = collect(engine, fs, path(root), onlySecond);
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<std::string>{root + "/d/b.bin", root + "/d/e"}));
    // The type mask 1 leaves regular files only. ".hid/x" is missing from the result because the
    // hidden directory above it is not entered.
    ListOptions filesOnly{0, 0xFFFFFFFFu, 1, 0, 0, 0, 0};
    std::vector<std::string> files = collect(engine, fs, path(root), filesOnly);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root + "/a.txt", root + "/d/b.bin", root + "/d/e/c"}));
    ListOptions linksOnly{0, 0xFFFFFFFFu, 4, 0, 0, 0, 0};
    EXPECT_EQ(collect(engine, fs, path(root), linksOnly), (std::vector<std::string>{root + "/link"}));
    ListOptions childrenFirst{0, 0xFFFFFFFFu, 3, 0, 0, 1, 0};
    std::vector<std::string> order = collect(engine, fs, path(root + "/d"), childrenFirst);
    // A name that is not in the list gets order.size(), so a missing "d/e/c" fails the comparison
    // below.
    auto position = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_LT(position(root + "/d/e/c"), position(root + "/d/e"));
    // A null directory asks for the file system's roots, which on POSIX is "/" alone. The greatest
    // depth of 1 keeps the walk from going on into it.
    ListOptions rootsOnly{0, 1, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(collect(engine, fs, nullptr, rootsOnly), (std::vector<std::string>{"/"}));
}

TEST_F(NativeFilesTest, OpenReadWriteAndTheOpenRules) {
    // The value 4 has neither of the two access bits. It is refused as an argument even though the
    // file does not exist either, so the flags are checked first.
    EXPECT_EQ(FileSystem_open(engine, fs, at("x"), 4), nullptr);
    const char* message = nullptr;
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "invalid open flags");
    // Cleared so that the next lastError can only report the next call.
    clearError();
    EXPECT_EQ(FileSystem_open(engine, fs, at("missing"), QU_OPEN_READ), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);
    clearError();
    // flags 3 on a missing file makes it
    CallbackStream* s = FileSystem_open(engine, fs, at("new"), 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CallbackStream_write(engine, &s->base, "hello", 5), 5u);
    // An origin of 0 counts from the start. From position 1 only "ello" is left, so the request
    // for 8 bytes gives 4 and tell then answers 5.
    EXPECT_TRUE(CallbackStream_seek(engine, &s->base, 1, 0));
    // Zero-filled, so that the four bytes read end in a null for the string comparison.
    char b[8] = {};
    EXPECT_EQ(CallbackStream_read(engine, &s->base, b, 8), 4u);
    EXPECT_STREQ(b, "ello");
    EXPECT_EQ(CallbackStream_tell(engine, &s->base), 5);
    uint32_t mode = 0;
    EXPECT_TRUE(Object_getProperty(engine, s, kCallbackStreamModeProperty, &mode, 4));
    EXPECT_EQ(mode, 3u);
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(slurp("new"), "hello");
    // a directory does not open, for reading or for a map
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0777), 0);
    EXPECT_EQ(FileSystem_open(engine, fs, at("dir"), QU_OPEN_READ), nullptr);
    EXPECT_EQ(FileSystem_map(engine, fs, at("dir"), QU_OPEN_READ), nullptr);
    clearError();
    // a FIFO opens without blocking
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0666), 0);
    // Nobody has the FIFO open for writing, so an ordinary blocking open for reading would wait
    // here for ever.
    CallbackStream* fifo = FileSystem_open(engine, fs, at("fifo"), QU_OPEN_READ);
    ASSERT_NE(fifo, nullptr);
    TypeRegistry_destroyObject(engine, fifo);
}

TEST_F(NativeFilesTest, TruncatingWritesReplaceTheFileKeepingModeAndLinks) {
    put("t", "old contents");
    ASSERT_EQ(chmod((root + "/t").c_str(), 0640), 0);
    ASSERT_EQ(symlink((root + "/t").c_str(), (root + "/tl").c_str()), 0);
    // Opened through the link, so the write has to reach the link's target.
    CallbackStream* s = FileSystem_open(engine, fs, at("tl"), QU_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CallbackStream_write(engine, &s->base, "new", 3), 3u);
    EXPECT_EQ(slurp("t"), "old contents");  // untouched until the close
    // The close is the step that puts the new contents in place, so its result must be checked: a
    // failure here would mean the file was not replaced.
    EXPECT_TRUE(CallbackStream_close(engine, s));
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(slurp("t"), "new");
    struct stat st;
    // lstat looks at the link itself. Had the new file been put at the path given to open, "tl"
    // would now be a regular file.
    ASSERT_EQ(lstat((root + "/tl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((root + "/t").c_str(), &st), 0);
    // The replaced file has to take over the permissions of the old one, here 0640 rather than a
    // default.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // nothing is left beside it
    ListOptions all{0, 1, 0xFF, 1, 0, 0, 0};
    // Two entries, "t" and "tl". Hidden names are listed too, so a leftover temporary file would
    // make it three.
    EXPECT_EQ(collect(engine, fs, path(root), all).size(), 2u);
}

// The truncate bit starts an empty file only together with write access: a
// read, with or without it, reads the file and leaves it as it was.
TEST_F(NativeFilesTest, OpensWithoutTruncatingWriteAccessKeepTheFile) {
    struct Case {
        uint32_t flags;
        const char* reads;  // what a read of the open stream gives, or null: no read
        const char* after;
    } cases[] = {
        {QU_OPEN_READ, "kept", "kept"},
        {QU_OPEN_READ | QU_OPEN_TRUNCATE, "kept", "kept"},
        {QU_OPEN_READ | QU_OPEN_WRITE, "kept", "kept"},
        {QU_OPEN_READ | QU_OPEN_WRITE | QU_OPEN_TRUNCATE, "", ""},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because the last one empties the file and each must start
        // from "kept".
        put("keep", "kept");
        CallbackStream* s = FileSystem_open(engine, fs, at("keep"), c.flags);
        ASSERT_NE(s, nullptr) << c.flags;
        char b[8] = {};
        EXPECT_EQ(CallbackStream_read(engine, &s->base, b, sizeof b), strlen(c.reads)) << c.flags;
        EXPECT_STREQ(b, c.reads) << c.flags;
        EXPECT_TRUE(CallbackStream_close(engine, s)) << c.flags;
        TypeRegistry_destroyObject(engine, s);
        EXPECT_EQ(slurp("keep"), c.after) << c.flags;
    }
}

TEST_F(NativeFilesTest, AMappingSurvivesAStoreToItsPathInAChild) {
    // Two pages of 4096 bytes. If the store shortened this file in place to 5 bytes, the second
    // page would lie past its end and touching it would raise SIGBUS.
    put("res", std::string(8192, 'r'));
    MappedFile* m = FileSystem_map(engine, fs, at("res"), QU_OPEN_READ);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->view.size, 8192u);
    // The store and the risky read happen in a child, so that a signal kills the child and not the
    // test program.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // store a shorter file to the same path, then read the mapping again
        CallbackStream* s = FileSystem_open(engine, fs, at("res"), QU_OPEN_WRITE);
        // Exit code 2 means the store failed and 3 that the mapping changed. _exit skips the exit
        // handlers and stream buffers inherited from the parent.
        if (!s || CallbackStream_write(engine, &s->base, "short", 5) != 5 || !CallbackStream_close(engine, s)) _exit(2);
        // Volatile forces a real load from memory; the last byte, 8191, is on the second page.
        volatile const char* data = static_cast<const char*>(m->view.data);
        char last = data[8191];
        _exit(last == 'r' ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's mapping still shows the old contents while the path already leads to the new
    // ones.
    EXPECT_EQ(static_cast<const char*>(m->view.data)[0], 'r');
    EXPECT_EQ(slurp("res"), "short");
    TypeRegistry_destroyObject(engine, m);
}

TEST_F(NativeFilesTest, MapRules) {
    // A map without any access bit is refused before the path matters, like the open with bad
    // flags.
    EXPECT_EQ(FileSystem_map(engine, fs, at("x"), 0), nullptr);
    const char* message = nullptr;
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "invalid map flags");
    clearError();
    // a missing file fails and is left behind empty
    EXPECT_EQ(FileSystem_map(engine, fs, at("none"), QU_OPEN_READ), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    clearError();
    // The empty string is the content of an existing file; for an absent one slurp gives
    // "<missing>".
    EXPECT_EQ(slurp("none"), "");
    put("w", "abc");
    MappedFile* m = FileSystem_map(engine, fs, at("w"), 3);
    ASSERT_NE(m, nullptr);
    // The change is made in memory only. Destroying the mapping must leave it in the file, which
    // then reads "Xbc".
    static_cast<char*>(m->view.data)[0] = 'X';
    TypeRegistry_destroyObject(engine, m);
    EXPECT_EQ(slurp("w"), "Xbc");
}

TEST_F(NativeFilesTest, SparseFilesAtFourGibibytes) {
    // The last byte has the offset 4294967296, exactly 2^32. Cut to 32 bits that becomes 0, where
    // the hole reads as zero instead of 'z'.
    const uint64_t size = (uint64_t(1) << 32) + 1;
    int fd = open((root + "/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A file system that refuses such a size skips the test rather than failing it.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    ASSERT_EQ(pwrite(fd, "z", 1, static_cast<off_t>(size - 1)), 1);
    close(fd);
    CallbackStream* s = FileSystem_open(engine, fs, at("sparse"), QU_OPEN_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(CallbackStream_seek(engine, &s->base, static_cast<int64_t>(size - 1), 0));
    EXPECT_EQ(CallbackStream_tell(engine, &s->base), static_cast<int64_t>(size - 1));
    char c = 0;
    EXPECT_EQ(CallbackStream_read(engine, &s->base, &c, 1), 1u);
    EXPECT_EQ(c, 'z');
    // At the end of the file a read gives 0, not the all-ones failure value.
    EXPECT_EQ(CallbackStream_read(engine, &s->base, &c, 1), 0u);
    // Counted backwards from the end with a positive number: 1 lands on the last byte.
    EXPECT_TRUE(CallbackStream_seek(engine, &s->base, 1, kSeekBackFromEnd));
    EXPECT_EQ(CallbackStream_tell(engine, &s->base), static_cast<int64_t>(size - 1));
    TypeRegistry_destroyObject(engine, s);
    MappedFile* m = FileSystem_map(engine, fs, at("sparse"), QU_OPEN_READ);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->view.size, size);
    EXPECT_EQ(static_cast<const char*>(m->view.data)[size - 1], 'z');
    TypeRegistry_destroyObject(engine, m);
}

TEST_F(NativeFilesTest, CopyRenameRemove) {
    put("src", std::string(40000, 's'));
    EXPECT_TRUE(FileSystem_copy(engine, fs, at("src"), at("dst")));
    EXPECT_EQ(slurp("dst"), std::string(40000, 's'));
    EXPECT_FALSE(FileSystem_copy(engine, fs, at("nothing"), at("dst2")));
    EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);
    clearError();
    EXPECT_TRUE(FileSystem_rename(engine, fs, at("dst"), at("moved")));
    // The old name must be gone after the rename, which tells it from a copy.
    EXPECT_EQ(slurp("dst"), "<missing>");
    EXPECT_EQ(slurp("moved"), std::string(40000, 's'));
    EXPECT_TRUE(FileSystem_remove(engine, fs, at("moved")));
    EXPECT_FALSE(FileSystem_exists(engine, fs, at("moved")));
    // removing a directory as a file fails
    ASSERT_EQ(mkdir((root + "/dd").c_str(), 0777), 0);
    EXPECT_FALSE(FileSystem_remove(engine, fs, at("dd")));
}

TEST_F(NativeFilesTest, MakeAndRemoveDirectories) {
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0777), 0);
    // With 3 only the missing parents are made: "a/b" exists afterwards and "a/b/c" does not. With
    // 1, below, the whole path is made.
    EXPECT_TRUE(FileSystem_mkdir(engine, fs, at("a/b/c"), 3));
    EXPECT_TRUE(FileSystem_isDirectory(engine, fs, at("a/b")));
    EXPECT_FALSE(FileSystem_exists(engine, fs, at("a/b/c")));
    EXPECT_TRUE(FileSystem_mkdir(engine, fs, at("a/x/y/z"), 1));
    EXPECT_TRUE(FileSystem_isDirectory(engine, fs, at("a/x/y/z")));
    EXPECT_TRUE(FileSystem_mkdir(engine, fs, at("a/x/y/z"), 1));  // existing: success at once
    put("a/x/f", "f");
    // the contents of a linked directory stay when the link goes
    ASSERT_EQ(mkdir((root + "/outside").c_str(), 0777), 0);
    put("outside/keep", "k");
    // Put deep inside the tree that is about to be removed, so the recursive removal meets a link
    // to a directory on its way. It must delete the link and not descend into "outside".
    ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/a/x/y/ln").c_str()), 0);
    // With 0 a directory that has contents is left alone. The refusal shows only in the return
    // value; no error is recorded.
    EXPECT_FALSE(FileSystem_rmdir(engine, fs, at("a/x"), 0));
    EXPECT_EQ(lastError(), 0u);
    EXPECT_TRUE(FileSystem_rmdir(engine, fs, at("a/x"), 1));
    EXPECT_FALSE(FileSystem_exists(engine, fs, at("a/x")));
    EXPECT_EQ(slurp("outside/keep"), "k");
    // "a/b" is empty because the mkdir with 3 stopped before "c", so the plain removal is enough.
    EXPECT_TRUE(FileSystem_rmdir(engine, fs, at("a/b"), 0));  // empty: removed
}

TEST_F(NativeFilesTest, MkdirOfAMissingRootEnds) {
    // "zip://missing.zip!/d" climbs to a directory text that stops changing
    EXPECT_FALSE(FileSystem_mkdir(engine, fs, path("zip://missing.zip!/d"), 1));
    clearError();
    // A directory that cannot be made is not taken over, so the getter still gives null.
    EXPECT_FALSE(FileSystem_setTempDir(engine, fs, path("zip://missing.zip!/d")));
    EXPECT_EQ(FileSystem_getTempDir(engine, fs), nullptr);
    clearError();
    // a missing archive is a missing file; entries are never mapped
    EXPECT_EQ(FileSystem_open(engine, fs, path("zip://" + root + "/a.zip!/e"), QU_OPEN_READ), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);
    clearError();
    // The archive is still missing, yet the answer is not supported rather than not found: mapping
    // an entry is refused before the archive is looked for.
    EXPECT_EQ(FileSystem_map(engine, fs, path("zip://" + root + "/a.zip!/e"), QU_OPEN_READ), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    clearError();
    EXPECT_FALSE(FileSystem_isDirectory(engine, fs, path("zip://" + root + "/a.zip!/e")));
    FileSystem* recording = FileSystem_createRecording(engine, fs, path(root));
    ASSERT_NE(recording, nullptr);
    // Given back by its reference count, unlike the streams and mappings, which are destroyed
    // directly.
    RefCountedObject_release(engine, recording);
    clearError();
    // "tmp" does not exist yet, so setting the directory has to make the parent as well.
    EXPECT_TRUE(FileSystem_setTempDir(engine, fs, at("tmp/inner")));
    ASSERT_NE(FileSystem_getTempDir(engine, fs), nullptr);
    EXPECT_TRUE(FileSystem_isDirectory(engine, fs, at("tmp/inner")));
}

TEST_F(NativeFilesTest, FindInPathList) {
    ASSERT_EQ(mkdir((root + "/one").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((root + "/two").c_str(), 0777), 0);
    put("two/bundle.lang", "");
    // Semicolons separate both the directories and the suffixes. "one" is empty and "two" holds
    // only the .lang file, so a match needs the second directory together with the second suffix.
    Path* dirs = path(root + "/one;" + root + "/two");
    Path* found = FileSystem_findInPathList(engine, fs, dirs, path("bundle"), path(".conf;.lang"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(found), root + "/two/bundle.lang");
    // The path found is a new one that belongs to the caller.
    Path_free(engine, found);
    EXPECT_EQ(FileSystem_findInPathList(engine, fs, dirs, path("none"), path(".conf")), nullptr);
}

TEST_F(NativeFilesTest, BackslashesAreSeparators) {
    put("bs", "b");
    // POSIX allows a backslash in a file name, so without the conversion this would name an entry
    // beside the root instead of "bs" inside it.
    std::string windowsLike = root + "\\bs";
    EXPECT_TRUE(FileSystem_exists(engine, fs, path(windowsLike)));
}

}  // namespace
}  // namespace qu::test
