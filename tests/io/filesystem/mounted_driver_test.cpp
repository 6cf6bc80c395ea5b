// A driver of the caller's, kept in memory, mounted under prefixes through
// IFileSystem and used only through the public tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"
#include "io/filesystem/file_system.h"
#include "library/engine_create.h"

namespace qu::test {
namespace {

struct RamFile {
    std::string bytes;
    bool directory = false;
};

struct RamDriver {
    // Inserting into a std::map leaves the other elements where they are, which the RamFile
    // pointer of an open RamStream relies on.
    std::map<std::string, RamFile> files;  // names as the driver receives them
    int released = 0;
    int opens = 0;
    bool failOpen = false;
    bool throwOnStat = false;
    bool failRead = false;
    std::vector<std::string> seen;  // native texts given to open
};

// Allocated by ramOpen for one open and deleted by ramClose. Both pointers are borrowed from the
// driver.
struct RamStream {
    RamDriver* driver;
    RamFile* file;
    // Must not pass bytes.size(): ramRead subtracts it as an unsigned value, and
    // std::string::replace throws for a start beyond the end.
    size_t position;
};

int ramClose(void* h) {
    delete static_cast<RamStream*>(h);
    return 0;
}
uint64_t ramRead(void* buffer, uint64_t size, uint64_t count, void* h) {
    auto* s = static_cast<RamStream*>(h);
    // All ones means failure, which keeps it apart from 0, the answer at the end of the file.
    if (s->driver->failRead) return ~uint64_t(0);
    // Cuts the request to what is left: with 10 bytes, position 8 and a request of 7 times 1, n is
    // 2. The result counts whole items, not bytes.
    uint64_t n = std::min<uint64_t>(size * count, s->file->bytes.size() - s->position);
    memcpy(buffer, s->file->bytes.data() + s->position, n);
    s->position += n;
    return n / size;
}
uint64_t ramWrite(const void* buffer, uint64_t size, uint64_t count, void* h) {
    auto* s = static_cast<RamStream*>(h);
    // Overwrites what lies under the new bytes and grows the string past its end: "old" at
    // position 1 with "new!" written becomes "onew!".
    s->file->bytes.replace(s->position, size * count, static_cast<const char*>(buffer), size * count);
    s->position += size * count;
    return count;
}
// read and close only: seeking goes forward by reading
const StreamFunctions kRamStream = {1, ramClose, ramRead, ramWrite, nullptr, nullptr, nullptr};

DriverResult ramOpen(void* handle, const void* native, uint32_t flags, void** stream, const StreamFunctions** f) {
    auto* d = static_cast<RamDriver*>(handle);
    // Counted and noted before any failure is returned, so a refused open still shows in the
    // record.
    d->opens++;
    d->seen.push_back(static_cast<const char*>(native));
    if (d->failOpen) return QU_DRIVER_IO_ERROR;
    auto it = d->files.find(static_cast<const char*>(native));
    if (it == d->files.end()) {
        // Only write access may create a file; a plain read of an unknown name changes nothing in
        // the map.
        if (!(flags & QU_OPEN_WRITE)) return QU_DRIVER_NOT_FOUND;
        it = d->files.emplace(static_cast<const char*>(native), RamFile{}).first;
    }
    // Write-only access empties the file even without the truncate bit, while read and write
    // together keep the bytes unless that bit is set.
    if (flags & QU_OPEN_TRUNCATE || (flags & 3) == QU_OPEN_WRITE) it->second.bytes.clear();
    *stream = new RamStream{d, &it->second, 0};
    *f = &kRamStream;
    return QU_DRIVER_OK;
}
// Reports direct children only, from a flat map of full names. For directory "x" the prefix is
// "x/": "x/one" is reported as "one", "x/sub/two" leaves "sub/two" and is skipped for its slash.
// Deeper levels need another call with the deeper directory. A directory shows up only if it has
// an entry of its own.
DriverResult ramList(void* handle, const void* directory, FileListCallback callback, void* user) {
    auto* d = static_cast<RamDriver*>(handle);
    std::string dir = static_cast<const char*>(directory);
    std::string prefix = dir.empty() ? "" : dir + "/";
    for (auto& [name, file] : d->files) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        std::string rest = name.substr(prefix.size());
        if (rest.find('/') != std::string::npos) continue;
        // A false answer from the callback ends the listing early, and the result is still
        // success.
        if (!callback(nullptr, directory, rest.c_str(), QU_FILE_TYPE_MASK,
                      file.directory ? QU_FILE_TYPE_DIRECTORY : QU_FILE_TYPE_REGULAR, user))
            break;
    }
    return QU_DRIVER_OK;
}
DriverResult ramStat(void* handle, const void* native, FileStat* st) {
    auto* d = static_cast<RamDriver*>(handle);
    // Lets a C++ exception leave the driver function, for the test that expects the engine to turn
    // it into an error.
    if (d->throwOnStat) throw std::runtime_error("stat");
    auto it = d->files.find(static_cast<const char*>(native));
    if (it == d->files.end()) return QU_DRIVER_NOT_FOUND;
    st->mode = it->second.directory ? QU_FILE_TYPE_DIRECTORY : QU_FILE_TYPE_REGULAR;
    st->size = it->second.bytes.size();
    return QU_DRIVER_OK;
}
bool ramExists(void* handle, const void* native) {
    return static_cast<RamDriver*>(handle)->files.count(static_cast<const char*>(native)) > 0;
}
DriverResult ramRemove(void* handle, const void* native) {
    return static_cast<RamDriver*>(handle)->files.erase(static_cast<const char*>(native)) ? QU_DRIVER_OK
                                                                                           : QU_DRIVER_NOT_FOUND;
}
// Creates the entry or marks an existing one, so making a directory twice succeeds. Parents are
// neither checked nor made.
DriverResult ramMkdir(void* handle, const void* native) {
    static_cast<RamDriver*>(handle)->files[static_cast<const char*>(native)].directory = true;
    return QU_DRIVER_OK;
}
// Only counts. The drivers belong to the fixture or the test body, so nothing is deleted here.
void ramRelease(void* handle) { static_cast<RamDriver*>(handle)->released++; }

// no rename: a move copies and removes
const FileSystemDriver kRamDriver = {0,       ramRelease, ramOpen,   nullptr,  ramList, ramStat, ramExists,
                                     nullptr, ramRemove,  ramMkdir,  nullptr,  nullptr, nullptr, nullptr};

class MountedDriverTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    EngineCore* core = nullptr;
    ObjectReference* fs = nullptr;
    const IFileSystemFunctions* api = nullptr;
    const ICallbackStreamFunctions* streams = nullptr;
    // Fixture members, so they still exist while TearDown destroys the engine that holds pointers
    // to them.
    RamDriver outer, inner;

    void SetUp() override {
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        core = Engine_resolve(handle, false, false);
        FileSystem* object = FileSystem_new(core);
        ASSERT_NE(object, nullptr);
        // The reference is made before the count from the creation is given back, so the object is
        // not left without a holder in between. Afterwards the tests reach it through fs.
        fs = ReferenceTable_makeReference(core, object, kReferenceExternal);
        RefCountedObject_release(core, object);
        api = static_cast<const IFileSystemFunctions*>(quGetInterface(handle, QU_TYPE_IFILE_SYSTEM));
        streams = static_cast<const ICallbackStreamFunctions*>(quGetInterface(handle, QU_TYPE_ICALLBACK_STREAM));
        ASSERT_NE(api, nullptr);
        ASSERT_NE(streams, nullptr);
        ASSERT_TRUE(mount("ram://", &outer));
        ASSERT_TRUE(mount("ram://deep/", &inner));
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when fs may still be null. The
        // reference goes first because releasing it needs the live core.
        if (fs) ReferenceTable_release(core, fs, true);
        Engine_destroy(handle);
    }
    // Literals only: the record points at the text.
    static MemoryStreamParams text(const char* s) { return {reinterpret_cast<const uint8_t*>(s), strlen(s)}; }
    // The driver pointer given here comes back as the first argument of the functions in
    // kRamDriver, which is how one table serves several drivers.
    bool mount(const std::string& prefix, RamDriver* driver, uint32_t style = QU_PATH_STYLE_POSIX) {
        MemoryStreamParams p = text(prefix.c_str());
        return api->mount(handle, fs, nullptr, &p, driver, &kRamDriver, style, nullptr);
    }
    uint32_t error() { return CoreServices_getError(core, nullptr); }
    // Opens write-only, so an existing file is replaced as a whole. A short write gives false, but
    // the stream is released first either way.
    bool store(const std::string& name, const std::string& bytes) {
        MemoryStreamParams p = text(name.c_str());
        ObjectReference* s = api->open(handle, fs, nullptr, &p, QU_OPEN_WRITE);
        if (!s) return false;
        bool ok = streams->write(handle, s, bytes.data(), bytes.size()) == bytes.size();
        quReleaseObject(handle, s);
        return ok;
    }
    std::string load(const std::string& name) {
        MemoryStreamParams p = text(name.c_str());
        ObjectReference* s = api->open(handle, fs, nullptr, &p, QU_OPEN_READ);
        if (!s) return "<none>";
        std::string out;
        // Files longer than 7 bytes take several reads. A failed read ends the loop like the end
        // of the file does, and what was read so far is returned.
        char b[7];
        uint64_t n;
        while ((n = streams->read(handle, s, b, sizeof b)) > 0 && n != ~uint64_t(0)) out.append(b, n);
        quReleaseObject(handle, s);
        return out;
    }
};

TEST_F(MountedDriverTest, LongestPrefixWinsAndGetsTheRest) {
    ASSERT_TRUE(store("ram://a.txt", "outer"));
    ASSERT_TRUE(store("ram://deep/b.txt", "inner"));
    EXPECT_EQ(outer.files.count("a.txt"), 1u);
    EXPECT_EQ(inner.files.count("b.txt"), 1u);
    EXPECT_EQ(load("ram://deep/b.txt"), "inner");
    EXPECT_EQ(load("ram://a.txt"), "outer");
    // Neither driver has it: inner lacks "a.txt", and outer would know this name only as
    // "deep/a.txt".
    EXPECT_EQ(load("ram://deep/a.txt"), "<none>");
    EXPECT_EQ(error(), QU_ERR_NOT_FOUND);
    FileSystem* object = static_cast<FileSystem*>(ReferenceTable_resolve(core, fs));
    Path* p = Path_newFromUtf8(core, 0, "ram://deeper");
    EXPECT_STREQ(reinterpret_cast<const char*>(FileSystem_resolveMount(core, object, p)), "ram://");
    Path_free(core, p);
}

TEST_F(MountedDriverTest, TheLaterOfTwoEqualMountsAnswersAndOpenFallsBack) {
    // Local to this test, so it has to be unmounted before the body ends; otherwise the engine
    // would keep a pointer to a dead object.
    RamDriver later;
    ASSERT_TRUE(mount("ram://", &later));
    outer.files["f"].bytes = "first";
    // The later mount is asked first and refuses with an I/O error, and the open then goes on to
    // outer. The two counters of 1 prove that both were asked.
    later.failOpen = true;
    EXPECT_EQ(load("ram://f"), "first");
    EXPECT_EQ(later.opens, 1);
    EXPECT_EQ(outer.opens, 1);
    MemoryStreamParams p = text("ram://");
    EXPECT_TRUE(api->unmountPrefix(handle, fs, nullptr, &p));
    EXPECT_EQ(later.released, 1);
    EXPECT_EQ(outer.released, 1);
    EXPECT_FALSE(api->unmountHandle(handle, fs, &outer));
    EXPECT_EQ(error(), QU_ERR_INVALID_STATE);
    EXPECT_TRUE(api->unmountHandle(handle, fs, &inner));
    EXPECT_EQ(inner.released, 1);
}

TEST_F(MountedDriverTest, ListsMakeDirectoriesCopiesAndMoves) {
    ASSERT_TRUE(store("ram://x/one", "1"));
    MemoryStreamParams dir = text("ram://x/sub");
    EXPECT_TRUE(api->makeDirectory(handle, fs, nullptr, &dir, 0));
    ASSERT_TRUE(store("ram://x/sub/two", "22"));
    // Storing "x/one" makes no entry for "x" itself, and without one ramStat would answer not
    // found for the directory.
    outer.files["x"].directory = true;
    std::vector<std::string> seen;
    ListOptions all{0, 0xFFFFFFFFu, 0xFF, 1, 0, 0, 0};
    MemoryStreamParams x = text("ram://x");
    EXPECT_TRUE(api->list(
        handle, fs, nullptr, &x, &all,
        [](const char* entry, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(entry);
            return true;
        },
        &seen));
    std::sort(seen.begin(), seen.end());
    // The names carry the mount's prefix again, though the driver never saw it. The last one comes
    // from a second listing, of "x/sub".
    EXPECT_EQ(seen, (std::vector<std::string>{"ram://x/one", "ram://x/sub", "ram://x/sub/two"}));
    MemoryStreamParams from = text("ram://x/sub/two"), to = text("ram://x/three");
    EXPECT_TRUE(api->copy(handle, fs, nullptr, &from, &to));
    EXPECT_EQ(load("ram://x/three"), "22");
    // no rename slot: moved by copying and removing
    MemoryStreamParams moved = text("ram://x/four");
    EXPECT_TRUE(api->rename(handle, fs, nullptr, &to, &moved));
    EXPECT_EQ(outer.files.count("x/three"), 0u);
    EXPECT_EQ(load("ram://x/four"), "22");
    EXPECT_TRUE(api->isDirectory(handle, fs, nullptr, &dir));
    EXPECT_TRUE(api->exists(handle, fs, nullptr, &moved));
    EXPECT_TRUE(api->remove(handle, fs, nullptr, &moved));
    EXPECT_FALSE(api->exists(handle, fs, nullptr, &moved));
    // across mounts nothing moves
    MemoryStreamParams elsewhere = text("ram://deep/y");
    // The source still exists, since it was only copied above, so the failure comes from the
    // change of mount.
    EXPECT_FALSE(api->rename(handle, fs, nullptr, &from, &elsewhere));
}

TEST_F(MountedDriverTest, ForwardSeekWithoutASeekSlotAndStreamRules) {
    outer.files["s"].bytes = "0123456789";
    MemoryStreamParams p = text("ram://s");
    ObjectReference* s = api->open(handle, fs, nullptr, &p, QU_OPEN_READ);
    ASSERT_NE(s, nullptr);
    // Origin 1 counts from the current position. Three bytes are read and dropped, so the next
    // read gives '3'.
    EXPECT_TRUE(streams->seek(handle, s, 3, 1));
    char c = 0;
    EXPECT_EQ(streams->read(handle, s, &c, 1), 1u);
    EXPECT_EQ(c, '3');
    EXPECT_FALSE(streams->seek(handle, s, -1, 1));
    EXPECT_FALSE(streams->seek(handle, s, 0, 0));  // needs tell
    // An origin of 3 is refused as an argument, unlike the two seeks above, which the stream has
    // no means to do.
    EXPECT_FALSE(streams->seek(handle, s, 1, 3));
    EXPECT_EQ(error(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(streams->tell(handle, s), -1);
    EXPECT_FALSE(streams->flush(handle, s));
    quReleaseObject(handle, s);
    // a write-only stream seeks ahead by writing zeros
    MemoryStreamParams w = text("ram://w");
    ObjectReference* out = api->open(handle, fs, nullptr, &w, QU_OPEN_WRITE);
    ASSERT_NE(out, nullptr);
    // With neither a seek nor a tell slot, moving ahead by 10 leaves ten zero bytes in the file.
    EXPECT_TRUE(streams->seek(handle, out, 10, 1));
    quReleaseObject(handle, out);
    EXPECT_EQ(outer.files["w"].bytes, std::string(10, '\0'));
}

// The driver answers all ones and records nothing: the engine records it.
TEST_F(MountedDriverTest, AFailedReadOfTheCallersDriverRecordsAnIoFailure) {
    outer.files["r"].bytes = "r";
    // ramOpen does not look at this flag, so the open succeeds and the read is the first call to
    // fail.
    outer.failRead = true;
    MemoryStreamParams p = text("ram://r");
    ObjectReference* s = api->open(handle, fs, nullptr, &p, QU_OPEN_READ);
    ASSERT_NE(s, nullptr);
    char c = 0;
    EXPECT_EQ(streams->read(handle, s, &c, 1), ~uint64_t(0));
    EXPECT_EQ(quGetError(handle), QU_ERR_IO_FAILURE);
    quReleaseObject(handle, s);
}

TEST_F(MountedDriverTest, AThrowingDriverFailsTheCall) {
    outer.files["t"].bytes = "t";
    outer.throwOnStat = true;
    MemoryStreamParams p = text("ram://t");
    EXPECT_FALSE(api->isDirectory(handle, fs, nullptr, &p));
    EXPECT_EQ(error(), QU_ERR_INVALID_CALLBACK);
}

TEST_F(MountedDriverTest, InterfaceArgumentsAreChecked) {
    MemoryStreamParams p = text("mem://");
    // The driver and table are those SetUp mounts successfully; here the path style is 0, and the
    // mount is refused.
    EXPECT_FALSE(api->mount(handle, fs, nullptr, &p, &outer, &kRamDriver, 0, nullptr));
    EXPECT_EQ(error(), QU_ERR_INVALID_ARGUMENT);
    // an entry of IFileSystem on a stream
    outer.files["q"].bytes = "q";
    MemoryStreamParams q = text("ram://q");
    ObjectReference* s = api->open(handle, fs, nullptr, &q, QU_OPEN_READ);
    ASSERT_NE(s, nullptr);
    // The reference is valid but names a stream, so the call must check the object's type before
    // using it as a file system.
    EXPECT_FALSE(api->exists(handle, s, nullptr, &q));
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    // The answer has three states: -1 for an error such as the wrong object, 0 for no directory
    // set.
    EXPECT_EQ(api->hasTempDir(handle, s), -1);
    uint32_t mode = 0;
    quReleaseObject(handle, s);
    (void)mode;
    EXPECT_EQ(api->hasTempDir(handle, fs), 0);
    uint8_t out[64];
    MemoryStreamParams target{out, sizeof out};
    EXPECT_FALSE(api->getTempDir(handle, fs, nullptr, &target));
    EXPECT_EQ(error(), QU_ERR_INVALID_STATE);
    // "." is dropped and ".." takes "b" away with it, which leaves "/a/c". The check below
    // compares just those four bytes.
    MemoryStreamParams messy = text("/a/./b/../c");
    MemoryStreamParams normalized{out, sizeof out};
    EXPECT_TRUE(api->normalizePath(handle, fs, QU_PATH_STYLE_POSIX, nullptr, &messy, &normalized));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 4), "/a/c");
    EXPECT_FALSE(api->normalizePath(handle, fs, 0, nullptr, nullptr, &normalized));
    EXPECT_EQ(error(), QU_ERR_INVALID_POINTER);
}

}  // namespace
}  // namespace qu::test
