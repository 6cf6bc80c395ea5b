// Exported functions: type properties, and the engine properties that type
// id 0 stands for. Engine properties check their sizes like every other
// property: a buffer of another size is refused, never written past.
#include <atomic>
#include <cstring>

#include "core/api/api_support.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

using namespace qu;

namespace {

constexpr uint32_t kEngineTypeId = 0;

// ---- Engine properties: the context is the engine itself ----------------------------
bool Statistics_get(EngineCore* engine, void*, void* value) {
    AllocationStatistics statistics;
    statistics.liveBytes = std::atomic_ref(engine->statistics.liveBytes).load(std::memory_order_relaxed);
    statistics.peakBytes = std::atomic_ref(engine->statistics.peakBytes).load(std::memory_order_relaxed);
    statistics.liveBlocks = std::atomic_ref(engine->statistics.liveBlocks).load(std::memory_order_relaxed);
    statistics.allocationCalls = std::atomic_ref(engine->statistics.allocationCalls).load(std::memory_order_relaxed);
    std::memcpy(value, &statistics, sizeof statistics);
    return true;
}

bool DefaultCharset_get(EngineCore* engine, void*, void* value) {
    ObjectReference* reference = nullptr;
    if (void* charset = EngineCharset_getDefault(engine)) {
        reference = ReferenceTable_makeReference(engine, charset, kReferenceExternal);
        if (!reference) return false;
    }
    std::memcpy(value, &reference, sizeof reference);
    return true;
}

// A reference becomes the default once it is known to be a Charset of this
// engine; a NULL reference removes the default; no value makes a new UTF-8
// charset the default.
bool DefaultCharset_set(EngineCore* engine, void*, const void* value) {
    if (!value) {
        if (!EngineCharset_isAvailable(engine)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
        return EngineCharset_makeDefault(engine);
    }
    ObjectReference* reference;
    std::memcpy(&reference, value, sizeof reference);
    if (!reference) {
        EngineCharset_setDefault(engine, nullptr);
        return true;
    }
    void* charset = Api_resolveObject(engine, reference);
    if (!charset) return false;
    TypeHandle charsetType = TypeRegistry_find(engine, kCharsetTypeId);
    if (!charsetType || !Object_isInstanceOf(engine, charset, charsetType))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    EngineCharset_setDefault(engine, charset);
    return true;
}

bool NoStatistics_get(EngineCore* engine, void*, void* value) {
    uint8_t off = (std::atomic_ref(engine->flags).load(std::memory_order_relaxed) & kEngineFlagNoStatistics) ? 1 : 0;
    std::memcpy(value, &off, 1);
    return true;
}

bool NoStatistics_set(EngineCore* engine, void*, const void* value) {
    bool off = value && *static_cast<const uint8_t*>(value) != 0;
    if (!off) {
        std::atomic_ref(engine->flags).fetch_and(~kEngineFlagNoStatistics);
        return true;
    }
    std::atomic_ref(engine->flags).fetch_or(kEngineFlagNoStatistics);
    std::atomic_ref(engine->statistics.liveBytes).store(0, std::memory_order_relaxed);
    std::atomic_ref(engine->statistics.peakBytes).store(0, std::memory_order_relaxed);
    std::atomic_ref(engine->statistics.liveBlocks).store(0, std::memory_order_relaxed);
    std::atomic_ref(engine->statistics.allocationCalls).store(0, std::memory_order_relaxed);
    return true;
}

constexpr PropertyEntry kEngineProperties[] = {
    {QU_ENGINE_PROP_STATISTICS, sizeof(AllocationStatistics), Statistics_get, nullptr, 0},
    {QU_ENGINE_PROP_DEFAULT_CHARSET, sizeof(ObjectReference*), DefaultCharset_get, DefaultCharset_set, 0},
    {QU_ENGINE_PROP_NO_STATISTICS, 1, NoStatistics_get, NoStatistics_set, 0},
};

// ---- Lookup and the checks every property gets ---------------------------------------
struct FoundProperty {
    const PropertyEntry* entry;
    void* context;
};

bool TypeProperty_find(EngineCore* engine, bool defaultEngine, uint32_t typeId, uint32_t propertyId,
                       FoundProperty* found) {
    if (typeId == kEngineTypeId) {
        bool counterProperty =
            propertyId == kTypePropertyLiveObjectLimit || propertyId == kTypePropertyLiveObjectCount;
        if (defaultEngine && counterProperty) {
            typeId = kRefCountedObjectTypeId;  // the default engine's limit of engine handles
        } else {
            for (const PropertyEntry& entry : kEngineProperties) {
                if (entry.id == propertyId) {
                    *found = {&entry, engine};
                    return true;
                }
            }
            return Error_fail(engine, QU_ERR_NO_SUCH_PROPERTY);
        }
    }
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!type) return Error_fail(engine, QU_ERR_NO_SUCH_TYPE);
    const TypeStateDescriptor* descriptor = TypeRegistry_getTypeRecord(engine, type)->stateDescriptor;
    const PropertyEntry* entry =
        descriptor && descriptor->findTypeProperty ? descriptor->findTypeProperty(engine, type, propertyId) : nullptr;
    if (!entry) return Error_fail(engine, QU_ERR_NO_SUCH_PROPERTY);
    *found = {entry, type};
    return true;
}

}  // namespace

// A NULL handle stands for the default engine for type 0 only.
QU_API bool quGetTypeProperty(ObjectReference* handle, uint32_t typeId, uint32_t propertyId, void* value,
                              uint64_t size) {
    ApiCall call(handle, typeId == kEngineTypeId);
    FoundProperty found;
    if (!call || !TypeProperty_find(call.engine(), handle == nullptr, typeId, propertyId, &found)) return false;
    uint32_t code = Property_checkGet(call.engine(), found.entry, value, size);
    if (code != QU_ERR_NONE) return call.fail(code);
    return found.entry->getter(call.engine(), found.context, value);
}

QU_API bool quSetTypeProperty(ObjectReference* handle, uint32_t typeId, uint32_t propertyId, const void* value,
                              uint64_t size) {
    ApiCall call(handle, typeId == kEngineTypeId);
    FoundProperty found;
    if (!call || !TypeProperty_find(call.engine(), handle == nullptr, typeId, propertyId, &found)) return false;
    uint32_t code = Property_checkSet(call.engine(), found.entry, value, size);
    if (code != QU_ERR_NONE) return call.fail(code);
    return found.entry->setter(call.engine(), found.context, value);
}
