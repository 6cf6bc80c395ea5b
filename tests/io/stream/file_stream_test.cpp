/*
 * Builds mapped files and callback streams from parameter blocks through the type registry, then
 * checks how they behave when their callbacks are counted, absent or throwing. The fixture's
 * helper looks a type up by id and passes the block with its byte size, and that size has to fit a
 * constructor. Destroying an object is what runs its unmap or close callback, so the counters are
 * file-level variables set to zero just before the destroy call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/object/object.h"
#include "io/io_test_support.h"

namespace qu::test {
namespace {

int unmapCalls = 0;
// Clears the view's data pointer as a real unmap would, and counts the call so that a second unmap
// of the same object would show.
DriverResult countingUnmap(MappedView* view) {
    ++unmapCalls;
    view->data = nullptr;
    return QU_DRIVER_OK;
}
const UnmapFunctions kCountingUnmap = {1, countingUnmap};

uint64_t throwingRead(void*, uint64_t, uint64_t, void*) { throw std::runtime_error("read"); }
int closeCalls = 0;
int countingClose(void*) {
    ++closeCalls;
    return 0;
}
const StreamFunctions kThrowing = {1, countingClose, throwingRead, nullptr, nullptr, nullptr, nullptr};
const StreamFunctions kEmpty = {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class FileStreamTest : public ModuleEngineTest {
protected:
    void* make(uint32_t id, const void* params, uint64_t size) {
        return TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, id), params, size);
    }
};

TEST_F(FileStreamTest, MappedFileUnmapsOnceAndReportsItsFlags) {
    char bytes[4] = "abc";
    // The 3 after the path is the flags value that the property read below must return.
    MappedFileParams params{path("m"), 3, MappedView{bytes, 3, nullptr}, &kCountingUnmap};
    auto* m = static_cast<MappedFile*>(make(kMappedFileTypeId, &params, sizeof params));
    ASSERT_NE(m, nullptr);
    uint32_t flags = 0;
    EXPECT_TRUE(Object_getProperty(engine, m, kMappedFileFlagsProperty, &flags, 4));
    EXPECT_EQ(flags, 3u);
    unmapCalls = 0;
    TypeRegistry_destroyObject(engine, m);
    EXPECT_EQ(unmapCalls, 1);
    // The same block with a size of 40 matches no constructor, so creation gives null and sets an
    // error instead of reading a partial block.
    EXPECT_EQ(make(kMappedFileTypeId, &params, 40), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

TEST_F(FileStreamTest, CallbackStreamModeAndMissingSlots) {
    CallbackStreamParams params{nullptr, 5, nullptr, &kEmpty};
    auto* s = static_cast<CallbackStream*>(make(kCallbackStreamTypeId, &params, sizeof params));
    ASSERT_NE(s, nullptr);
    uint32_t mode = 0;
    EXPECT_TRUE(Object_getProperty(engine, s, kCallbackStreamModeProperty, &mode, 4));
    EXPECT_EQ(mode, 5u);
    char b[4];
    // With a null slot each operation reports its own failure value: all bits set for read and
    // write, false for flush and seek, -1 for tell.
    EXPECT_EQ(CallbackStream_read(engine, &s->base, b, 4), ~uint64_t(0));
    EXPECT_EQ(CallbackStream_write(engine, &s->base, b, 4), ~uint64_t(0));
    EXPECT_FALSE(CallbackStream_flush(engine, &s->base));
    EXPECT_EQ(CallbackStream_tell(engine, &s->base), -1);
    EXPECT_FALSE(CallbackStream_seek(engine, &s->base, 1, 2));
    // The close slot is null too, so destruction has to cope without a callback.
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(make(kCallbackStreamTypeId, &params, 24), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

TEST_F(FileStreamTest, AThrowingCallbackFailsTheReadAndTheStreamStillCloses) {
    CallbackStreamParams params{path("t"), 1, nullptr, &kThrowing};
    auto* s = static_cast<CallbackStream*>(make(kCallbackStreamTypeId, &params, sizeof params));
    ASSERT_NE(s, nullptr);
    char b[4];
    // The exception must not leave the read call: it becomes the all-ones result plus an error
    // code, and the stream stays usable enough to be closed.
    EXPECT_EQ(CallbackStream_read(engine, &s->base, b, 4), ~uint64_t(0));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_CALLBACK);
    closeCalls = 0;
    TypeRegistry_destroyObject(engine, s);
    EXPECT_EQ(closeCalls, 1);
}

}  // namespace
}  // namespace qu::test
