// Failures put in front of the POSIX calls through the platform seam: CI
// runs as root, so permission errors cannot come from chmod.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/stream/storage.h"
#include "io/io_test_support.h"
#include "platform/native_file.h"

namespace qu::test {
namespace {

using platform::NativeFileCalls;

// Which call fails, and how.
struct Injection {
    // Zero means the call goes through to the real one. Any other value is the errno its wrapper
    // reports, on every call until it is cleared.
    std::atomic<int> openErrno{0}, writeErrno{0}, readErrno{0}, renameErrno{0}, mkdirErrno{0}, unlinkErrno{0},
        rmdirErrno{0}, closeErrno{0}, opendirErrno{0}, mmapErrno{0};
    // A cap on the request rather than a failure. It counts only while readErrno is zero, since
    // the read wrapper checks that first.
    std::atomic<size_t> shortRead{0};  // the most a read delivers (0: as asked)
};
// Global because the wrappers are lambdas without captures, stored as plain function pointers.
// They can reach the settings no other way.
Injection injected;

const NativeFileCalls& real() { return platform::NativeFile_systemCalls(); }
// The failure value is a parameter because the calls signal failure differently: -1 as int or
// ssize_t, a null DIR*, or MAP_FAILED.
template <class T>
T failWith(std::atomic<int>& e, T failure) {
    errno = e.load();
    return failure;
}

// Starts from a copy of the system table, so an entry not replaced below keeps its real behaviour.
// Each wrapper reads the injection when called, so a test can switch a failure on while a stream
// is open.
NativeFileCalls makeCalls() {
    NativeFileCalls c = real();
    c.open = [](const char* p, int f, mode_t m) { return injected.openErrno ? failWith(injected.openErrno, -1) : real().open(p, f, m); };
    c.write = [](int fd, const void* b, size_t n) -> ssize_t {
        return injected.writeErrno ? failWith(injected.writeErrno, ssize_t(-1)) : real().write(fd, b, n);
    };
    c.read = [](int fd, void* b, size_t n) -> ssize_t {
        if (injected.readErrno) return failWith(injected.readErrno, ssize_t(-1));
        size_t most = injected.shortRead.load();
        // With shortRead at 7, a request for 70000 bytes asks the system for 7, and one for 5
        // stays 5. A capped request is never zero, so a return of 0 still means the end of the
        // file.
        return real().read(fd, b, most && n > most ? most : n);
    };
    c.rename = [](const char* a, const char* b) { return injected.renameErrno ? failWith(injected.renameErrno, -1) : real().rename(a, b); };
    c.mkdir = [](const char* p, mode_t m) { return injected.mkdirErrno ? failWith(injected.mkdirErrno, -1) : real().mkdir(p, m); };
    c.unlink = [](const char* p) { return injected.unlinkErrno ? failWith(injected.unlinkErrno, -1) : real().unlink(p); };
    c.rmdir = [](const char* p) { return injected.rmdirErrno ? failWith(injected.rmdirErrno, -1) : real().rmdir(p); };
    c.close = [](int fd) {
        // The real close runs first, whatever is injected, so a reported failure does not leak the
        // descriptor.
        int r = real().close(fd);
        return injected.closeErrno ? failWith(injected.closeErrno, -1) : r;
    };
    c.opendir = [](const char* p) { return injected.opendirErrno ? failWith(injected.opendirErrno, static_cast<DIR*>(nullptr)) : real().opendir(p); };
    c.mmap = [](void* a, size_t n, int p, int f, int fd, off_t o) -> void* {
        return injected.mmapErrno ? failWith(injected.mmapErrno, MAP_FAILED) : real().mmap(a, n, p, f, fd, o);
    };
    return c;
}
// Defined after injected and kept for the whole run, because the platform layer is handed its
// address rather than a copy.
const NativeFileCalls kInjecting = makeCalls();

class NativeFailureTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        platform::NativeFile_setCalls(&kInjecting);
    }
    void TearDown() override {
        platform::NativeFile_setCalls(nullptr);
        // The injections outlive a test, so one left set by an early ASSERT return, or by a test
        // that never clears it, would fail the next test's calls. They are cleared before the base
        // class tears down.
        for (auto* e : {&injected.openErrno, &injected.writeErrno, &injected.readErrno, &injected.renameErrno,
                        &injected.mkdirErrno, &injected.unlinkErrno, &injected.rmdirErrno, &injected.closeErrno,
                        &injected.opendirErrno, &injected.mmapErrno})
            *e = 0;
        injected.shortRead = 0;
        FileSystemTest::TearDown();
    }
};

// One row of the failure table. The first word of name selects the operation to run, so a new row
// must start with one of the words tested in the loop.
struct OperationCase {
    const char* name;
    std::atomic<int>* injection;
    int error;
    uint32_t expected;
};

TEST_F(NativeFailureTest, EachOperationReportsItsFailure) {
    put("f", "contents");
    // Made with the plain POSIX call, not through the seam, to give the rmdir case an existing
    // directory.
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
    const OperationCase cases[] = {
        {"open EACCES", &injected.openErrno, EACCES, QU_ERR_IO_FAILURE},
        {"open ENOENT", &injected.openErrno, ENOENT, QU_ERR_NOT_FOUND},
        {"open ENOMEM", &injected.openErrno, ENOMEM, QU_ERR_OUT_OF_MEMORY},
        {"rename EACCES", &injected.renameErrno, EACCES, QU_ERR_IO_FAILURE},
        {"remove EIO", &injected.unlinkErrno, EIO, QU_ERR_IO_FAILURE},
        {"mkdir EACCES", &injected.mkdirErrno, EACCES, QU_ERR_IO_FAILURE},
        {"rmdir EIO", &injected.rmdirErrno, EIO, QU_ERR_IO_FAILURE},
        {"list EACCES", &injected.opendirErrno, EACCES, QU_ERR_IO_FAILURE},
        {"map ENOMEM", &injected.mmapErrno, ENOMEM, QU_ERR_IO_FAILURE},
    };
    for (const OperationCase& c : cases) {
        // Without this, the code left by the previous row could satisfy the check of this one.
        clearError();
        *c.injection = c.error;
        bool ok;
        std::string name = c.name;
        // A prefix test: rfind with position 0 matches only at the start, so the three open rows
        // share this branch.
        if (name.rfind("open", 0) == 0) {
            CallbackStream* s = FileSystem_open(engine, fs, at("f"), QU_OPEN_READ);
            ok = s != nullptr;
            if (s) TypeRegistry_destroyObject(engine, s);
        } else if (name.rfind("rename", 0) == 0) {
            ok = FileSystem_rename(engine, fs, at("f"), at("g"));
        } else if (name.rfind("remove", 0) == 0) {
            ok = FileSystem_remove(engine, fs, at("f"));
        } else if (name.rfind("mkdir", 0) == 0) {
            ok = FileSystem_mkdir(engine, fs, at("new"), 0);
        } else if (name.rfind("rmdir", 0) == 0) {
            ok = FileSystem_rmdir(engine, fs, at("d"), 0);
        } else if (name.rfind("list", 0) == 0) {
            ListOptions o{0, 1, 0xFF, 1, 0, 0, 0};
            ok = FileSystem_list(engine, fs, path(root), &o, [](EngineCore*, Path*, void*) { return true; }, nullptr);
        } else {
            MappedFile* m = FileSystem_map(engine, fs, at("f"), QU_OPEN_READ);
            ok = m != nullptr;
            if (m) TypeRegistry_destroyObject(engine, m);
        }
        *c.injection = 0;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(lastError(), c.expected) << c.name;
    }
    // The failed rename and remove must have left the file and its contents in place.
    EXPECT_EQ(slurp("f"), "contents");
}

TEST_F(NativeFailureTest, AListingThatIgnoresErrorsLeavesNone) {
    injected.opendirErrno = EACCES;
    // Same options as the list row above except for the last field, 1 instead of 0, which turns
    // the same EACCES into a success.
    ListOptions o{0, 1, 0xFF, 1, 0, 0, 1};
    EXPECT_TRUE(FileSystem_list(engine, fs, path(root), &o, [](EngineCore*, Path*, void*) { return true; }, nullptr));
    EXPECT_EQ(lastError(), 0u);
}

TEST_F(NativeFailureTest, AFailedWriteLeavesTheOldFile) {
    put("t", "old");
    for (int error : {ENOSPC, EIO}) {
        CallbackStream* s = FileSystem_open(engine, fs, at("t"), QU_OPEN_WRITE);
        ASSERT_NE(s, nullptr);
        injected.writeErrno = error;
        std::string big(200000, 'n');  // larger than the buffer: written at once
        // Only a full count would be wrong here, so the check does not fix what a failed write
        // returns.
        EXPECT_NE(CallbackStream_write(engine, &s->base, big.data(), big.size()), big.size());
        injected.writeErrno = 0;
        // The injection is already off, yet the close must fail: the stream has to remember the
        // earlier write error, or it would put a truncated file over the old one.
        EXPECT_FALSE(CallbackStream_close(engine, s));
        TypeRegistry_destroyObject(engine, s);
        EXPECT_EQ(slurp("t"), "old");
    }
    // a failure that only shows at the flush of the close
    CallbackStream* s = FileSystem_open(engine, fs, at("t"), QU_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    // Three bytes fit in the buffer, so the write succeeds and the error can surface only when
    // they are flushed.
    EXPECT_EQ(CallbackStream_write(engine, &s->base, "new", 3), 3u);
    injected.writeErrno = ENOSPC;
    EXPECT_FALSE(CallbackStream_flush(engine, &s->base));
    EXPECT_FALSE(CallbackStream_close(engine, s));
    injected.writeErrno = 0;
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(slurp("t"), "old");
    // and one at the close itself
    s = FileSystem_open(engine, fs, at("t"), QU_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    injected.closeErrno = EIO;
    // Nothing was written this time, so the error of close alone must keep the old file.
    EXPECT_FALSE(CallbackStream_close(engine, s));
    injected.closeErrno = 0;
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(slurp("t"), "old");
}

TEST_F(NativeFailureTest, CopiesFailOnReadWriteAndCloseErrorsAndKeepTheTarget) {
    put("src", std::string(50000, 's'));
    put("dst", "keep");
    // The close case matters most: all 50000 bytes may have been written by then, but the copy
    // must still fail and leave the target alone.
    for (std::atomic<int>* injection : {&injected.readErrno, &injected.writeErrno, &injected.closeErrno}) {
        clearError();
        *injection = EIO;
        EXPECT_FALSE(FileSystem_copy(engine, fs, at("src"), at("dst")));
        *injection = 0;
        EXPECT_EQ(slurp("dst"), "keep");
    }
}

TEST_F(NativeFailureTest, AReadErrorIsAllOnesAndShortReadsAreNotTheEnd) {
    put("r", std::string(100000, 'r'));
    CallbackStream* s = FileSystem_open(engine, fs, at("r"), QU_OPEN_READ);
    ASSERT_NE(s, nullptr);
    injected.readErrno = EIO;
    char b[16];
    // All ones marks an error, since 0 already means the end of the data.
    EXPECT_EQ(CallbackStream_read(engine, &s->base, b, sizeof b), ~uint64_t(0));
    // through the storage's reader view: a failure, not the end of the data
    clearError();
    EXPECT_FALSE(InputStream_read(engine, Storage_reader(&s->base), b, 1, sizeof b));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    injected.readErrno = 0;
    // The same stream carries on, so the failed reads must neither stick nor move the position. At
    // 7 bytes a call, 100000 bytes take 14285 full reads and a last one of 5.
    injected.shortRead = 7;
    std::string all;
    char chunk[70000];
    uint64_t n;
    // The second test keeps an error value from being passed to append as a length.
    while ((n = CallbackStream_read(engine, &s->base, chunk, sizeof chunk)) > 0 && n != ~uint64_t(0))
        all.append(chunk, n);
    EXPECT_EQ(all.size(), 100000u);
    TypeRegistry_destroyObject(engine, s);
}

TEST_F(NativeFailureTest, ReadWriteOpenFallsBackToANewFileOnlyWhenMissing) {
    put("x", "data");
    injected.openErrno = EACCES;
    // EACCES says the file may well exist, so creating a new one in its place would lose its data.
    EXPECT_EQ(FileSystem_open(engine, fs, at("x"), 3), nullptr);
    injected.openErrno = 0;
    EXPECT_EQ(slurp("x"), "data");
}

TEST_F(NativeFailureTest, MovesCopyOnlyAcrossFileSystems) {
    put("m", "moving");
    // EXDEV is how rename reports that the two paths lie on different file systems. The move must
    // then copy and delete the source, whereas the EACCES row above must simply fail.
    injected.renameErrno = EXDEV;
    EXPECT_TRUE(FileSystem_rename(engine, fs, at("m"), at("n")));
    injected.renameErrno = 0;
    EXPECT_EQ(slurp("n"), "moving");
    EXPECT_EQ(slurp("m"), "<missing>");
}

}  // namespace
}  // namespace qu::test
