// A component library for the Java tests and benchmark, built as
// QuilloraJavaPayload.so next to libquillora.so, so that loads and stores
// through channels can move as many bytes as a case needs. Like any
// component it reaches the engine only through the dispatch table and the
// engine's service dispatch.
//
// Types: 9100 JavaPayload holds a byte payload; 9101 JavaStream holds only
// its size and makes its bytes up while it is stored and drops them while it
// is loaded, a 4096-byte block at a time (what a benchmark of the stream
// path needs: no memory of the payload's size on either side).
// Property 0x9100 (u32): the payload size; setting it fills the payload with
// byte i = (i * 31 + 7) mod 256. Stored form of both: the u32 size, then the
// bytes.
#include <quillora/quillora.h>

namespace {

constexpr uint32_t kPayloadId = 9100, kPropSize = 0x9100;

template <class Table>
const Table* Service(EngineCore* e, uint32_t slot) {
    return static_cast<const Table*>(quEngineService(e, slot));
}
const CoreServicesFunctions* Core(EngineCore* e) { return Service<CoreServicesFunctions>(e, QU_SLOT_CORE_SERVICES); }
const TypeRegistryFunctions* Registry(EngineCore* e) {
    return Service<TypeRegistryFunctions>(e, QU_SLOT_TYPE_REGISTRY);
}

struct Payload {
    RefCountedObject base;
    uint32_t size;
    uint8_t* bytes;
};

extern const TypeRecord Payload_record;

Payload* AsPayload(void* object) { return static_cast<Payload*>(object); }

uint8_t Pattern(uint32_t i) { return uint8_t(i * 31u + 7u); }

// Replaces the payload by `size` bytes, uninitialised.
bool Payload_resize(EngineCore* e, Payload* payload, uint32_t size) {
    uint8_t* bytes = size ? static_cast<uint8_t*>(Core(e)->allocate(e, 1, size)) : nullptr;
    if (size && !bytes) return false;
    Core(e)->free(e, payload->bytes);
    payload->bytes = bytes;
    payload->size = size;
    return true;
}

bool Size_get(EngineCore*, void* context, void* value) {
    *static_cast<uint32_t*>(value) = AsPayload(context)->size;
    return true;
}
bool Size_set(EngineCore* e, void* context, const void* value) {
    uint32_t size = value ? *static_cast<const uint32_t*>(value) : 0;
    Payload* payload = AsPayload(context);
    if (!Payload_resize(e, payload, size)) return false;
    for (uint32_t i = 0; i < size; ++i) payload->bytes[i] = Pattern(i);
    return true;
}
const PropertyEntry Payload_property = {kPropSize, 4, Size_get, Size_set, 0};

bool Payload_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != kPropSize) return false;
    *entry = &Payload_property;
    *context = object;
    return true;
}

bool Payload_load(EngineCore* e, void* raw, ObjectReader* reader, uint16_t) {
    InputStream* stream = reader->currentStream;
    uint32_t size = 0;
    if (!stream->methods->read(e, stream, &size, 4, 1)) return false;
    Payload* payload = AsPayload(raw);
    return Payload_resize(e, payload, size) && stream->methods->read(e, stream, payload->bytes, 1, size);
}
uint16_t Payload_storageVersion(EngineCore*, void*) { return 1; }
bool Payload_store(EngineCore* e, void* raw, ObjectWriter* writer) {
    OutputStream* stream = writer->currentStream;
    Payload* payload = AsPayload(raw);
    return stream->methods->write(e, stream, &payload->size, 4, 1) &&
           stream->methods->write(e, stream, payload->bytes, 1, payload->size);
}
const ISerializable Payload_serializable = {Payload_load, Payload_storageVersion, Payload_store, nullptr};

const void* Payload_query(EngineCore*, uint32_t interfaceId) {
    return interfaceId == QU_TYPE_ISERIALIZABLE ? &Payload_serializable : nullptr;
}

// ---- JavaStream: the same stored form, the bytes never held -------------------
constexpr uint32_t kStreamId = 9101, kBlock = 4096;

bool Stream_load(EngineCore* e, void* raw, ObjectReader* reader, uint16_t) {
    InputStream* stream = reader->currentStream;
    uint32_t size = 0;
    if (!stream->methods->read(e, stream, &size, 4, 1)) return false;
    uint8_t block[kBlock];
    for (uint32_t at = 0; at < size; at += kBlock) {
        uint32_t n = size - at < kBlock ? size - at : kBlock;
        if (!stream->methods->read(e, stream, block, 1, n)) return false;
    }
    AsPayload(raw)->size = size;
    return true;
}
bool Stream_store(EngineCore* e, void* raw, ObjectWriter* writer) {
    OutputStream* stream = writer->currentStream;
    uint32_t size = AsPayload(raw)->size;
    if (!stream->methods->write(e, stream, &size, 4, 1)) return false;
    uint8_t block[kBlock];
    for (uint32_t at = 0; at < size; at += kBlock) {
        uint32_t n = size - at < kBlock ? size - at : kBlock;
        for (uint32_t i = 0; i < n; ++i) block[i] = Pattern(at + i);
        if (!stream->methods->write(e, stream, block, 1, n)) return false;
    }
    return true;
}
const ISerializable Stream_serializable = {Stream_load, Payload_storageVersion, Stream_store, nullptr};

const void* Stream_query(EngineCore*, uint32_t interfaceId) {
    return interfaceId == QU_TYPE_ISERIALIZABLE ? &Stream_serializable : nullptr;
}

bool StreamSize_set(EngineCore*, void* context, const void* value) {
    AsPayload(context)->size = value ? *static_cast<const uint32_t*>(value) : 0;
    return true;
}
const PropertyEntry Stream_property = {kPropSize, 4, Size_get, StreamSize_set, 0};

bool Stream_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != kPropSize) return false;
    *entry = &Stream_property;
    *context = object;
    return true;
}

bool Payload_construct(EngineCore* e, void* raw) {
    const ConstructorTable* base = Registry(e)->getConstructorTable(e, QU_TYPE_REF_COUNTED_OBJECT);
    if (!base || !base->construct(e, raw)) return false;
    AsPayload(raw)->size = 0;
    AsPayload(raw)->bytes = nullptr;
    return true;
}

void Payload_destroy(EngineCore* e, void* raw) {
    Core(e)->free(e, AsPayload(raw)->bytes);
    if (const MethodTable* base = Registry(e)->getMethodTable(e, QU_TYPE_REF_COUNTED_OBJECT)) base->destroy(e, raw);
}

uint64_t Payload_size(EngineCore*, TypeHandle) { return sizeof(Payload); }

const MethodTable Payload_methods = {Payload_destroy, &Payload_record};
const ConstructorTable Payload_constructors = {Payload_construct, nullptr, nullptr};
const ClassTable Payload_class = {Payload_size, &Payload_methods, &Payload_constructors,
                                  Payload_query, Payload_findProperty, nullptr};
const TypeRecord Payload_record = {QU_TYPE_CLASS, 0, kPayloadId, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                   &Payload_class, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

extern const TypeRecord Stream_record;
const MethodTable Stream_methods = {Payload_destroy, &Stream_record};
const ClassTable Stream_class = {Payload_size, &Stream_methods, &Payload_constructors,
                                 Stream_query, Stream_findProperty, nullptr};
const TypeRecord Stream_record = {QU_TYPE_CLASS, 0, kStreamId, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                  &Stream_class, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

constexpr const TypeRecord* kRecords[] = {&Payload_record, &Stream_record};

bool JavaPayload_enumerateTypes(EngineCore* e, QuTypeVisitor visitor, void* user) {
    for (const TypeRecord* record : kRecords)
        if (!visitor(e, record, user)) return false;
    return true;
}

bool JavaPayload_attach(const EngineDispatchTable* dispatch, ObjectReference* handle, void*, void*) {
    if (!dispatch || dispatch->magic != QU_ENGINE_DISPATCH_MAGIC) return false;
    EngineCore* e = dispatch->resolveEngine(handle, false);
    if (!e) return false;
    for (const TypeRecord* record : kRecords)
        if (!Registry(e)->registerType(e, record)) return false;
    return true;
}

const ComponentDependency JavaPayload_dependency = {"Engine", QU_ENGINE_VERSION, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ComponentTable QuilloraJavaPayload = {
    QU_COMPONENT_TABLE_MAGIC, 0, "JavaPayload", 1, 0, JavaPayload_enumerateTypes, &JavaPayload_dependency,
    JavaPayload_attach,
};
