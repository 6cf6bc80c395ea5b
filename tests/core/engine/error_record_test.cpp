#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "core/engine/core_services.h"
#include "core/engine/error_messages.h"
#include "tests/core/engine_test_support.h"

using namespace qu;

namespace {

// The codes are part of the interface with applications.
TEST(ErrorCodes, TableOfCodes) {
    struct Code {
        uint32_t value, expected;
    };
    const Code codes[] = {
        {QU_ERR_NONE, 0x00000000},
        {QU_ERR_INVALID_ARGUMENT, 0x01000000},
        {QU_ERR_INVALID_ENGINE, 0x01010001},
        {QU_ERR_INVALID_OBJECT, 0x01010002},
        {QU_ERR_INVALID_VERSION, 0x01020000},
        {QU_ERR_OUT_OF_RANGE, 0x01020002},
        {QU_ERR_INVALID_OBJECT_KIND, 0x01020003},
        {QU_ERR_INVALID_SIZE, 0x01020005},
        {QU_ERR_AT_END, 0x01020006},
        {QU_ERR_INVALID_POINTER, 0x01030000},
        {QU_ERR_INVALID_CALLBACK, 0x01030001},
        {QU_ERR_NO_SUCH_TYPE, 0x01040000},
        {QU_ERR_NOT_INSTANTIABLE, 0x01040001},
        {QU_ERR_NO_SUCH_CONSTRUCTOR, 0x01040002},
        {QU_ERR_NO_SUCH_INTERFACE, 0x01040003},
        {QU_ERR_NO_SUCH_PROPERTY, 0x01040004},
        {QU_ERR_PROPERTY_READ_ONLY, 0x01040005},
        {QU_ERR_NOT_SERIALIZABLE, 0x01040006},
        {QU_ERR_NOT_SUPPORTED, 0x02000000},
        {QU_ERR_INVALID_STATE, 0x03000000},
        {QU_ERR_LIMIT_EXCEEDED, 0x03010000},
        {QU_ERR_NOT_MODIFIABLE, 0x03010002},
        {QU_ERR_NESTING_MISMATCH, 0x03010003},
        {QU_ERR_NOT_INITIALIZED, 0x03020001},
        {QU_ERR_NO_SUCH_BUNDLE, 0x03080000},
        {QU_ERR_NO_SUCH_CONFIGURATION, 0x03080001},
        {QU_ERR_CONFIGURATION_COMMAND_FAILED, 0x03080002},
        {QU_ERR_CONFIGURATION_FAILED, 0x03080003},
        {QU_ERR_OUT_OF_MEMORY, 0x04000001},
        {QU_ERR_IO_FAILURE, 0x04000002},
        {QU_ERR_END_OF_DATA, 0x04000003},
        {QU_ERR_INTERNAL, 0x04000004},
        {QU_ERR_CANCELLED, 0x04000005},
        {QU_ERR_NOT_FOUND, 0x04000006},
    };
    for (const Code& code : codes) EXPECT_EQ(code.value, code.expected);
    EXPECT_STREQ(kMessageInvalidEngine, "The engine reference is invalid.");
    EXPECT_STREQ(kMessageInvalidVersion, "The requested version is invalid.");
    EXPECT_STREQ(kMessageNoSuchInterface, "The specified interface does not exist.");
    EXPECT_STREQ(kMessageNoFunctions, "The specified interface has no functions.");
    EXPECT_STREQ(kMessageInvalidMemoryFunctions, "The memory functions are invalid.");
}

class ErrorRecordTest : public qu::test::EngineTest {
protected:
    void TearDown() override {
        clearError();
        EXPECT_EQ(CoreServices_activeErrorCount(), 0u);
        EngineTest::TearDown();
    }
    std::string message() {
        const char* text = nullptr;
        CoreServices_getError(engine, &text);
        return text;
    }
};

TEST_F(ErrorRecordTest, MessagesAreTextOrFormatted) {
    CoreServices_setError(engine, QU_ERR_INVALID_ENGINE, kMessageInvalidEngine);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ENGINE);
    EXPECT_EQ(message(), kMessageInvalidEngine);
    CoreServices_setError(engine, QU_ERR_NOT_FOUND, "%s:%d", "file", 12);
    EXPECT_EQ(message(), "file:12");
    // Callers' text goes in as an argument: its '%' is kept, never expanded.
    CoreServices_setError(engine, QU_ERR_NOT_FOUND, "%s", "100% %s %n");
    EXPECT_EQ(message(), "100% %s %n");
    CoreServices_setError(engine, QU_ERR_NOT_FOUND, nullptr);
    EXPECT_EQ(message(), "");
}

TEST_F(ErrorRecordTest, LongMessagesAreCutAtACharacterBoundary) {
    std::string ascii(2000, 'x');
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, "%s", ascii.c_str());
    EXPECT_EQ(message(), ascii.substr(0, 1023));
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, ascii.c_str());  // no '%': taken as it is
    EXPECT_EQ(message().size(), 1023u);
    // 1022 bytes and then a three-byte character that would straddle the cut.
    std::string utf8 = std::string(1022, 'y') + "\xE2\x82\xAC" + "tail";
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, "%s", utf8.c_str());
    EXPECT_EQ(message(), std::string(1022, 'y'));
    std::string exact = std::string(1020, 'z') + "\xE2\x82\xAC" + "more";
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, exact.c_str());
    EXPECT_EQ(message(), exact.substr(0, 1023));
}

TEST_F(ErrorRecordTest, TheActiveCountFollowsTheRecords) {
    uint32_t base = CoreServices_activeErrorCount();
    CoreServices_setError(engine, QU_ERR_CANCELLED, nullptr);
    CoreServices_setError(engine, QU_ERR_CANCELLED, nullptr);
    EXPECT_EQ(CoreServices_activeErrorCount(), base + 1);
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    EXPECT_EQ(CoreServices_activeErrorCount(), base + 1);
    clearError();
    EXPECT_EQ(CoreServices_activeErrorCount(), base);
}

// Records are per thread; a thread's record goes when the thread ends.
TEST_F(ErrorRecordTest, RecordsArePerThread) {
    CoreServices_setError(engine, QU_ERR_CANCELLED, nullptr);
    uint64_t blocks = engine->statistics.liveBlocks;
    std::thread([&] {
        EXPECT_EQ(lastError(), QU_ERR_NONE);  // made its own, empty record
        EXPECT_EQ(engine->statistics.liveBlocks, blocks + 1);
        CoreServices_setError(engine, 0, nullptr);  // clearing: nothing changes
        EXPECT_EQ(CoreServices_activeErrorCount(), 1u);
        CoreServices_setError(engine, QU_ERR_IO_FAILURE, "other thread");
        EXPECT_EQ(CoreServices_activeErrorCount(), 2u);
    }).join();
    EXPECT_EQ(engine->statistics.liveBlocks, blocks);  // freed with its thread
    EXPECT_EQ(CoreServices_activeErrorCount(), 1u);
    EXPECT_EQ(lastError(), QU_ERR_CANCELLED);
}

TEST_F(ErrorRecordTest, ReadingWithNothingActiveMakesNoRecord) {
    clearError();
    ASSERT_EQ(CoreServices_activeErrorCount(), 0u);
    uint64_t blocks = engine->statistics.liveBlocks;
    std::thread([&] {
        const char* text = nullptr;
        EXPECT_EQ(CoreServices_getError(engine, &text), QU_ERR_NONE);
        EXPECT_STREQ(text, "");
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(engine->statistics.liveBlocks, blocks);
    }).join();
}

// Records still held by threads go when the engine goes.
TEST_F(ErrorRecordTest, EngineDestructionFreesRecordsOfLiveThreads) {
    std::atomic<int> step{0};
    std::thread holder([&] {
        CoreServices_setError(engine, QU_ERR_CANCELLED, nullptr);
        step = 1;
        while (step != 2) std::this_thread::yield();
    });
    while (step != 1) std::this_thread::yield();
    EngineCore_destroy(engine);
    engine = nullptr;
    EXPECT_EQ(CoreServices_activeErrorCount(), 0u);
    EXPECT_EQ(qu::test::CountingMemory::liveBlocks.load(), 0);
    step = 2;
    holder.join();
}

}  // namespace
