/* A history, a history listener and a user-object holder written as a
 * component writes them, from the public headers alone: a class derived
 * from History (112) with its virtual slots, History's constructor,
 * destructor and function table found through the type registry, and the
 * public tables of IHistory, IUserObject and IUserObjectHolder. */
#include <quillora/quillora.h>

#include <string.h>

#include "check.h"

#define COUNTER_HISTORY_ID 9501u
#define LISTENER_ID 9502u
#define HOLDER_ID 9503u

static const TypeRegistryFunctions* registry(EngineCore* engine) {
    return (const TypeRegistryFunctions*)quEngineService(engine, QU_SLOT_TYPE_REGISTRY);
}
static const RefCountedObjectFunctions* counts(EngineCore* engine) {
    return (const RefCountedObjectFunctions*)quEngineService(engine, QU_SLOT_REF_COUNTED_OBJECT);
}

/* ---- CounterHistory: each change adds its value to a counter --------------------------- */
typedef struct CounterHistory {
    History history;
    int64_t counter;
    int32_t released; /* payload records handed back */
} CounterHistory;

static bool Counter_undo(EngineCore* engine, History* h, HistoryChange* change) {
    (void)engine;
    ((CounterHistory*)h)->counter -= (int64_t)change->value;
    return true;
}
static bool Counter_redo(EngineCore* engine, History* h, HistoryChange* change) {
    (void)engine;
    ((CounterHistory*)h)->counter += (int64_t)change->value;
    return true;
}
static void Counter_release(EngineCore* engine, History* h, void* payload) {
    (void)engine;
    (void)payload;
    ((CounterHistory*)h)->released++;
}
static bool Counter_construct(EngineCore* engine, void* object) {
    if (!registry(engine)->getConstructorTable(engine, QU_TYPE_HISTORY)->construct(engine, object)) return false;
    ((CounterHistory*)object)->counter = 0;
    ((CounterHistory*)object)->released = 0;
    return true;
}
static void Counter_destroy(EngineCore* engine, void* object) {
    registry(engine)->getMethodTable(engine, QU_TYPE_HISTORY)->destroy(engine, object);
}
static uint64_t Counter_size(EngineCore* engine, TypeHandle type) {
    (void)engine;
    (void)type;
    return sizeof(CounterHistory);
}
static const TypeRecord counterRecord;
static const HistoryMethods counterMethods = {
    {Counter_destroy, &counterRecord}, Counter_release, Counter_undo, Counter_redo, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL};
static const ConstructorTable counterConstructors = {Counter_construct, NULL, NULL};
static const ClassTable counterClass = {Counter_size, &counterMethods.header, &counterConstructors, NULL, NULL, NULL};
static const TypeRecord counterRecord = {QU_TYPE_CLASS, 0, COUNTER_HISTORY_ID, QU_TYPE_HISTORY, QU_TYPE_ID_NONE, 0,
                                         &counterClass, NULL, NULL, NULL, 0x01000000u, 0, NULL};

/* ---- A listener counting outermost steps ------------------------------------------------ */
typedef struct Listener {
    RefCountedObject base;
    int32_t ended;
    int32_t discarded;
} Listener;
static void Listener_none(EngineCore* engine, void* listener) {
    (void)engine;
    (void)listener;
}
static void Listener_ended(EngineCore* engine, void* listener, uint8_t discarded) {
    (void)engine;
    ((Listener*)listener)->ended++;
    ((Listener*)listener)->discarded += discarded;
}
static const IHistoryListenerFunctions listenerTable = {Listener_none, Listener_ended, Listener_none, Listener_none,
                                                        Listener_none, Listener_none, Listener_none};
static const void* Listener_query(EngineCore* engine, uint32_t id) {
    (void)engine;
    return id == QU_TYPE_IHISTORY_LISTENER ? &listenerTable : NULL;
}
static bool Listener_construct(EngineCore* engine, void* object) {
    ((Listener*)object)->ended = ((Listener*)object)->discarded = 0;
    return registry(engine)->getConstructorTable(engine, QU_TYPE_REF_COUNTED_OBJECT)->construct(engine, object);
}
static void Listener_destroy(EngineCore* engine, void* object) {
    registry(engine)->getMethodTable(engine, QU_TYPE_REF_COUNTED_OBJECT)->destroy(engine, object);
}
static uint64_t Listener_size(EngineCore* engine, TypeHandle type) {
    (void)engine;
    (void)type;
    return sizeof(Listener);
}
static const TypeRecord listenerRecord;
static const MethodTable listenerMethods = {Listener_destroy, &listenerRecord};
static const ConstructorTable listenerConstructors = {Listener_construct, NULL, NULL};
static const ClassTable listenerClass = {Listener_size, &listenerMethods, &listenerConstructors, Listener_query, NULL,
                                         NULL};
static const TypeRecord listenerRecord = {QU_TYPE_CLASS, 0, LISTENER_ID, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE,
                                          0, &listenerClass, NULL, NULL, NULL, 0x01000000u, 0, NULL};

/* ---- A holder without the third function ------------------------------------------------- */
typedef struct Holder {
    RefCountedObject base;
    UserObject* attached; /* internally referenced */
} Holder;
static bool Holder_attach(EngineCore* engine, void* holder, UserObject* object) {
    const UserObjectFunctions* user = registry(engine)->getFunctionTable(engine, QU_TYPE_USER_OBJECT);
    UserObjectBoundData* bound = NULL;
    if (!counts(engine)->retain(engine, object)) return false;
    ((Holder*)holder)->attached = object;
    user->getBoundData(engine, object, &bound);
    bound->holder = holder;
    return true;
}
static UserObject* Holder_get(EngineCore* engine, void* holder) {
    (void)engine;
    return ((Holder*)holder)->attached;
}
static const IUserObjectHolderImplementation holderTable = {Holder_attach, Holder_get, NULL};
static const void* Holder_query(EngineCore* engine, uint32_t id) {
    (void)engine;
    return id == QU_TYPE_IUSER_OBJECT_HOLDER ? &holderTable : NULL;
}
static bool Holder_construct(EngineCore* engine, void* object) {
    ((Holder*)object)->attached = NULL;
    return registry(engine)->getConstructorTable(engine, QU_TYPE_REF_COUNTED_OBJECT)->construct(engine, object);
}
static void Holder_destroy(EngineCore* engine, void* object) {
    Holder* holder = object;
    if (holder->attached) {
        const UserObjectFunctions* user = registry(engine)->getFunctionTable(engine, QU_TYPE_USER_OBJECT);
        UserObjectBoundData* bound = NULL;
        user->getBoundData(engine, holder->attached, &bound);
        bound->holder = NULL;
        counts(engine)->release(engine, holder->attached);
    }
    registry(engine)->getMethodTable(engine, QU_TYPE_REF_COUNTED_OBJECT)->destroy(engine, object);
}
static uint64_t Holder_size(EngineCore* engine, TypeHandle type) {
    (void)engine;
    (void)type;
    return sizeof(Holder);
}
static const TypeRecord holderRecord;
static const MethodTable holderMethods = {Holder_destroy, &holderRecord};
static const ConstructorTable holderConstructors = {Holder_construct, NULL, NULL};
static const ClassTable holderClass = {Holder_size, &holderMethods, &holderConstructors, Holder_query, NULL, NULL};
static const TypeRecord holderRecord = {QU_TYPE_CLASS, 0, HOLDER_ID, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                        &holderClass, NULL, NULL, NULL, 0x01000000u, 0, NULL};

static void test_derived_history(ObjectReference* e, EngineCore* engine) {
    const HistoryFunctions* fn = registry(engine)->getFunctionTable(engine, QU_TYPE_HISTORY);
    const IHistoryFunctions* api = quGetInterface(e, QU_TYPE_IHISTORY);
    const ReferenceTableFunctions* refs = quEngineService(engine, QU_SLOT_REFERENCE_TABLE);
    CHECK(fn != NULL && api != NULL);
    ObjectReference* reference = quCreateObject(e, COUNTER_HISTORY_ID);
    CHECK(reference != NULL);
    CounterHistory* h = refs->resolve(engine, reference);
    Listener* listener = registry(engine)->createDefault(engine, registry(engine)->find(engine, LISTENER_ID));
    CHECK(h != NULL && listener != NULL);
    CHECK(fn->setListener(engine, &h->history, listener));
    CHECK(offsetof(History, current) == 56 && h->history.current == &h->history.root);

    /* Payload records: the second word chains them (NULL: the last). */
    static void* records[3][2];
    for (uint64_t value = 1; value <= 3; ++value) {
        CHECK(api->beginStep(e, reference));
        HistoryChange* change = fn->allocChange(engine, &h->history, value);
        change->payload = records[value - 1];
        CHECK(fn->applyAndAddChange(engine, &h->history, change));
        CHECK(api->endStep(e, reference));
    }
    CHECK(api->beginStep(e, reference));
    CHECK(api->endStep(e, reference));
    CHECK(h->counter == 6);
    CHECK(listener->ended == 4 && listener->discarded == 1);
    CHECK(api->getUndoCount(e, reference) == 3);
    CHECK(h->history.current->changes->value == 3);
    CHECK(api->undo(e, reference) && api->undo(e, reference));
    CHECK(h->counter == 1);
    CHECK(api->redo(e, reference));
    CHECK(h->counter == 3);
    CHECK(api->clear(e, reference));
    CHECK(h->released == 3);
    CHECK(quReleaseObject(e, reference));
}

static void test_holder(ObjectReference* e) {
    const IUserObjectFunctions* user = quGetInterface(e, QU_TYPE_IUSER_OBJECT);
    const IUserObjectHolderFunctions* holders = quGetInterface(e, QU_TYPE_IUSER_OBJECT_HOLDER);
    UserObjectBoundParams params = {7, NULL};
    ObjectReference* object = quCreateObjectEx(e, QU_TYPE_USER_OBJECT, &params, sizeof params);
    ObjectReference* holder = quCreateObject(e, HOLDER_ID);
    CHECK(user && holders && object && holder);
    CHECK(user->exchangeValue(e, object, 8) == 7);
    CHECK(user->getValue(e, object) == 8);
    CHECK(holders->attach(e, holder, object));
    ObjectReference* got = holders->get(e, holder);
    ObjectReference* back = user->getHolder(e, object);
    CHECK(got && back);
    CHECK(quIsSame(e, got, object) == 1);
    CHECK(quIsSame(e, back, holder) == 1);
    CHECK(quReleaseObject(e, got) && quReleaseObject(e, back));
    CHECK(quReleaseObject(e, object) && quReleaseObject(e, holder));
}

int main(void) {
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);
    EngineCore* engine = QuilloraEngine->resolveEngine(e, false);
    CHECK(registry(engine)->registerType(engine, &counterRecord));
    CHECK(registry(engine)->registerType(engine, &listenerRecord));
    CHECK(registry(engine)->registerType(engine, &holderRecord));
    test_derived_history(e, engine);
    test_holder(e);
    CHECK(quDestroyEngine(e));
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
