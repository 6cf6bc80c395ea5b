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

using HistoryMediaTest = RegistryFileTest;

// Each row drives one pass of the first test: lookups by mediaType and by upperCasePath must lead
// to the same handler, whose type id and reported name must match the row. The path carries its
// extension in capitals so that a match proves the lookup ignores case. The file is really created
// on disk before loading is tried.
struct HistoryMediaCase {
    uint32_t typeId;
    const char* name;
    const char* mediaType;
    const char* upperCasePath;
    const char* file;
};

const HistoryMediaCase kHistoryMediaCases[] = {
    {kJsonHistoryMediaHandlerTypeId, "JSON based history", "application/vnd.quillora.jist", "undo.JIST", "saved.jist"},
    {kBinaryHistoryMediaHandlerTypeId, "Binary history data", "application/vnd.quillora.bist", "undo.BIST", "saved.bist"},
};

TEST_F(HistoryMediaTest, BothTypesAreRegisteredFirstLoadNothingAndRefuseToStore) {
    // Just the first two nodes of the list are checked, so further handlers may follow them
    // without failing the test.
    HandlerListNode* all = MediaRegistry_findByObjectType(engine, registry, 0xFFFFFFFFu);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, all->handler), kJsonHistoryMediaHandlerTypeId) << "the lowest type id first";
    ASSERT_NE(all->next, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, all->next->handler), kBinaryHistoryMediaHandlerTypeId);

    auto* group = static_cast<History*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kHistoryGroupTypeId)));
    ASSERT_NE(group, nullptr);
    for (const HistoryMediaCase& c : kHistoryMediaCases) {
        SCOPED_TRACE(c.mediaType);
        HandlerListNode* byType = MediaRegistry_findByMediaType(engine, registry, c.mediaType);
        ASSERT_NE(byType, nullptr);
        EXPECT_EQ(Object_getTypeId(engine, byType->handler), c.typeId);
        HandlerListNode* byPath = MediaRegistry_findByPath(engine, registry, at(c.upperCasePath));
        ASSERT_NE(byPath, nullptr);
        // The pointers are compared, so both lookups must yield one shared handler object and not
        // two of the same type.
        EXPECT_EQ(byPath->handler, byType->handler);
        auto* handler = static_cast<MediaHandler*>(byType->handler);
        EXPECT_STREQ(MediaHandler_methods(handler)->info(engine, handler)->name, c.name);

        {
            // The file exists and holds well-formed JSON, so a null from the load below cannot be
            // blamed on a missing or unreadable file.
            std::FILE* file = std::fopen((root + "/" + c.file).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("{\"steps\": []}", file);
            std::fclose(file);
        }
        uint8_t shared = 0xAA;
        // Clears what the previous row left behind; otherwise its input/output error could satisfy
        // the check at the end of this pass.
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(MediaRegistry_load(engine, registry, at(c.file), nullptr, &shared, nullptr), nullptr);

        // canStore accepts the history group although the store below fails, so a true answer here
        // is no promise that storing works.
        EXPECT_TRUE(MediaHandler_methods(handler)->canStore(engine, handler, group));
        EXPECT_FALSE(MediaHandler_methods(handler)->canStore(engine, handler, fs));
        // Adding 5 skips the stem "saved", so "saved.jist" gives "out.jist". A new row needs a
        // stem of five characters too.
        EXPECT_FALSE(MediaRegistry_store(engine, registry, group, at(std::string("out") + (c.file + 5)), nullptr, nullptr));
        EXPECT_EQ(Error_current(engine), QU_ERR_IO_FAILURE);
    }
    TypeRegistry_destroyObject(engine, group);
}

TEST_F(HistoryMediaTest, TheJsonHistoryTypeAnswersAsTheJsonHandlerItWraps) {
    auto* jist = static_cast<MediaHandler*>(
        MediaRegistry_findByMediaType(engine, registry, "application/vnd.quillora.jist")->handler);
    auto* json = static_cast<MediaHandler*>(MediaRegistry_findByMediaType(engine, registry, "application/json")->handler);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(MediaHandler_methods(jist)->flag(engine, jist), MediaHandler_methods(json)->flag(engine, json));
    // Pointers are compared here, so the wrapper must return the very charset pointer of the JSON
    // handler. The next check keeps two nulls from passing as equal.
    EXPECT_EQ(MediaHandler_methods(jist)->charset(engine, jist), MediaHandler_methods(json)->charset(engine, json));
    EXPECT_NE(MediaHandler_methods(jist)->charset(engine, jist), nullptr);
}

}  // namespace
}  // namespace qu::test
