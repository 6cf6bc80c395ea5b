// The binary history media type: registered by every registry built with
// registerAll, found by its media type and extension, loading nothing and
// refusing to store a history (the registry records an input/output error).
#include "core/object/object.h"
#include "core/text/string_printer.h"
#include "ink/history/history_group.h"
#include "ink/history/history_media.h"
#include "io/media/media_registry.h"
#include "tests/io/io_test_support.h"

namespace qu::test {
namespace {

class HistoryMediaTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        MediaRegistryParams params{fs, 1};
        registry = static_cast<MediaRegistry*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kMediaRegistryTypeId), &params, sizeof params));
        ASSERT_NE(registry, nullptr);
        RefCountedObject_retain(engine, registry);
    }
    void TearDown() override {
        RefCountedObject_release(engine, registry);
        FileSystemTest::TearDown();
    }
    MediaRegistry* registry = nullptr;
};

TEST_F(HistoryMediaTest, BistIsRegisteredLoadsNothingAndRefusesToStore) {
    HandlerListNode* all = MediaRegistry_findByObjectType(engine, registry, 0xFFFFFFFFu);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, all->handler), kBinaryHistoryMediaHandlerTypeId) << "the lowest type id first";
    HandlerListNode* byType = MediaRegistry_findByMediaType(engine, registry, "application/vnd.quillora.bist");
    ASSERT_NE(byType, nullptr);
    HandlerListNode* byPath = MediaRegistry_findByPath(engine, registry, at("undo.BIST"));
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byPath->handler, byType->handler);
    auto* handler = static_cast<MediaHandler*>(byType->handler);
    EXPECT_STREQ(MediaHandler_methods(handler)->info(engine, handler)->name, "Binary history data");

    {
        std::FILE* file = std::fopen((root + "/saved.bist").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("anything", file);
        std::fclose(file);
    }
    uint8_t shared = 0xAA;
    EXPECT_EQ(MediaRegistry_load(engine, registry, at("saved.bist"), nullptr, &shared, nullptr), nullptr);

    auto* group = static_cast<History*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kHistoryGroupTypeId)));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(MediaHandler_methods(handler)->canStore(engine, handler, group));
    EXPECT_FALSE(MediaHandler_methods(handler)->canStore(engine, handler, fs));
    EXPECT_FALSE(MediaRegistry_store(engine, registry, group, at("out.bist"), nullptr, nullptr));
    EXPECT_EQ(Error_current(engine), QU_ERR_IO_FAILURE);
    TypeRegistry_destroyObject(engine, group);
}

}  // namespace
}  // namespace qu::test
