// IInkProcessor through the public entry points, as an application calls it
// on a processor a component library made: attaching to ink by reference,
// the source handed back as a new reference, and the refusals.
#include "ink/processor/ink_processor.h"
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

constexpr uint32_t kApiProcessorId = 3103;

extern const TypeRecord kApiProcessorRecord;
const InkProcessorMethods kApiMethods = {
    {InkProcessor_destroy, &kApiProcessorRecord},
    [](EngineCore* e, void*, void* input) { return Object_isInstanceOf(e, input, TypeRegistry_find(e, kInkInputTypeId)); },
    [](EngineCore* e, void*) { return TypeRegistry_find(e, kApiProcessorId); },
    InkProcessor_clear};
constexpr ConstructorTable kApiConstructors = {InkProcessor_construct, nullptr, nullptr};
const ClassTable kApiClass = ClassKit_table(ClassKit_instanceSize<InkProcessor>, &kApiMethods.header, &kApiConstructors,
                                            {.queryInterface = InkProcessor_query});
const TypeRecord kApiProcessorRecord = ClassKit_class(kApiProcessorId, kInkProcessorTypeId, &kApiClass);

TEST(InkProcessorApi, AttachAndGetSourceByReference) {
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EngineCore* core = QuilloraEngine->resolveEngine(e, false);
    ASSERT_TRUE(TypeRegistry_register(core, &kApiProcessorRecord));
    const auto* api = static_cast<const IInkProcessorFunctions*>(quGetInterface(e, QU_TYPE_IINK_PROCESSOR));
    ASSERT_NE(api, nullptr);
    ObjectReference* processor = quCreateObject(e, kApiProcessorId);
    ObjectReference* ink = quCreateObject(e, QU_TYPE_FLAT_INK_INT32);
    ObjectReference* list = quCreateObject(e, QU_TYPE_WEIGHTED_STRING_LIST);
    ASSERT_TRUE(processor && ink && list);

    EXPECT_EQ(api->getSource(e, processor), nullptr);
    EXPECT_EQ(quGetError(e), 0u);
    EXPECT_FALSE(api->attachSource(e, processor, list));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_FALSE(api->attachSource(e, ink, ink));
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);

    ASSERT_TRUE(api->attachSource(e, processor, ink));
    // The processor holds the ink: the caller's reference can go.
    ASSERT_TRUE(quReleaseObject(e, ink));
    ObjectReference* source = api->getSource(e, processor);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(quGetType(e, source), QU_TYPE_FLAT_INK_INT32);
    EXPECT_TRUE(api->clear(e, processor, true));
    ASSERT_TRUE(api->attachSource(e, processor, nullptr));
    EXPECT_EQ(api->getSource(e, processor), nullptr);
    EXPECT_EQ(quGetError(e), 0u);
    // Without an input there is nothing to clear.
    EXPECT_FALSE(api->clear(e, processor, true));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);
    ASSERT_TRUE(quReleaseObject(e, source));
    ASSERT_TRUE(quReleaseObject(e, list));
    ASSERT_TRUE(quReleaseObject(e, processor));
    TypeRegistry_unregister(core, &kApiProcessorRecord);
    EXPECT_TRUE(quDestroyEngine(e));
}

}  // namespace
}  // namespace qu::test
