// The query cache map: radix tables of sorted chains, tables made on first use.
#include "document/xpath/dom_string_map.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "document/pool/string_pool.h"
#include "document/xpath/xpath_evaluator.h"

namespace qu {
namespace {

// Maps NUL-terminated texts to pointers by hashing the text, walking root, middle and chain tables
// with three bit fields of the hash, and then searching one sorted linked list. DomStringMap_find
// and DomStringMap_insert both go through Chain_head, which makes missing tables for an insert but
// gives a lookup NULL. An insert copies the key and takes over the value, which the destroy method
// later frees as a compiled query.
constexpr uint32_t kRootSlots = 16;
constexpr uint32_t kMiddleSlots = 32;
constexpr uint32_t kChains = 64;

uint32_t Key_hash(const char* key) { return XxHash32_hashWithSeed(0, key, int32_t(std::strlen(key))); }

// The chain head of a hash; with `create`, missing tables are made (NULL on failure).
DomStringMapEntry** Chain_head(EngineCore* engine, DomStringMap* map, uint32_t h, bool create) {
    // `slot` is a reference to the cell in the table above, so a new table is linked in as soon as
    // it is made. Zeroed memory matters here: a NULL cell stands for a missing table or an empty
    // chain. Without `create` the engine is not touched, which DomStringMap_chain needs because it
    // passes NULL for it.
    auto level = [&](void**& slot, uint32_t size) -> bool {
        if (slot) return true;
        if (!create) return false;
        slot = static_cast<void**>(CoreServices_allocateZeroed(engine, sizeof(void*), size));
        return slot != nullptr;
    };
    if (!level(map->root, kRootSlots)) return nullptr;
    // The masks must stay one below the table sizes. A hash of 0x00051F43 picks root slot 5,
    // middle slot 31 (0x1F) and chain 3 (0x43 & 63).
    auto*& middle = reinterpret_cast<void**&>(map->root[(h >> 16) & 15]);
    if (!level(middle, kMiddleSlots)) return nullptr;
    auto*& chains = reinterpret_cast<void**&>(middle[(h >> 8) & 31]);
    if (!level(chains, kChains)) return nullptr;
    return reinterpret_cast<DomStringMapEntry**>(&chains[h & 63]);
}

int Key_compare(const uint8_t* a, const char* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), b);
}

bool DomStringMap_construct(EngineCore* engine, void* object) {
    auto* map = static_cast<DomStringMap*>(object);
    if (!RefCountedObject_construct(engine, map)) return false;
    map->root = nullptr;
    return true;
}

void DomStringMap_destroy(EngineCore* engine, void* object) {
    auto* map = static_cast<DomStringMap*>(object);
    if (void** root = map->root) {
        for (uint32_t r = 0; r < kRootSlots; ++r) {
            auto** middle = static_cast<void**>(root[r]);
            // Tables are made on demand, so a NULL cell is normal at both upper levels.
            if (!middle) continue;
            for (uint32_t m = 0; m < kMiddleSlots; ++m) {
                auto** chains = static_cast<DomStringMapEntry**>(middle[m]);
                if (!chains) continue;
                for (uint32_t c = 0; c < kChains; ++c) {
                    for (DomStringMapEntry* e = chains[c]; e;) {
                        // The link has to be read before its entry is freed. The value is released
                        // as a DomMutableQuery, so whatever is inserted must be such a query and
                        // must have no other owner.
                        DomStringMapEntry* next = e->next;
                        CoreServices_free(engine, e->key);
                        XPathEvaluator_freeQuery(engine, static_cast<DomMutableQuery*>(e->value), 0);
                        CoreServices_free(engine, e);
                        e = next;
                    }
                }
                CoreServices_free(engine, chains);
            }
            CoreServices_free(engine, middle);
        }
        CoreServices_free(engine, root);
        map->root = nullptr;
    }
    RefCountedObject_destroy(engine, map);
}

const ConstructorTable DomStringMap_constructors = {DomStringMap_construct, nullptr, nullptr};
const MethodTable DomStringMap_methods = {DomStringMap_destroy, &DomStringMap_typeRecord};
const ClassTable DomStringMap_classTable =
    ClassKit_table(ClassKit_instanceSize<DomStringMap>, &DomStringMap_methods, &DomStringMap_constructors);

}  // namespace

void* DomStringMap_find(EngineCore* engine, DomStringMap* map, const char* key) {
    if (!map || !key) return nullptr;
    DomStringMapEntry** head = Chain_head(engine, map, Key_hash(key), false);
    for (DomStringMapEntry* e = head ? *head : nullptr; e; e = e->next) {
        int order = Key_compare(e->key, key);
        if (order == 0) return e->value;
        // Chains are in ascending strcmp order, so a larger key ends the search: looking for "b"
        // in "a", "c" stops at "c".
        if (order > 0) break;
    }
    return nullptr;
}

bool DomStringMap_insert(EngineCore* engine, DomStringMap* map, const char* key, void* value, uint8_t* inserted) {
    if (inserted) *inserted = 0;
    if (!map || !key) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    DomStringMapEntry** link = Chain_head(engine, map, Key_hash(key), true);
    if (!link) return false;  // tables made before the failure stay, empty
    // `link` points at the pointer to be changed, either the chain head or the `next` of the entry
    // before, so one assignment inserts at both places.
    for (; *link; link = &(*link)->next) {
        int order = Key_compare((*link)->key, key);
        // A key already present is a success that keeps the old value. `*inserted` stays 0, and
        // the value passed in still belongs to the caller.
        if (order == 0) return true;
        if (order > 0) break;
    }
    size_t length = std::strlen(key);
    auto* entry = static_cast<DomStringMapEntry*>(CoreServices_allocate(engine, sizeof(DomStringMapEntry), 1));
    auto* copy = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, length + 1));
    // Nothing has been linked yet, so on failure the chain is as it was and the caller keeps the
    // value.
    if (!entry || !copy) {
        CoreServices_free(engine, entry);
        CoreServices_free(engine, copy);
        return false;
    }
    // The copy includes the terminator, since comparisons use strcmp. The new entry takes over the
    // rest of the chain before the link is pointed at it; the other order would lose that rest.
    std::memcpy(copy, key, length + 1);
    *entry = {*link, copy, value};
    *link = entry;
    if (inserted) *inserted = 1;
    return true;
}

const DomStringMapEntry* DomStringMap_chain(const DomStringMap* map, const char* key) {
    DomStringMapEntry** head = Chain_head(nullptr, const_cast<DomStringMap*>(map), Key_hash(key), false);
    return head ? *head : nullptr;
}

const DomStringMapFunctions DomStringMap_functions = {DomStringMap_find, DomStringMap_insert};

const TypeRecord DomStringMap_typeRecord = ClassKit_class(kDomStringMapTypeId, kRefCountedObjectTypeId,
                                                          &DomStringMap_classTable, {.publicTable = &DomStringMap_functions});

}  // namespace qu
