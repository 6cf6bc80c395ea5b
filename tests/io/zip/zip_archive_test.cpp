/*
 * Tests zip archives from three sides: exchange with Python, zip, unzip and zipinfo, the archive's
 * own calls for finding, reading, seeking and writing entries, and archives with damaged bytes. A
 * second fixture covers the recording file system, which logs copies, renames and removes and
 * carries them out at commit, on plain files or in an archive. Archives live on disk under the
 * test's root or, after mountMemory, in the in-memory driver, whose settings provoke failed moves
 * and sudden exits. Written entries become readable once the archive is finalized and opened
 * again. Helpers clear the engine's error after failures they expect, so later checks see just
 * their own.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "io/recording/recording_file_system.h"
#include "io/zip/zip_test_support.h"

namespace qu::test {
namespace {

// Gives repeatable bytes that vary along the whole length: index 13 gives 91 + 1 = 92, and index
// 37 gives 259 + 2 = 261, which wraps to 5. A Python script below repeats the formula, so both
// must change together.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 13) % 256);
    return s;
}

class ZipArchiveTest : public ZipTest {
protected:
    // A read archive over a file of the file system, or NULL.
    ZipArchive* openArchive(const std::string& name, uint32_t flags = QU_OPEN_READ) {
        CallbackStream* s = FileSystem_open(engine, fs, path(name), flags);
        if (!s) return nullptr;
        ZipArchive* a = ZipArchive_new(engine, s);
        // Failing to open is an expected result for damaged archives, so its error is dropped. A
        // test that needs the code has to call ZipArchive_new itself.
        CoreServices_setError(engine, 0, nullptr);
        return a;
    }
    // Every entry read by index; "<fail>" for an entry that fails.
    std::vector<std::string> readAll(ZipArchive* a) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < ZipArchive_getEntryCount(engine, a); ++i) {
            // Each entry gets a fresh reader, so a failure in one entry cannot affect how the next
            // is read.
            ZipEntryReader* r = ZipArchive_createEntryReader(engine, a);
            const StreamFunctions* f = nullptr;
            std::string content;
            if (!ZipArchive_openEntry(engine, a, i, nullptr, r, &f)) {
                content = "<fail>";
            } else {
                char b[4096];
                for (;;) {
                    uint64_t n = f->read(b, 1, sizeof b, r);
                    // All bits set means failure and 0 means the end. The test for failure comes
                    // first, because that value used as a length would make the append overrun the
                    // buffer.
                    if (n == ~uint64_t(0)) {
                        // Replaces what was read so far, so a partly read entry counts as failed
                        // and never as short content.
                        content = "<fail>";
                        break;
                    }
                    if (n == 0) break;
                    content.append(b, n);
                }
            }
            ZipArchive_destroyEntryReader(engine, a, r);
            out.push_back(content);
        }
        CoreServices_setError(engine, 0, nullptr);
        return out;
    }
    // Gives the entry's compression method, or 0xFFFF when the archive does not open or has no
    // such entry, so a missing entry fails a comparison with a real method.
    uint16_t methodOf(const std::string& archive, const std::string& entry) {
        ZipArchive* a = openArchive(root + "/" + archive);
        if (!a) return 0xFFFF;
        uint32_t i = ZipArchive_findEntry(engine, a, entry.data(), uint32_t(entry.size()));
        ZipEntryInfo info{};
        uint16_t method = i != kZipNoEntry && ZipArchive_getEntryInfo(engine, a, i, &info) ? info.method : 0xFFFF;
        RefCountedObject_release(engine, a);
        return method;
    }
};

// ---- Oracles -----------------------------------------------------------------------

TEST_F(ZipArchiveTest, ReadsWhatPythonWrites) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    // The wrapper W offers write and flush but no seek or tell, so zipfile cannot go back to fill
    // in sizes and puts them in a data descriptor after the entry's data.
    ASSERT_EQ(python("import zipfile,sys\nr=sys.argv[1]\n"
                     "z=zipfile.ZipFile(r+'/py.zip','w')\n"
                     "z.writestr(zipfile.ZipInfo('stored.txt'),b'hello stored'*10)\n"
                     "z.writestr('deflated.txt',b'abc'*10000,compress_type=zipfile.ZIP_DEFLATED)\n"
                     "z.writestr('empty',b'',compress_type=zipfile.ZIP_DEFLATED)\n"
                     "z.close()\n"
                     "class W:\n  def __init__(s,f): s.f=f\n  def write(s,b): return s.f.write(b)\n"
                     "  def flush(s): pass\n"
                     "f=open(r+'/dd.zip','wb')\nz=zipfile.ZipFile(W(f),'w',zipfile.ZIP_DEFLATED)\n"
                     "with z.open('desc.bin','w') as e: e.write(bytes(range(256))*100)\n"
                     "z.close(); f.close()\n"),
              "");
    std::string stored;
    for (int i = 0; i < 10; ++i) stored += "hello stored";
    std::string abc;
    for (int i = 0; i < 10000; ++i) abc += "abc";
    std::string desc;
    for (int k = 0; k < 100; ++k)
        for (int i = 0; i < 256; ++i) desc += char(i);
    EXPECT_EQ(readEntry(zipPath("py.zip", "stored.txt")), stored);
    EXPECT_EQ(readEntry(zipPath("py.zip", "deflated.txt")), abc);
    EXPECT_EQ(readEntry(zipPath("py.zip", "empty")), "");
    EXPECT_EQ(readEntry(zipPath("dd.zip", "desc.bin")), desc);
    // an entry with a data descriptor is copied with its sizes in the header
    ASSERT_TRUE(writeEntry(zipPath("dd.zip", "more"), "more"));
    // Removing the entry just added forces a rewrite of the archive, which copies desc.bin across.
    // The two checks after it read that copy, first with this library and then with Python.
    ASSERT_TRUE(FileSystem_remove(engine, fs, path(zipPath("dd.zip", "more"))));
    EXPECT_EQ(readEntry(zipPath("dd.zip", "desc.bin")), desc);
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/dd.zip')\nprint(z.testzip(),z.namelist())\n"),
              "None ['desc.bin']\n");
}

TEST_F(ZipArchiveTest, PythonAndUnzipReadWhatWeWrite) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    std::string big = pattern(300000);
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "big.bin"), big));
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "dir/small.txt"), "small"));
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "empty"), ""));
    // testzip gives None when the CRCs of all entries match. The three 8s are the deflate method,
    // used even for the small and the empty entry.
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/ours.zip')\n"
                     "b=bytes((i*7+i//13)%256 for i in range(300000))\n"
                     "print(z.testzip(), z.read('big.bin')==b, z.read('dir/small.txt'), z.read('empty'),"
                     " [i.compress_type for i in z.infolist()])\n"),
              "None True b'small' b'' [8, 8, 8]\n");
}

TEST_F(ZipArchiveTest, UnzipAndZipinfoReadWhatWeWrite) {
    QU_SKIP_WITHOUT(QU_UNZIP_PROGRAM, "unzip");
    QU_SKIP_WITHOUT(QU_ZIPINFO_PROGRAM, "zipinfo");
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "big.bin"), pattern(300000)));
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "dir/small.txt"), "small"));
    ASSERT_TRUE(writeEntry(zipPath("ours.zip", "empty"), ""));
    // Starts at a failing value, so the check cannot pass on a status that was never set.
    int status = -1;
    runCommand(std::string(QU_UNZIP_PROGRAM) + " -tq '" + root + "/ours.zip'", &status);
    EXPECT_EQ(status, 0);
    // zipinfo -1 prints bare names in directory order, which here is the order of writing.
    EXPECT_EQ(runCommand(std::string(QU_ZIPINFO_PROGRAM) + " -1 '" + root + "/ours.zip'"),
              "big.bin\ndir/small.txt\nempty\n");
}

TEST_F(ZipArchiveTest, AHundredThousandEntriesFromPython) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    // 100000 entries do not fit the 16-bit count of the classic end record, whose maximum is
    // 65535, so Python adds Zip64 records and the reader has to use them.
    ASSERT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/many.zip','w')\n"
                     "for i in range(100000): z.writestr('e%06d'%i, b'%d'%i)\nz.close()\n"),
              "");
    ZipArchive* a = openArchive(root + "/many.zip");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ZipArchive_getEntryCount(engine, a), 100000u);
    // Names are numbered from zero in writing order, so e099999 must sit at index 99999. The 7 is
    // the name's length.
    EXPECT_EQ(ZipArchive_findEntry(engine, a, "e099999", 7), 99999u);
    RefCountedObject_release(engine, a);
    EXPECT_EQ(readEntry(zipPath("many.zip", "e054321")), "54321");
    EXPECT_EQ(list(zipPath("many.zip", "")).size(), 100000u);
}

TEST_F(ZipArchiveTest, TheMostEntriesWeWriteAreReadByPython) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    ZipArchive* a = openArchive(root + "/wide.zip", QU_OPEN_WRITE);
    ASSERT_NE(a, nullptr);
    ZipEntryWriter* w = ZipArchive_createEntryWriter(engine, a);
    uint32_t written = 0;
    // Adds entries until the archive refuses one. The counter moves on after a complete write and
    // close, so at the break it equals the number of entries stored: a refusal of "n5" would leave
    // 5, for n0 to n4.
    for (;; ++written) {
        const StreamFunctions* f = nullptr;
        std::string name = "n" + std::to_string(written);
        if (!ZipArchive_beginEntry(engine, a, name.c_str(), w, kZipStored, &f)) break;
        ASSERT_EQ(f->write(name.data(), 1, name.size(), w), name.size());
        ASSERT_EQ(f->close(w), 0);
    }
    // The loop must have ended because of the limit and not through some other failure of
    // beginEntry.
    EXPECT_EQ(Error_current(engine), QU_ERR_LIMIT_EXCEEDED);
    CoreServices_setError(engine, 0, nullptr);
    ZipArchive_destroyEntryWriter(engine, a, w);
    // The refused entry must leave the archive fit to finalize, with the earlier entries intact.
    EXPECT_TRUE(ZipArchive_finalize(engine, a));
    RefCountedObject_release(engine, a);
    // Reading n65000 also requires that the limit lies above 65000 entries.
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/wide.zip')\n"
                     "print(len(z.namelist()), z.read('n65000'))\n"),
              std::to_string(written) + " b'n65000'\n");
}

TEST_F(ZipArchiveTest, ReadsWhatZipWritesToAPipe) {
    QU_SKIP_WITHOUT(QU_ZIP_PROGRAM, "zip");
    put("f.txt", pattern(5000));
    // written to a pipe, zip uses data descriptors
    runCommand("cd '" + root + "' && " + QU_ZIP_PROGRAM + " -q - f.txt > stream.zip");
    EXPECT_EQ(readEntry(zipPath("stream.zip", "f.txt")), pattern(5000));
}

// ---- Behaviour of the archive ---------------------------------------------------------

TEST_F(ZipArchiveTest, UpdatedArchivesFindTheLaterEntry) {
    mountMemory();
    ZipArchive* a = openArchive("mem://u.zip", QU_OPEN_READ | QU_OPEN_WRITE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ZipArchive_getMode(engine, a), uint32_t(kZipWrite));  // empty storage
    RefCountedObject_release(engine, a);
    ASSERT_TRUE(writeEntry("zip://mem://u.zip!/a/b", "one"));
    // Writing the same name again appends a second entry and keeps the first, so the count below
    // is 2 and lookup must prefer index 1.
    ASSERT_TRUE(writeEntry("zip://mem://u.zip!/a/b", "two"));
    a = openArchive("mem://u.zip");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ZipArchive_getEntryCount(engine, a), 2u);
    EXPECT_EQ(ZipArchive_findEntry(engine, a, "a/b", 3), 1u);
    // The lookup treats a backslash as a slash, so this name, also three characters long, finds
    // the same entry.
    EXPECT_EQ(ZipArchive_findEntry(engine, a, "a\\b", 3), 1u);
    EXPECT_EQ(ZipArchive_findEntry(engine, a, "a/c", 3), kZipNoEntry);
    RefCountedObject_release(engine, a);
}

TEST_F(ZipArchiveTest, SeekingEntryReaders) {
    mountMemory();
    std::string hundred = pattern(100);
    ASSERT_TRUE(writeEntry("zip://mem://s.zip!/deflated", hundred));
    // Read plus write keeps the existing entry and lets another be added, while write alone would
    // empty the memory file.
    ZipArchive* w = openArchive("mem://s.zip", QU_OPEN_READ | QU_OPEN_WRITE);
    ASSERT_NE(w, nullptr);
    CallbackStream* src = FileSystem_open(engine, fs, path(zipPath("none", "")), QU_OPEN_READ);
    EXPECT_EQ(src, nullptr);
    CoreServices_setError(engine, 0, nullptr);
    ZipEntryWriter* writer = ZipArchive_createEntryWriter(engine, w);
    const StreamFunctions* f = nullptr;
    // writeEntry produces deflated entries, so the stored one has to go through the archive's own
    // calls, where the method can be chosen.
    ASSERT_TRUE(ZipArchive_beginEntry(engine, w, "stored", writer, kZipStored, &f));
    f->write(hundred.data(), 1, 100, writer);
    ASSERT_EQ(f->close(writer), 0);
    ZipArchive_destroyEntryWriter(engine, w, writer);
    // Finalizing writes the directory, without which the reopened archive could not list the new
    // entry.
    ASSERT_TRUE(ZipArchive_finalize(engine, w));
    RefCountedObject_release(engine, w);
    ZipArchive* a = openArchive("mem://s.zip");
    ASSERT_NE(a, nullptr);
    // Both compression methods must obey the same seek rules, although stored bytes can be
    // addressed directly and a deflate stream can be decoded only forwards.
    for (const char* name : {"stored", "deflated"}) {
        SCOPED_TRACE(name);
        ZipEntryReader* r = ZipArchive_createEntryReader(engine, a);
        ASSERT_TRUE(ZipArchive_openEntry(engine, a, ZipArchive_findEntry(engine, a, name, uint32_t(strlen(name))),
                                         nullptr, r, &f));
        char b[200];
        EXPECT_EQ(f->seek(r, 10, 0), 0);
        // From position 10 of 100 bytes, a request for 200 returns the remaining 90.
        EXPECT_EQ(f->read(b, 1, sizeof b, r), 90u);
        EXPECT_EQ(std::string(b, 90), hundred.substr(10));
        EXPECT_EQ(f->seek(r, 0, 2), 0);
        EXPECT_EQ(f->tell(r), 100);
        EXPECT_EQ(f->read(b, 1, sizeof b, r), 0u);
        // Unlike the memory stream, an entry reader refuses a position past its end: 100 is
        // allowed, 101 is not. The next line checks the same for a position before the start.
        EXPECT_EQ(f->seek(r, 1, 2), 1);
        EXPECT_EQ(f->seek(r, -1, 0), 1);
        // Follows two refused seeks and a read to the end, so it also shows that neither leaves
        // the reader stuck.
        EXPECT_EQ(f->seek(r, 5, 0), 0);  // backwards
        EXPECT_EQ(f->read(b, 1, 5, r), 5u);
        EXPECT_EQ(std::string(b, 5), hundred.substr(5, 5));
        ZipArchive_destroyEntryReader(engine, a, r);
    }
    RefCountedObject_release(engine, a);
}

TEST_F(ZipArchiveTest, ConstructionAndModes) {
    TypeHandle type = TypeRegistry_find(engine, kZipArchiveTypeId);
    ASSERT_NE(type, nullptr);
    uint64_t params[2] = {};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, params, 16), nullptr);
    EXPECT_EQ(Error_current(engine), QU_ERR_NO_SUCH_CONSTRUCTOR);
    mountMemory();
    ASSERT_TRUE(writeEntry("zip://mem://r.zip!/x", "x"));
    ZipArchive* a = openArchive("mem://r.zip");
    ASSERT_NE(a, nullptr);
    ZipArchive* b = openArchive("mem://q.zip", QU_OPEN_WRITE);
    ASSERT_NE(b, nullptr);
    // The destination comes first and the source second: the archive opened for reading cannot
    // receive an entry, while the swapped call below succeeds.
    EXPECT_FALSE(ZipArchive_copyEntryFrom(engine, a, b, 0));
    EXPECT_EQ(Error_current(engine), QU_ERR_NOT_MODIFIABLE);
    EXPECT_TRUE(ZipArchive_copyEntryFrom(engine, b, a, 0));
    char name[2];
    // The buffer has room for one character and the terminator, and the result counts the
    // character alone.
    EXPECT_EQ(ZipArchive_getEntryName(engine, a, 0, name, sizeof name), 1u);
    EXPECT_STREQ(name, "x");
    // An index past the last entry gives length 0.
    EXPECT_EQ(ZipArchive_getEntryName(engine, a, 7, name, sizeof name), 0u);
    RefCountedObject_release(engine, b);
    RefCountedObject_release(engine, a);
    uint32_t crc = 1;
    // The variable starts at 1, so the final value is right only if the init call sets it.
    ZipArchive_crc32Init(engine, &crc);
    ZipArchive_crc32Update(engine, &crc, "123456789", 9);
    EXPECT_EQ(crc, 0xCBF43926u);
    uint32_t length = 7;
    // Backslashes become slashes, a run of separators becomes one and the closing slash stays: the
    // 7 characters of the input shrink to 6, which the call stores in length.
    char* normal = ZipArchive_normalizeName(engine, "a\\\\b\\c/", &length);
    EXPECT_STREQ(normal, "a/b/c/");
    EXPECT_EQ(length, 6u);
    // The normalized name is a new block that the caller must return through the engine's own free
    // function.
    CoreServices_free(engine, normal);
}

// ---- Damaged archives --------------------------------------------------------------------

// Mend: every field of a small archive changed in turn: each entry either
// fails or reads as it was written, never short.
TEST_F(ZipArchiveTest, EveryFieldChangedInTurn) {
    mountMemory();
    ASSERT_TRUE(writeEntry("zip://mem://c.zip!/first", "hello"));
    ASSERT_TRUE(writeEntry("zip://mem://c.zip!/second", pattern(300)));
    const std::string original = memory.files["c.zip"];
    // Results are checked against this set and not by index, because a changed byte may hide an
    // entry or alter its name without making its content wrong.
    const std::set<std::string> contents{"hello", pattern(300)};
    for (size_t i = 0; i < original.size(); ++i) {
        // Flips the lowest bit, the highest bit, then all eight: 0x50 becomes 0x51, 0xD0 and 0xAF.
        // Small and large changes to a size or offset are both covered this way.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::string damaged = original;
            damaged[i] = char(damaged[i] ^ mask);
            memory.files["d.zip"] = damaged;
            ZipArchive* a = openArchive("mem://d.zip");
            // Refusing the whole archive is a valid answer to damage, so there is nothing more to
            // check.
            if (!a) continue;
            for (const std::string& c : readAll(a)) {
                if (c != "<fail>") {
                    EXPECT_TRUE(contents.count(c)) << "byte " << i << " mask " << int(mask);
                }
            }
            RefCountedObject_release(engine, a);
        }
    }
    // and cut short at every length
    for (size_t n = 0; n < original.size(); ++n) {
        memory.files["d.zip"] = original.substr(0, n);
        ZipArchive* a = openArchive("mem://d.zip");
        if (!a) continue;
        for (const std::string& c : readAll(a)) {
            if (c != "<fail>") {
                EXPECT_TRUE(contents.count(c)) << "length " << n;
            }
        }
        RefCountedObject_release(engine, a);
    }
}

// Mend: inflation stops at the declared size; a shorter or longer stream,
// or a wrong CRC, fails the read.
TEST_F(ZipArchiveTest, DeclaredSizesAndChecksumsHold) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    // make writes a valid archive of a million zero bytes, then overwrites one 32-bit
    // little-endian field in its last central directory header. In that header the CRC is at
    // offset 16, the compressed size at 20 and the uncompressed size at 24. The local header keeps
    // its correct values, so the two disagree.
    ASSERT_EQ(python("import zipfile,sys,struct\nr=sys.argv[1]\n"
                     "def make(name, field, value):\n"
                     "  z=zipfile.ZipFile(r+'/'+name,'w',zipfile.ZIP_DEFLATED); z.writestr('e',b'\\0'*1000000); z.close()\n"
                     "  b=bytearray(open(r+'/'+name,'rb').read()); c=b.rfind(b'PK\\x01\\x02')\n"
                     "  struct.pack_into('<I',b,c+field,value); open(r+'/'+name,'wb').write(b)\n"
                     "make('bomb.zip',24,100)\nmake('long.zip',24,2000000)\nmake('crc.zip',16,12345)\n"
                     "make('cut.zip',20,100)\n"),
              "");
    // no read serves more than the declared size
    const std::pair<const char*, uint64_t> cases[] = {
        {"bomb.zip", 100}, {"long.zip", 1000000}, {"crc.zip", 1000000}, {"cut.zip", 1000000}};
    // The number in each case caps the bytes served before the failure: bomb.zip declares 100, so
    // no more than 100 may come out, while long.zip declares 2000000 but holds just 1000000.
    for (const auto& [name, most] : cases) {
        SCOPED_TRACE(name);
        ZipArchive* a = openArchive(root + "/" + name);
        ASSERT_NE(a, nullptr);
        ZipEntryReader* r = ZipArchive_createEntryReader(engine, a);
        const StreamFunctions* f = nullptr;
        // Opening succeeds for all four archives, so the mismatch has to be found while reading.
        ASSERT_TRUE(ZipArchive_openEntry(engine, a, 0, nullptr, r, &f));
        std::vector<char> b(1 << 16);
        // n is declared outside the loop because its last value tells how reading ended: 0 would
        // mean the damage was accepted as a normal end.
        uint64_t total = 0, n = 0;
        while ((n = f->read(b.data(), 1, b.size(), r)) != 0 && n != ~uint64_t(0)) total += n;
        EXPECT_EQ(n, ~uint64_t(0)) << "read " << total;
        EXPECT_LE(total, most);
        ZipArchive_destroyEntryReader(engine, a, r);
        RefCountedObject_release(engine, a);
    }
}

// ---- The recording file system ----------------------------------------------------------

class RecordingTest : public ZipArchiveTest {
protected:
    FileSystem* recording(const std::string& rootText) {
        FileSystem* r = FileSystem_createRecording(engine, fs, path(rootText));
        EXPECT_NE(r, nullptr);
        // Keeps the pointer so that TearDown can release it, so tests must not release a recording
        // themselves.
        recordings.push_back(r);
        return r;
    }
    bool commit(FileSystem* r) {
        // The recording is handed out as a plain FileSystem, but commit needs its own type, so
        // pass nothing here that did not come from recording().
        return RecordingFileSystem_commit(engine, reinterpret_cast<RecordingFileSystem*>(r));
    }
    void TearDown() override {
        // Released before the base fixture's TearDown, since the release still needs the engine.
        for (FileSystem* r : recordings) RefCountedObject_release(engine, r);
        ZipArchiveTest::TearDown();
    }
    std::vector<FileSystem*> recordings;
};

TEST_F(RecordingTest, ReplaysOnNativeFilesUnderTheRoot) {
    FileSystem* r = recording(root);
    EXPECT_TRUE(commit(r));  // empty log
    put("a.txt", "root a");
    // The calls on the recording just add to its log, so success here says nothing about the
    // files. Order matters at replay: the copy has to read a.txt before the rename takes it away.
    ASSERT_TRUE(FileSystem_copy(engine, r, path("a.txt"), path("copies/b.txt")));
    ASSERT_TRUE(FileSystem_rename(engine, r, path("a.txt"), path("moved/deep/c.txt")));
    // Removing a file that does not exist is logged like any other and must not make the commit
    // fail.
    ASSERT_TRUE(FileSystem_remove(engine, r, path("never-there")));
    EXPECT_EQ(slurp("a.txt"), "root a");  // nothing happens before the commit
    EXPECT_TRUE(FileSystem_exists(engine, r, at("a.txt")));
    // Existence checks work on a recording, but opening a file through it is refused.
    EXPECT_FALSE(FileSystem_open(engine, r, at("a.txt"), QU_OPEN_READ));
    CoreServices_setError(engine, 0, nullptr);
    // Mend: relative paths resolve under the root, never against the
    // working directory, even where the working directory holds them.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Places a different a.txt in the directory that becomes the working directory, so a wrongly
    // resolved path would copy "cwd" in place of "root a".
    ASSERT_EQ(system(("mkdir -p '" + root + "/cwd' && echo cwd > '" + root + "/cwd/a.txt'").c_str()), 0);
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    // The result is kept and checked after the working directory is restored, so a failed commit
    // does not leave later tests in the wrong directory.
    bool ok = commit(r);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(slurp("copies/b.txt"), "root a");
    EXPECT_EQ(slurp("moved/deep/c.txt"), "root a");
    EXPECT_EQ(slurp("a.txt"), "<missing>");
    EXPECT_EQ(slurp("cwd/a.txt"), "cwd\n");
}

TEST_F(RecordingTest, NothingOutsideTheRootChanges) {
    ASSERT_EQ(system(("mkdir -p '" + root + "/inside'").c_str()), 0);
    put("outside.txt", "keep");
    put("inside/x", "x");
    FileSystem* r = recording(root + "/inside");
    // outside.txt lies in the test's root but above "inside", the root of this recording. The copy
    // below tries to leave the same way through "..". Both are accepted into the log, and it is
    // the commit that fails.
    ASSERT_TRUE(FileSystem_remove(engine, r, at("outside.txt")));
    ASSERT_TRUE(FileSystem_copy(engine, r, path("x"), path("../escaped")));
    EXPECT_FALSE(commit(r));
    EXPECT_EQ(slurp("outside.txt"), "keep");
    EXPECT_EQ(slurp("escaped"), "<missing>");
}

TEST_F(RecordingTest, CommitsIntoAnArchiveInOneRewrite) {
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "old.txt"), "old"));
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "gone.txt"), "gone"));
    put("small.txt", std::string(100, 's'));
    // The three sources differ in size and extension: the 100-byte text and the 1000-byte png must
    // be stored, while the json, as long as the png, must be deflated.
    put("p.png", pattern(1000));
    put("d.json", std::string(1000, '{'));
    put("bystander", "stays");
    FileSystem* r = recording(zipPath("a.zip", ""));
    ASSERT_TRUE(FileSystem_copy(engine, r, at("small.txt"), path("notes/a.txt")));
    ASSERT_TRUE(FileSystem_copy(engine, r, at("p.png"), path("objects/p.png")));
    ASSERT_TRUE(FileSystem_copy(engine, r, at("d.json"), path("objects/d.json")));
    // The rename acts on an entry already in the archive, so its content has to reach the new
    // archive under the new name.
    ASSERT_TRUE(FileSystem_rename(engine, r, path("old.txt"), path("renamed.txt")));
    ASSERT_TRUE(FileSystem_remove(engine, r, path("gone.txt")));
    // Mend: a remove of what is no entry never touches files outside
    ASSERT_TRUE(FileSystem_remove(engine, r, at("bystander")));
    ASSERT_TRUE(commit(r));
    EXPECT_EQ(methodOf("a.zip", "notes/a.txt"), kZipStored);
    EXPECT_EQ(methodOf("a.zip", "objects/p.png"), kZipStored);
    EXPECT_EQ(methodOf("a.zip", "objects/d.json"), kZipDeflated);
    EXPECT_EQ(readEntry(zipPath("a.zip", "renamed.txt")), "old");
    EXPECT_EQ(readEntry(zipPath("a.zip", "old.txt")), "<fail>");
    EXPECT_EQ(readEntry(zipPath("a.zip", "gone.txt")), "<fail>");
    EXPECT_EQ(readEntry(zipPath("a.zip", "objects/p.png")), pattern(1000));
    EXPECT_EQ(slurp("bystander"), "stays");
    // Neither the archive being built nor the set-aside original may remain after a successful
    // commit.
    EXPECT_EQ(slurp("a.zip.tmp"), "<missing>");
    EXPECT_EQ(slurp("a.zip~"), "<missing>");
}

// Mend: when the new archive cannot take the old one's place, nothing more
// happens: the original is put back and the commit fails.
TEST_F(RecordingTest, AFailedSwapKeepsTheOriginal) {
    mountMemory();
    ASSERT_TRUE(writeEntry("zip://mem://a.zip!/kept", "kept"));
    const std::string before = memory.files["a.zip"];
    memory.files["outside"] = "outside";
    FileSystem* r = recording("zip://mem://a.zip!/");
    ASSERT_TRUE(FileSystem_remove(engine, r, path("kept")));
    // This logged remove names a file outside the archive. It must still exist after the failed
    // swap.
    ASSERT_TRUE(FileSystem_remove(engine, r, path("mem://outside")));
    // Set after the archive is written, so it affects the commit alone: the new archive can
    // neither be renamed into place nor read for a copy.
    memory.failMoveOf = "a.zip.tmp";
    EXPECT_FALSE(commit(r));
    EXPECT_EQ(Error_current(engine), QU_ERR_IO_FAILURE);
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_EQ(memory.files["a.zip"], before);
    EXPECT_EQ(memory.files.count("outside"), 1u);
    // Uses count because indexing the map would create the file it looks for.
    EXPECT_EQ(memory.files.count("a.zip.tmp"), 0u);
    EXPECT_EQ(memory.files.count("a.zip~"), 0u);
}

// A commit cut off midway (the process ends while an entry is copied)
// leaves the original archive whole.
TEST_F(RecordingTest, AnInterruptedCommitLeavesTheArchive) {
    mountMemory();
    // The archive is on disk while the source "bomb" is in memory. A child process changes just
    // its own copy of the memory files, but what it does to the disk is visible to the parent.
    ASSERT_TRUE(writeEntry(zipPath("a.zip", "kept"), pattern(5000)));
    std::string before = slurp("a.zip");
    memory.files["bomb"] = "x";
    memory.exitOnRead = "bomb";
    FileSystem* r = recording(zipPath("a.zip", ""));
    ASSERT_TRUE(FileSystem_copy(engine, r, path("mem://bomb"), path("new")));
    ASSERT_TRUE(FileSystem_remove(engine, r, path("kept")));
    // Empties the stdio buffers before the fork, so the child does not inherit pending output that
    // could be printed twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        commit(r);
        // Reached only if the commit returns, so status 0 would mean that the read of "bomb" never
        // ended the process.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms a normal exit and not a signal, without which the exit status has no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // it died inside the commit
    EXPECT_EQ(slurp("a.zip"), before);
    EXPECT_EQ(readEntry(zipPath("a.zip", "kept")), pattern(5000));
    // the next commit starts over from the leftover
    memory.exitOnRead.clear();
    // The child ran its commit on a copy, so the parent's recording still holds both logged steps
    // and can replay them here.
    EXPECT_TRUE(commit(r));
    EXPECT_EQ(readEntry(zipPath("a.zip", "new")), "x");
    EXPECT_EQ(readEntry(zipPath("a.zip", "kept")), "<fail>");
}

}  // namespace
}  // namespace qu::test
