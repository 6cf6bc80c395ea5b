/* Documents from the public headers alone: a component's extension for a
 * namespace written in C (a DomExtension subclass whose method table is its
 * descriptor), and an application that parses, navigates, edits and queries
 * a tree through IDomTree, IDomNode and IXPath with node results. */
#include <quillora/quillora.h>

#include <string.h>

#include "check.h"

#define PEN_EXTENSION_ID 9511u
#define PEN_TYPE_ID 9512u
#define PEN_URI "urn:quillora:test:pen"

static const TypeRegistryFunctions* registry(EngineCore* engine) {
    return (const TypeRegistryFunctions*)quEngineService(engine, QU_SLOT_TYPE_REGISTRY);
}

/* ---- The extension: <pen> at the top of its namespace is a type of its own -------------- */
static const DomElementDescriptor penElement = {"pen", 0, NULL, NULL, 0};

static bool Pen_attach(EngineCore* engine, DomExtensionChain* chain) {
    return chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &penElement);
}
static uint32_t Pen_typeId(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info,
                           uint32_t current) {
    (void)engine;
    (void)chain;
    (void)current;
    return info == &penElement ? PEN_TYPE_ID : QU_TYPE_ID_NONE;
}
static const TypeRecord penRecord;
static const DomExtensionMethods penMethods = {PEN_URI, &penRecord, Pen_attach, NULL, NULL, Pen_typeId, NULL, NULL};
static const ClassTable penClass = {NULL, (const MethodTable*)&penMethods, NULL, NULL, NULL, NULL};
static const TypeRecord penRecord = {QU_TYPE_CLASS, 0, PEN_EXTENSION_ID, QU_TYPE_DOM_EXTENSION, QU_TYPE_ID_NONE, 0,
                                     &penClass, NULL, NULL, NULL, 0x01000000u, 0, NULL};

/* ---- The application ---------------------------------------------------------------------- */
static const IDomTreeFunctions* trees;
static const IDomNodeFunctions* nodes;

static MemoryStreamParams text(const char* t) {
    MemoryStreamParams p = {(const uint8_t*)t, ~(uint64_t)0};
    return p;
}
static int named(ObjectReference* e, ObjectReference* node, const char* expected) {
    uint8_t buffer[32];
    MemoryStreamParams out = {buffer, sizeof buffer};
    return node && nodes->getName(e, node, NULL, &out) && out.size == strlen(expected) &&
           memcmp(buffer, expected, out.size) == 0;
}

typedef struct Kept {
    ObjectReference* engine;
    ObjectReference* references[4];
    int count;
} Kept;
static bool Keep(ObjectReference* engine, uint8_t ok, uint32_t kind, uint64_t value, void* user, uint8_t* stop) {
    Kept* kept = (Kept*)user;
    (void)stop;
    if (ok && kind == QU_XPATH_RESULT_NODE && kept->count < 4)
        kept->references[kept->count++] = quAcquireObject(engine, (ObjectReference*)(uintptr_t)value);
    return true;
}

static int32_t xpath_count(ObjectReference* e, ObjectReference* tree, Kept* kept) {
    const IXPathFunctions* xpath = (const IXPathFunctions*)quGetInterface(e, QU_TYPE_IXPATH);
    return xpath ? xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Keep, kept, "pen/*") : -1;
}

static void test_document(ObjectReference* e) {
    ObjectReference* tree = quCreateObject(e, QU_TYPE_DOM_TREE);
    CHECK(tree != NULL);
    MemoryStreamParams xml = text("<pen xmlns='" PEN_URI "'><nib/><cap/></pen>");
    ObjectReference* pen = trees->parse(e, tree, NULL, &xml);
    ObjectReference* document = trees->getDocument(e, tree);
    CHECK(pen && document && nodes->appendChild(e, document, pen));
    /* A handle looks its declaration up when it is made: the one made on the
     * detached fragment has none; one made in place has it. */
    CHECK(quGetType(e, pen) == QU_TYPE_DOM_NODE);
    ObjectReference* placed = nodes->getFirstChild(e, document);
    CHECK(quGetType(e, placed) == PEN_TYPE_ID);
    CHECK(quIsSame(e, placed, pen) == 1);
    CHECK(quReleaseObject(e, placed));
    ObjectReference* nib = nodes->getFirstChild(e, pen);
    CHECK(named(e, nib, "nib"));
    CHECK(quGetType(e, nib) == QU_TYPE_DOM_NODE); /* not declared */

    MemoryStreamParams bad = text("1a");
    CHECK(trees->createElement(e, tree, NULL, &bad) == NULL);
    CHECK(quGetError(e) == QU_ERR_INVALID_ARGUMENT);
    CHECK(nodes->appendChild(e, nib, pen) == false);
    CHECK(quGetError(e) == QU_ERR_INVALID_STATE);

    Kept kept = {e, {NULL}, 0};
    CHECK(xpath_count(e, tree, &kept) == 2);
    CHECK(kept.count == 2 && quIsSame(e, kept.references[0], kept.references[1]) == 0);
    CHECK(named(e, kept.references[0], "nib") && named(e, kept.references[1], "cap"));
    for (int i = 0; i < kept.count; ++i) CHECK(quReleaseObject(e, kept.references[i]));

    CHECK(quReleaseObject(e, nib));
    CHECK(quReleaseObject(e, pen));
    CHECK(quReleaseObject(e, document));
    CHECK(quReleaseObject(e, tree));
}

int main(void) {
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);
    EngineCore* engine = QuilloraEngine->resolveEngine(e, false);
    CHECK(registry(engine)->registerType(engine, &penRecord));
    trees = (const IDomTreeFunctions*)quGetInterface(e, QU_TYPE_IDOM_TREE);
    nodes = (const IDomNodeFunctions*)quGetInterface(e, QU_TYPE_IDOM_NODE);
    CHECK(trees && nodes);
    if (trees && nodes) test_document(e);
    CHECK(quDestroyEngine(e));
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
