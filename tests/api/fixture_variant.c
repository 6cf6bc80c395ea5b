/* Component libraries that differ from a sound one in one way each, built
 * from this file as QuilloraFixture<Variant>.so:
 *   Old       states an older engine interface version;
 *   BadMagic  exports a table without the component magic (its attach fails,
 *             so calling it would show);
 *   Twin      declares type 9000 as the Fixture component does, and attaches
 *             without registering anything. */
#include <quillora/quillora.h>

#include <stddef.h>

#if defined(FIXTURE_VARIANT_Old)
#define VARIANT_NAME "FixtureOld"
#define VARIANT_SYMBOL QuilloraFixtureOld
#define VARIANT_ENGINE_VERSION 0x08070000u
#define VARIANT_MAGIC QU_COMPONENT_TABLE_MAGIC
#define VARIANT_ATTACHES true
#elif defined(FIXTURE_VARIANT_BadMagic)
#define VARIANT_NAME "FixtureBadMagic"
#define VARIANT_SYMBOL QuilloraFixtureBadMagic
#define VARIANT_ENGINE_VERSION QU_ENGINE_VERSION
#define VARIANT_MAGIC 0u
#define VARIANT_ATTACHES false
#else
#define VARIANT_NAME "FixtureTwin"
#define VARIANT_SYMBOL QuilloraFixtureTwin
#define VARIANT_ENGINE_VERSION QU_ENGINE_VERSION
#define VARIANT_MAGIC QU_COMPONENT_TABLE_MAGIC
#define VARIANT_ATTACHES true
#endif

static const TypeRecord twinRecord = {QU_TYPE_INTERFACE, 0, 9000u, QU_TYPE_ID_NONE, QU_TYPE_ID_NONE, 0,
                                      NULL, NULL, NULL, NULL, 0x01000000u, 0, NULL};

static bool Variant_enumerateTypes(EngineCore* engine, QuTypeVisitor visitor, void* user) {
    return visitor(engine, &twinRecord, user);
}

static bool Variant_attach(const EngineDispatchTable* dispatch, ObjectReference* engine, void* a, void* b) {
    (void)dispatch;
    (void)engine;
    (void)a;
    (void)b;
    return VARIANT_ATTACHES;
}

static const ComponentDependency engineDependency = {"Engine", VARIANT_ENGINE_VERSION, NULL};
static const ComponentDependency otherDependency = {"Other", 1u, &engineDependency};

__attribute__((visibility("default"))) const ComponentTable VARIANT_SYMBOL = {
    VARIANT_MAGIC, 0, VARIANT_NAME, 1, 0, Variant_enumerateTypes, &otherDependency, Variant_attach,
};
