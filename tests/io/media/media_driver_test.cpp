// The file digest against sha1sum and sha256sum, and what loads, stores and
// digests do when a mounted driver misbehaves: reads that stop short or fail,
// closes that fail. Driven through the public tables, as an application does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"
#include "io/filesystem/file_system.h"
#include "io/media/media_registry.h"
#include "library/engine_create.h"
#include "peer_support.h"

namespace qu::test {
namespace {

// A file whose stream claims `declared` bytes but delivers only `bytes`.
struct LyingFile {
    std::string bytes;
    // The size that lieStat reports and that a seek from the end counts from. With "abc" and 10, a
    // caller is promised ten bytes and reads three.
    uint64_t declared = 0;
    bool failRead = false;   // reads answer all ones
    bool failClose = false;  // the close of a stream opened for writing fails
};

struct LyingDriver {
    // Open streams point at the entries. A std::map does not move its entries on insertion, so
    // opening a new file leaves those pointers valid.
    std::map<std::string, LyingFile> files;
};

struct LyingStream {
    // Borrowed from the driver's map; closing the stream leaves the file in place for the test to
    // inspect.
    LyingFile* file;
    uint64_t position;
    bool writing;
};

LyingStream* streamOf(void* h) { return static_cast<LyingStream*>(h); }
int lieClose(void* h) {
    LyingStream* s = streamOf(h);
    // Worked out before the delete, which ends the life of `s`. The stream is freed even when the
    // close reports failure, so a caller must not close it again.
    int result = s->writing && s->file->failClose ? -1 : 0;
    delete s;
    return result;
}
uint64_t lieRead(void* buffer, uint64_t size, uint64_t count, void* h) {
    LyingStream* s = streamOf(h);
    // More items than any caller asks for, so code that only checks for a count below the request
    // would take this for success.
    if (s->file->failRead) return ~uint64_t(0);
    // A position at or past the end gives 0 instead of letting the unsigned subtraction wrap. For
    // "abc" at position 1 and a request for ten single bytes, n is min(10, 2) = 2.
    uint64_t n = std::min<uint64_t>(size * count, s->position < s->file->bytes.size() ? s->file->bytes.size() - s->position : 0);
    std::memcpy(buffer, s->file->bytes.data() + s->position, n);
    s->position += n;
    // Counts whole items only, as fread does: three bytes read as items of four move the position
    // by 3 and return 0.
    return n / size;
}
uint64_t lieWrite(const void* buffer, uint64_t size, uint64_t count, void* h) {
    LyingStream* s = streamOf(h);
    s->file->bytes.append(static_cast<const char*>(buffer), size * count);
    // A file that was written becomes honest again: after "payload" both the stat and the stream
    // give 7.
    s->file->declared = s->file->bytes.size();
    return count;
}
int lieFlush(void*) { return 0; }
int64_t lieTell(void* h) { return static_cast<int64_t>(streamOf(h)->position); }
int lieSeek(void* h, int64_t offset, int origin) {
    LyingStream* s = streamOf(h);
    // Origin 2 counts from the declared end, not from the real one. In a file of three bytes that
    // declares ten, a seek to the end followed by a tell answers 10, so measuring by seeking is
    // misled just as a stat is.
    s->position = origin == 2 ? s->file->declared + offset : origin == 1 ? s->position + offset : offset;
    return 0;
}
const StreamFunctions kLyingStream = {1, lieClose, lieRead, lieWrite, lieFlush, lieTell, lieSeek};

DriverResult lieOpen(void* handle, const void* native, uint32_t flags, void** stream, const StreamFunctions** f) {
    auto* d = static_cast<LyingDriver*>(handle);
    auto it = d->files.find(static_cast<const char*>(native));
    if (it == d->files.end()) {
        // Only an open for writing may create a file; a read of an unknown name fails before any
        // stream is made.
        if (!(flags & QU_OPEN_WRITE)) return QU_DRIVER_NOT_FOUND;
        it = d->files.emplace(static_cast<const char*>(native), LyingFile{}).first;
    }
    bool writing = (flags & QU_OPEN_WRITE) != 0;
    // Truncates as a fresh write should, but keeps failRead and failClose. A test can therefore
    // set failClose on an existing file and have the next store meet it.
    if (writing) it->second.bytes.clear(), it->second.declared = 0;
    *stream = new LyingStream{&it->second, 0, writing};
    *f = &kLyingStream;
    return QU_DRIVER_OK;
}
DriverResult lieStat(void* handle, const void* native, FileStat* st) {
    auto* d = static_cast<LyingDriver*>(handle);
    auto it = d->files.find(static_cast<const char*>(native));
    if (it == d->files.end()) return QU_DRIVER_NOT_FOUND;
    st->mode = QU_FILE_TYPE_REGULAR;
    // Reports the claim, not bytes.size(), which is what makes a short file look complete until it
    // is read.
    st->size = it->second.declared;
    return QU_DRIVER_OK;
}
bool lieExists(void* handle, const void* native) {
    return static_cast<LyingDriver*>(handle)->files.count(static_cast<const char*>(native)) > 0;
}
// Nothing to free: the driver is a member of the fixture, not a heap object handed over to the
// mount.
void lieRelease(void*) {}
// Only release, open, stat and exists have functions behind them; the other operations are left
// null.
const FileSystemDriver kLyingDriver = {0,       lieRelease, lieOpen, nullptr, nullptr, lieStat, lieExists,
                                       nullptr, nullptr,    nullptr, nullptr, nullptr, nullptr, nullptr};

// The record points at the text: give it one that outlives the record.
MemoryStreamParams text(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.c_str()), s.size()}; }
// Refuses a temporary at compile time. It would die at the end of the statement and leave the
// record pointing at freed text, which is why the tests name their strings before calling text().
MemoryStreamParams text(std::string&&) = delete;

class MediaDriverTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    EngineCore* core = nullptr;
    ObjectReference* fs = nullptr;
    const IFileSystemFunctions* api = nullptr;
    // Mounted by address. Being a fixture member, it outlives TearDown and so also the engine that
    // holds the mount.
    LyingDriver driver;
    std::string root;

    void SetUp() override {
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        // The exported functions take the handle, while FileSystem_getDefault and the reference
        // table work on the core behind it.
        core = Engine_resolve(handle, false, false);
        // The default registry's file system, which the exported functions use.
        FileSystem* object = FileSystem_getDefault(core);
        ASSERT_NE(object, nullptr);
        // Turns the object pointer into the kind of reference that the exported tables accept;
        // TearDown gives it back.
        fs = ReferenceTable_makeReference(core, object, kReferenceExternal);
        api = static_cast<const IFileSystemFunctions*>(quGetInterface(handle, QU_TYPE_IFILE_SYSTEM));
        ASSERT_NE(api, nullptr);
        std::string prefixText = "lie://";
        MemoryStreamParams prefix = text(prefixText);
        ASSERT_TRUE(api->mount(handle, fs, nullptr, &prefix, &driver, &kLyingDriver, QU_PATH_STYLE_POSIX, nullptr));
        char pattern[] = "/tmp/qu-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        // The release goes through the core, so it has to come before Engine_destroy.
        if (fs) ReferenceTable_release(core, fs, true);
        Engine_destroy(handle);
    }
    uint32_t error() { return quGetError(handle); }
    std::string message() { return quGetErrorMessage(handle); }
    int32_t digest(uint32_t algorithm, const std::string& path, uint8_t* out, int32_t size) {
        // `p` only points at `path`. A temporary passed by the caller lives until this call
        // returns, so the record stays valid throughout.
        MemoryStreamParams p = text(path);
        return api->digestFile(handle, fs, algorithm, nullptr, &p, out, size);
    }
    std::string hex(const uint8_t* bytes, int32_t n) {
        std::string s;
        // Two digits and the NUL; the byte 10 becomes "0a", so leading zeros are kept.
        char b[3];
        for (int32_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", bytes[i]), s += b;
        return s;
    }
    void put(const std::string& name, const std::string& bytes) {
        FILE* f = std::fopen((root + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

TEST_F(MediaDriverTest, DigestEdgeCases) {
    put("empty", "");
    uint8_t out[32];
    // A known fill, so that the check of out[0] shows whether a refused call wrote anything.
    std::memset(out, 0xEE, sizeof out);
    // A buffer that is too small is not an error: the call answers the size needed, 32 for 16
    // offered, and leaves the buffer untouched.
    EXPECT_EQ(digest(1, root + "/empty", out, 16), 32);
    EXPECT_EQ(error(), QU_ERR_NONE);
    EXPECT_EQ(out[0], 0xEE);
    // Algorithm 0 is SHA-1 with 20 bytes and 1 is SHA-256 with 32; a larger buffer is fine and the
    // result says how much of it was filled.
    EXPECT_EQ(digest(0, root + "/empty", out, 32), 20);
    EXPECT_EQ(hex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digest(1, root + "/empty", out, 32), 32);
    EXPECT_EQ(hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The first number past the known algorithms.
    EXPECT_EQ(digest(2, root + "/empty", out, 32), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(message(), "invalid hash algorithm");
    EXPECT_EQ(api->digestFile(handle, fs, 0, nullptr, nullptr, out, 32), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_POINTER);
    std::string empty = root + "/empty";
    MemoryStreamParams p = text(empty);
    EXPECT_EQ(api->digestFile(handle, fs, 0, nullptr, &p, nullptr, 32), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_POINTER);
    EXPECT_EQ(digest(0, root + "/missing", out, 32), -1);
    EXPECT_EQ(error(), QU_ERR_NOT_FOUND);
    ObjectReference* stream = api->open(handle, fs, nullptr, &p, QU_OPEN_READ);
    ASSERT_NE(stream, nullptr);
    // A live reference of the wrong kind, here a stream, must be turned down by its type and not
    // used as a file system.
    EXPECT_EQ(api->digestFile(handle, stream, 0, nullptr, &p, out, 32), -1);
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(message(), "not a FileSystem instance");
    quReleaseObject(handle, stream);
}

TEST_F(MediaDriverTest, DigestMatchesTheCoreutils) {
    QU_SKIP_WITHOUT(QU_SHA1SUM_PROGRAM, "sha1sum");
    QU_SKIP_WITHOUT(QU_SHA256SUM_PROGRAM, "sha256sum");
    // Empty and single-byte files, the sizes on both sides of 256, and one beyond 64 KiB that is
    // no multiple of a round block size.
    for (size_t size : {0, 1, 255, 256, 257, 70001}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // i * 131 alone repeats its low byte every 256 bytes. The shifted term breaks that up:
        // offset 0 gives 0 and offset 256 gives 8, so blocks read twice or out of order would
        // change the digest.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 5));
        put("f", bytes);
        for (auto [algorithm, program] : {std::pair{0u, QU_SHA1SUM_PROGRAM}, std::pair{1u, QU_SHA256SUM_PROGRAM}}) {
            std::string command = std::string(program) + " '" + root + "/f'";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char line[200] = {0};
            ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
            pclose(pipe);
            uint8_t out[32];
            int32_t n = digest(algorithm, root + "/f", out, sizeof out);
            // Stops here on -1, since 2 * n below would turn into a huge length.
            ASSERT_GT(n, 0);
            // The tools print the hex digest first and the file name after it, so the first 40 or
            // 64 characters are compared.
            EXPECT_EQ(hex(out, n), std::string(line).substr(0, 2 * n));
        }
    }
}

TEST_F(MediaDriverTest, ShortAndFailedReadsFailTheDigestAndTheBlob) {
    // The first file promises ten bytes and ends after three; the second has an honest size, but
    // each read answers all ones.
    driver.files["short"] = {"abc", 10, false, false};
    driver.files["broken"] = {"abc", 3, true, false};
    uint8_t out[32];
    for (const char* name : {"lie://short", "lie://broken"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(digest(1, name, out, sizeof out), -1);
        EXPECT_EQ(error(), QU_ERR_IO_FAILURE);
        // No extension: the binary handler, which must not wait for bytes that never come.
        std::string path = name;
        MemoryStreamParams p = text(path);
        EXPECT_EQ(quLoadObjectFromFile(handle, nullptr, &p, nullptr), nullptr);
        EXPECT_EQ(error(), QU_ERR_IO_FAILURE);
    }
}

TEST_F(MediaDriverTest, AFailingCloseFailsTheStore) {
    std::string dataPath = "lie://data", copyPath = "lie://copy";
    MemoryStreamParams data = text(dataPath);
    // No extension, so this loads as a plain blob of seven bytes.
    driver.files["data"] = {"payload", 7, false, false};
    ObjectReference* blob = quLoadObjectFromFile(handle, nullptr, &data, nullptr);
    ASSERT_NE(blob, nullptr) << error() << " " << message();
    MemoryStreamParams copy = text(copyPath);
    // Creates "copy" in the driver's map, which the next lines need in order to set its flag.
    EXPECT_TRUE(quStoreObjectToFile(handle, blob, nullptr, &copy, nullptr));
    EXPECT_EQ(driver.files["copy"].bytes, "payload");
    driver.files["copy"].failClose = true;
    // The bytes are accepted as before and only the close answers -1. The store must still fail,
    // because a file system may report a lost write as late as the close.
    EXPECT_FALSE(quStoreObjectToFile(handle, blob, nullptr, &copy, nullptr));
    EXPECT_EQ(error(), QU_ERR_IO_FAILURE);
    quReleaseObject(handle, blob);
}

TEST_F(MediaDriverTest, HandlersAndIteratorsThroughTheirTables) {
    auto* registries = static_cast<const IMediaRegistryFunctions*>(quGetInterface(handle, QU_TYPE_IMEDIA_REGISTRY));
    auto* handlers = static_cast<const IMediaHandlerFunctions*>(quGetInterface(handle, QU_TYPE_IMEDIA_HANDLER));
    auto* iterators =
        static_cast<const IMediaHandlerIteratorFunctions*>(quGetInterface(handle, QU_TYPE_IMEDIA_HANDLER_ITERATOR));
    ASSERT_TRUE(registries && handlers && iterators);
    ObjectReference* registry = ReferenceTable_makeReference(core, MediaRegistry_getDefault(core), kReferenceExternal);
    ASSERT_NE(registry, nullptr);
    // Only the name matters, no such file exists; the upper-case extension must still find the
    // handler of ".res".
    std::string resource = "x/y.RES";
    MemoryStreamParams p = text(resource);
    ObjectReference* it = registries->iterateByPath(handle, registry, nullptr, &p);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(iterators->atEnd(handle, it), 0);
    ObjectReference* current = iterators->current(handle, it);
    ASSERT_NE(current, nullptr);
    char buffer[64];
    // `size` works both ways: it goes in as the room in the buffer, 64, and comes back as the
    // length of the text without a NUL.
    MemoryStreamParams out = {reinterpret_cast<const uint8_t*>(buffer), sizeof buffer};
    ASSERT_TRUE(handlers->getName(handle, current, nullptr, &out));
    EXPECT_EQ(std::string(buffer, out.size), "Quillora Resource File");
    // Set up again because getName replaced the size with the length of the name; left as it was,
    // it would offer too little room in general.
    out = {reinterpret_cast<const uint8_t*>(buffer), sizeof buffer};
    ASSERT_TRUE(handlers->getExtensions(handle, current, nullptr, &out));
    EXPECT_EQ(std::string(buffer, out.size), ".res");
    EXPECT_EQ(handlers->getFlag(handle, current), 0);
    EXPECT_EQ(handlers->getObjectType(handle, current), 4u);
    EXPECT_EQ(handlers->canLoad(handle, current), 1);
    EXPECT_EQ(handlers->canStore(handle, current), 1);
    // The answers are 1, 0 or -1, where -1 means an error: here the iterator is passed where a
    // handler belongs.
    EXPECT_EQ(handlers->canLoad(handle, it), -1);
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    // The list holds one handler, so this step succeeds and lands on the end; only the step after
    // it fails.
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_EQ(iterators->atEnd(handle, it), 1);
    EXPECT_FALSE(iterators->next(handle, it));
    EXPECT_EQ(error(), QU_ERR_AT_END);
    EXPECT_EQ(iterators->atEnd(handle, it), 1);
    EXPECT_EQ(iterators->current(handle, it), nullptr);
    EXPECT_EQ(error(), QU_ERR_AT_END);
    // At its end an iterator counts as none; one made from an empty list is at its end at once.
    ObjectReference* none = registries->iterateByObjectType(handle, registry, 12345);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(iterators->atEnd(handle, none), 1);
    EXPECT_EQ(iterators->equals(handle, it, none), 1);
    EXPECT_EQ(iterators->equals(handle, it, nullptr), 1);
    // All bits set asks for the handlers of every object type, so this iterator starts on a
    // handler and differs from an ended one.
    ObjectReference* all = registries->iterateByObjectType(handle, registry, 0xFFFFFFFFu);
    EXPECT_EQ(iterators->equals(handle, all, none), 0);
    EXPECT_EQ(iterators->equals(handle, all, all), 1);
    // A handler is no iterator, so the comparison is an error and not merely unequal.
    EXPECT_EQ(iterators->equals(handle, all, current), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_OBJECT_KIND);
    // Property 0: the registry's file system; type property 0: the default registry.
    ObjectReference* fileSystem = nullptr;
    ASSERT_TRUE(quGetProperty(handle, registry, 0, &fileSystem, sizeof fileSystem));
    EXPECT_EQ(quIsSame(handle, fileSystem, fs), 1);
    ObjectReference* byType = nullptr;
    ASSERT_TRUE(quGetTypeProperty(handle, QU_TYPE_MEDIA_REGISTRY, 0, &byType, sizeof byType));
    EXPECT_EQ(quIsSame(handle, byType, registry), 1);
    EXPECT_FALSE(quSetProperty(handle, registry, 0, &fileSystem, sizeof fileSystem));
    EXPECT_EQ(error(), QU_ERR_PROPERTY_READ_ONLY);
    EXPECT_EQ(quGetProperty(handle, registry, QU_PROP_EXTERNAL_REFERENCE_COUNT, buffer, 4), true);
    // Each call handed out a reference of its own, even where two name the same object, as
    // `fileSystem` and `fs` do. `fs` is left to TearDown.
    for (ObjectReference* r : {current, it, none, all, registry, fileSystem, byType})
        EXPECT_TRUE(quReleaseObject(handle, r));
}

}  // namespace
}  // namespace qu::test
