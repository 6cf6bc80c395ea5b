// A component library for the tests, built as QuilloraFixture.so next to
// libquillora.so. Like any component it reaches the engine only through the
// dispatch table handed to attach and the engine's service dispatch; it
// links nothing of the engine library.
//
// Types: 9000 FixtureTarget (attach target, activatable, runnable,
// serializable, copyable), 9002 FixtureHolder (serves IRunnable through an
// inner target chosen at run time), 9003 FixtureBare (an object without
// reference counts).
#include <quillora/quillora.h>

#include <cstring>

namespace {

constexpr uint32_t kTargetId = 9000, kHolderId = 9002, kBareId = 9003;
constexpr uint32_t kPropMode = 0x9000, kPropRuns = 0x9001;
constexpr uint32_t kMaxAttached = 4;

// How the target's long operations report: 0 never, 1 (1,2) then (2,2),
// 2 (1,4) and then it stops when told to (answering false).
enum Mode : uint32_t { kSilent = 0, kReportsEnd = 1, kStopsEarly = 2 };

template <class Table>
const Table* Service(EngineCore* e, uint32_t slot) {
    return static_cast<const Table*>(quEngineService(e, slot));
}
const CoreServicesFunctions* Core(EngineCore* e) { return Service<CoreServicesFunctions>(e, QU_SLOT_CORE_SERVICES); }
const TypeRegistryFunctions* Registry(EngineCore* e) {
    return Service<TypeRegistryFunctions>(e, QU_SLOT_TYPE_REGISTRY);
}
const RefCountedObjectFunctions* Counts(EngineCore* e) {
    return Service<RefCountedObjectFunctions>(e, QU_SLOT_REF_COUNTED_OBJECT);
}

bool Fail(EngineCore* e, uint32_t code) {
    Core(e)->setError(e, code, nullptr);
    return false;
}

bool Base_construct(EngineCore* e, void* object, uint32_t baseId) {
    const ConstructorTable* base = Registry(e)->getConstructorTable(e, baseId);
    return base && base->construct(e, object);
}
void Base_destroy(EngineCore* e, void* object, uint32_t baseId) {
    if (const MethodTable* base = Registry(e)->getMethodTable(e, baseId)) base->destroy(e, object);
}

// ---- FixtureTarget ------------------------------------------------------------------
struct Target {
    RefCountedObject base;
    uint32_t mode;
    uint32_t runs;
    uint32_t active;
    uint32_t attachedCount;
    void* attached[kMaxAttached];
};

extern const TypeRecord Target_record;

Target* AsTarget(void* object) { return static_cast<Target*>(object); }

bool Target_attach(EngineCore* e, void* raw, void* object) {
    Target* target = AsTarget(raw);
    TypeHandle counted = Registry(e)->find(e, QU_TYPE_REF_COUNTED_OBJECT);
    const ObjectFunctions* objects = Service<ObjectFunctions>(e, QU_SLOT_OBJECT);
    if (!objects->isInstanceOf(e, object, counted)) return Fail(e, QU_ERR_INVALID_OBJECT_KIND);
    if (target->attachedCount == kMaxAttached) return Fail(e, QU_ERR_LIMIT_EXCEEDED);
    if (!Counts(e)->retain(e, object)) return false;
    target->attached[target->attachedCount++] = object;
    return true;
}

bool Target_detach(EngineCore* e, void* raw, void* object) {
    Target* target = AsTarget(raw);
    for (uint32_t i = 0; i < target->attachedCount; ++i) {
        if (target->attached[i] != object) continue;
        target->attached[i] = target->attached[--target->attachedCount];
        Counts(e)->release(e, object);
        return true;
    }
    return Fail(e, QU_ERR_NOT_FOUND);
}

int32_t Target_count(EngineCore*, void* raw) { return static_cast<int32_t>(AsTarget(raw)->attachedCount); }

void* Target_at(EngineCore* e, void* raw, uint32_t index) {
    Target* target = AsTarget(raw);
    if (index >= target->attachedCount) return Fail(e, QU_ERR_OUT_OF_RANGE), nullptr;
    return target->attached[index];
}

bool Target_report(Target* target, QuProgressAdapter progress, void* context) {
    if (!progress) return true;
    switch (target->mode) {
        case kReportsEnd: return progress(1, 2, context) && progress(2, 2, context);
        case kStopsEarly: return progress(1, 4, context);
        default: return true;
    }
}

bool Target_isActive(EngineCore*, void* raw) { return AsTarget(raw)->active != 0; }

bool Target_switch(EngineCore*, void* raw, QuProgressAdapter progress, void* context, uint32_t active) {
    Target* target = AsTarget(raw);
    if (!Target_report(target, progress, context)) return false;
    target->active = active;
    return true;
}
bool Target_activate(EngineCore* e, void* raw, QuProgressAdapter progress, void* context) {
    return Target_switch(e, raw, progress, context, 1);
}
bool Target_deactivate(EngineCore* e, void* raw, QuProgressAdapter progress, void* context) {
    return Target_switch(e, raw, progress, context, 0);
}

bool Target_run(EngineCore*, void* raw, QuProgressAdapter progress, void* context) {
    Target* target = AsTarget(raw);
    target->runs += 1;
    return Target_report(target, progress, context);
}

// Stored form: the mode as one u32.
bool Target_load(EngineCore* e, void* raw, ObjectReader* reader, uint16_t) {
    InputStream* stream = reader->currentStream;
    return stream->methods->read(e, stream, &AsTarget(raw)->mode, 4, 1);
}
uint16_t Target_storageVersion(EngineCore*, void*) { return 1; }
bool Target_store(EngineCore* e, void* raw, ObjectWriter* writer) {
    OutputStream* stream = writer->currentStream;
    return stream->methods->write(e, stream, &AsTarget(raw)->mode, 4, 1);
}

const IAttachTargetImplementation Target_attachTarget = {Target_attach, Target_detach, Target_count, Target_at};
const IActivatableImplementation Target_activatable = {Target_isActive, Target_activate, Target_deactivate};
const IRunnableImplementation Target_runnable = {Target_run};
const ISerializable Target_serializable = {Target_load, Target_storageVersion, Target_store, nullptr};

const void* Target_query(EngineCore*, uint32_t interfaceId) {
    switch (interfaceId) {
        case QU_TYPE_IATTACH_TARGET: return &Target_attachTarget;
        case QU_TYPE_IACTIVATABLE: return &Target_activatable;
        case QU_TYPE_IRUNNABLE: return &Target_runnable;
        case QU_TYPE_ISERIALIZABLE: return &Target_serializable;
        default: return nullptr;
    }
}

bool Mode_get(EngineCore*, void* context, void* value) {
    std::memcpy(value, &AsTarget(context)->mode, 4);
    return true;
}
bool Mode_set(EngineCore*, void* context, const void* value) {
    uint32_t mode = 0;
    if (value) std::memcpy(&mode, value, 4);
    AsTarget(context)->mode = mode;
    return true;
}
bool Runs_get(EngineCore*, void* context, void* value) {
    std::memcpy(value, &AsTarget(context)->runs, 4);
    return true;
}
const PropertyEntry Target_properties[] = {
    {kPropMode, 4, Mode_get, Mode_set, 0},
    {kPropRuns, 4, Runs_get, nullptr, 0},
};

bool Target_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    for (const PropertyEntry& property : Target_properties) {
        if (property.id != id) continue;
        *entry = &property;
        *context = object;
        return true;
    }
    return false;
}

bool Target_construct(EngineCore* e, void* raw) {
    if (!Base_construct(e, raw, QU_TYPE_REF_COUNTED_OBJECT)) return false;
    Target* target = AsTarget(raw);
    target->mode = kSilent;
    target->runs = 0;
    target->active = 0;
    target->attachedCount = 0;
    return true;
}

// A copy has the source's mode; attachments stay with the source.
bool Target_copy(EngineCore* e, void* raw, const void* source) {
    if (!Target_construct(e, raw)) return false;
    AsTarget(raw)->mode = static_cast<const Target*>(source)->mode;
    return true;
}

void Target_destroy(EngineCore* e, void* raw) {
    Target* target = AsTarget(raw);
    while (target->attachedCount) Counts(e)->release(e, target->attached[--target->attachedCount]);
    Base_destroy(e, raw, QU_TYPE_REF_COUNTED_OBJECT);
}

uint64_t Target_size(EngineCore*, TypeHandle) { return sizeof(Target); }

const MethodTable Target_methods = {Target_destroy, &Target_record};
const ConstructorTable Target_constructors = {Target_construct, Target_copy, nullptr};
const ClassTable Target_class = {Target_size, &Target_methods, &Target_constructors,
                                 Target_query, Target_findProperty, nullptr};
const TypeRecord Target_record = {QU_TYPE_CLASS, 0, kTargetId, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                  &Target_class, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

// ---- FixtureHolder: IRunnable served by an inner target -------------------------------
struct Holder {
    RefCountedObject base;
    void* inner;  // a FixtureTarget the holder owns
};

extern const TypeRecord Holder_record;

const void* Holder_query(EngineCore*, uint32_t interfaceId, void* object, void** inOut) {
    if (interfaceId != QU_TYPE_IRUNNABLE) return nullptr;
    if (inOut) *inOut = static_cast<Holder*>(object)->inner;
    return &Target_runnable;
}

bool Holder_findProperty(EngineCore* e, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    return id == kPropRuns && Target_findProperty(e, static_cast<Holder*>(object)->inner, id, entry, context);
}

bool Holder_construct(EngineCore* e, void* raw) {
    if (!Base_construct(e, raw, QU_TYPE_REF_COUNTED_OBJECT)) return false;
    auto* holder = static_cast<Holder*>(raw);
    holder->inner = Registry(e)->createDefault(e, Registry(e)->find(e, kTargetId));
    if (holder->inner) return true;
    Base_destroy(e, raw, QU_TYPE_REF_COUNTED_OBJECT);
    return false;
}

void Holder_destroy(EngineCore* e, void* raw) {
    Registry(e)->destroyObject(e, static_cast<Holder*>(raw)->inner);
    Base_destroy(e, raw, QU_TYPE_REF_COUNTED_OBJECT);
}

uint64_t Holder_size(EngineCore*, TypeHandle) { return sizeof(Holder); }

const MethodTable Holder_methods = {Holder_destroy, &Holder_record};
const ConstructorTable Holder_constructors = {Holder_construct, nullptr, nullptr};
const ClassTable Holder_class = {Holder_size, &Holder_methods, &Holder_constructors,
                                 reinterpret_cast<QueryInterfaceFunction>(reinterpret_cast<void (*)()>(Holder_query)), Holder_findProperty,
                                 nullptr};
const TypeRecord Holder_record = {QU_TYPE_CLASS, QU_TYPE_FLAG_INSTANCE_QUERY, kHolderId, QU_TYPE_REF_COUNTED_OBJECT,
                                  QU_TYPE_ID_NONE, 0, &Holder_class, nullptr, nullptr, nullptr, 0x01000000u, 0,
                                  nullptr};

// ---- FixtureBare: an object without reference counts -----------------------------------
struct Bare {
    const MethodTable* methods;
    uint64_t value;
};

extern const TypeRecord Bare_record;

bool Bare_construct(EngineCore* e, void* raw) {
    if (!Base_construct(e, raw, QU_TYPE_OBJECT)) return false;
    static_cast<Bare*>(raw)->value = 0;
    return true;
}
void Bare_destroy(EngineCore* e, void* raw) { Base_destroy(e, raw, QU_TYPE_OBJECT); }
uint64_t Bare_size(EngineCore*, TypeHandle) { return sizeof(Bare); }

const MethodTable Bare_methods = {Bare_destroy, &Bare_record};
const ConstructorTable Bare_constructors = {Bare_construct, nullptr, nullptr};
const ClassTable Bare_class = {Bare_size, &Bare_methods, &Bare_constructors, nullptr, nullptr, nullptr};
const TypeRecord Bare_record = {QU_TYPE_CLASS, 0, kBareId, QU_TYPE_OBJECT, QU_TYPE_ID_NONE, 0,
                                &Bare_class, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

// ---- Component table ----------------------------------------------------------------------
constexpr const TypeRecord* kRecords[] = {&Target_record, &Holder_record, &Bare_record};

bool Fixture_enumerateTypes(EngineCore* e, QuTypeVisitor visitor, void* user) {
    for (const TypeRecord* record : kRecords)
        if (!visitor(e, record, user)) return false;
    return true;
}

bool Fixture_attach(const EngineDispatchTable* dispatch, ObjectReference* handle, void*, void*) {
    if (!dispatch || dispatch->magic != QU_ENGINE_DISPATCH_MAGIC) return false;
    EngineCore* e = dispatch->resolveEngine(handle, false);
    if (!e) return false;
    for (const TypeRecord* record : kRecords)
        if (!Registry(e)->registerType(e, record)) return false;
    return true;
}

const ComponentDependency Fixture_dependency = {"Engine", QU_ENGINE_VERSION, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ComponentTable QuilloraFixture = {
    QU_COMPONENT_TABLE_MAGIC, 0, "Fixture", 1, 0, Fixture_enumerateTypes, &Fixture_dependency, Fixture_attach,
};
