// The JSON value store: cells, conversions, members in an AVL tree by key
// identity with an insertion list, arrays of cell references, copies.
#include "document/json/json_store.h"

#include <cctype>
#include <cstddef>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/collections/avl_tree.h"
#include "base/collections/string_set.h"
#include "base/text/text_utils.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/json/json_cell_pool.h"
#include "document/json/json_writer.h"

namespace qu {
namespace {

constexpr uint16_t kMaxReferences = 0xFFFF;
// The same limit as the parser's, so any tree that could be parsed can also be copied.
constexpr uint32_t kJsonMaxCopyDepth = QU_JSON_MAX_DEPTH;

const StringSetMethods* Keys_methods(StringSet* keys) {
    return reinterpret_cast<const StringSetMethods*>(keys->base.methods);
}

// ---- Cells -------------------------------------------------------------------

// A zeroed cell of `units` pool units. Every cell and member lies in a pool
// page, so a dying store frees pages whole. Each pool takes requests of one
// size only (null, bool, string and array cells one 24-byte unit; objects
// and members two 32-byte units; numbers one 16-byte unit), so that any
// unit given back serves the next request.
JsonCell* Cell_pooled(EngineCore* engine, JsonCellPool* pool, JsonCellGeometry g, uint8_t kind, uint8_t subtype = 0,
                      uint32_t units = 1) {
    // The new cell has a reference count of 0: nobody holds it until a container or
    // JsonStore_retainValue does, and until then only JsonStore_freeValue gives it back.
    auto* cell = static_cast<JsonCell*>(JsonCellPool_alloc(engine, pool, g, units));
    if (!cell) return nullptr;
    // Pool units are reused, so old contents must go. Later code counts on the zeros: empty links
    // and counts, a null item block, and the terminator behind inline text.
    std::memset(cell, 0, g.unitBytes * units);
    *cell = JsonCell{0, kind, subtype};
    return cell;
}

constexpr uint32_t kObjectUnits = 2;  // a member's units, so that object and member units serve each other
static_assert(sizeof(JsonMember) <= kObjectUnits * kJsonObjectUnits.unitBytes, "a member fits two units");

// The zeroed member is already a valid tree leaf with balance 0 and no list neighbours; the caller
// fills in key and value and links it.
JsonMember* Member_create(EngineCore* engine, JsonStore* store) {
    void* member = JsonCellPool_alloc(engine, &store->objects, kJsonObjectUnits, kObjectUnits);
    if (member) std::memset(member, 0, sizeof(JsonMember));
    return static_cast<JsonMember*>(member);
}

// Frees only the member's units. The value must have been released or handed to someone before,
// and the member must be out of both tree and list.
void Member_free(JsonStore* store, JsonMember* member) {
    JsonCellPool_free(&store->objects, kJsonObjectUnits, member, kObjectUnits);
}

// ---- Element arrays ----------------------------------------------------------------
// Blocks of the engine allocator listed with the string pool: they grow by
// reallocation and die with the store.

void Items_free(EngineCore* engine, JsonStore* store, JsonCell** items) {
    JsonCellPool_freeLarge(engine, &store->strings, items);
}

// The growth rule of arrays over the store's own blocks.
bool Items_reserve(EngineCore* engine, JsonStore* store, JsonArrayCell* array, uint64_t needed) {
    // Covers the empty request too: reserving 0 on a new array allocates nothing and leaves items
    // null.
    if (needed <= array->capacity) return true;
    if (needed > UINT32_MAX) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    uint64_t grown = GrowthRule_capacity(array->capacity, needed);
    // The capacity field has 32 bits, so growth is computed in 64 and capped. `needed` was checked
    // against the same bound, so the cap cannot fall below it.
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    auto* items = static_cast<JsonCell**>(
        JsonCellPool_reallocLarge(engine, &store->strings, array->items, grown * sizeof(JsonCell*)));
    // items and capacity change only after the reallocation succeeded, so a failed growth leaves
    // the array's fields as they were.
    if (!items) return false;
    array->items = items;
    array->capacity = uint32_t(grown);
    return true;
}

// The value is still zero on return; the caller must store into the union field that matches the
// subtype, because every reader picks the field by subtype.
JsonNumberCell* Number_create(EngineCore* engine, JsonStore* store, uint8_t subtype) {
    return reinterpret_cast<JsonNumberCell*>(
        Cell_pooled(engine, &store->numbers, kJsonNumberUnits, QU_JSON_NUMBER, subtype));
}

// One more holder; refused past 65,535 so a cell is never freed under them.
bool Cell_retain(EngineCore* engine, JsonCell* cell) {
    // A null cell stands for an empty slot in a member or array, so retaining it counts as
    // success.
    if (!cell) return true;
    if (cell->referenceCount == kMaxReferences) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    ++cell->referenceCount;
    return true;
}

// The gate for public calls that expect an object: null or another kind raises an error and gives
// NULL, and only then is the cast done.
JsonObjectCell* Object_of(EngineCore* engine, JsonCell* cell) {
    if (!cell || cell->kind != QU_JSON_OBJECT)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<JsonObjectCell*>(nullptr));
    return reinterpret_cast<JsonObjectCell*>(cell);
}

JsonArrayCell* Array_of(EngineCore* engine, JsonCell* cell) {
    if (!cell || cell->kind != QU_JSON_ARRAY)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<JsonArrayCell*>(nullptr));
    return reinterpret_cast<JsonArrayCell*>(cell);
}

// ---- Members: an AVL tree by key identity ---------------------------------------

bool Key_less(const uint8_t* a, const uint8_t* b) { return std::less<const uint8_t*>()(a, b); }

// The shared rotation sees members as AvlNode, so the three fields it changes must lie at the same
// offsets. Moving a field in JsonMember without this check would corrupt trees silently.
static_assert(offsetof(JsonMember, left) == offsetof(AvlNode, left) && offsetof(JsonMember, right) == offsetof(AvlNode, right) &&
                  offsetof(JsonMember, balance) == offsetof(AvlNode, balance),
              "members are AVL nodes");

JsonMember* Avl_rotate(JsonMember* node) {  // node's balance is -2 or +2
    return static_cast<JsonMember*>(AvlTree_rotateDouble(nullptr, nullptr, node));
}

// Inserts `fresh` unless the key is there; *found gets the member of the key.
// Answers whether the subtree grew taller.
bool Avl_insert(JsonMember** link, JsonMember* fresh, JsonMember** found) {
    JsonMember* node = *link;
    if (!node) {
        *link = fresh;
        *found = fresh;
        return true;
    }
    // Keys come interned from the store's string set, so equal text means equal pointers and no
    // bytes are compared. `fresh` stays unlinked in this case and still belongs to the caller.
    if (node->key == fresh->key) {
        *found = node;
        return false;
    }
    bool left = Key_less(fresh->key, node->key);
    // When the child did not grow, no balance above it changes, so the climb back ends here.
    if (!Avl_insert(left ? &node->left : &node->right, fresh, found)) return false;
    // The balance is the right height minus the left. A leaf at 0 that gets a left child goes to
    // -1 and has grown; a node at +1 that gets one goes to 0 and has not.
    node->balance = int8_t(node->balance + (left ? -1 : 1));
    if (node->balance == 0) return false;
    if (node->balance == 1 || node->balance == -1) return true;
    *link = Avl_rotate(node);
    // The rotation brings the subtree back to its height before the insertion, so ancestors have
    // nothing to adjust. One insertion therefore rotates at one node at most.
    return false;
}

// Follows the same address order as Avl_insert, so `key` must be the interned pointer; another
// copy of the same text would not be found. NULL when the key is absent.
JsonMember* Avl_find(JsonMember* node, const uint8_t* key) {
    while (node && node->key != key) node = Key_less(key, node->key) ? node->left : node->right;
    return node;
}

// After a subtree of *link shrank on one side; answers whether *link shrank.
bool Avl_shrunk(JsonMember** link, bool leftSide) {
    JsonMember* node = *link;
    // The sign is opposite to the one in Avl_insert: losing height on the left tips the node to
    // the right.
    node->balance = int8_t(node->balance + (leftSide ? 1 : -1));
    // The node was even before. The side that did not shrink still sets the height, so the climb
    // can stop.
    if (node->balance == 1 || node->balance == -1) return false;
    // The node leaned to the side that shrank. Its height drops by one, and the parent must be
    // adjusted in turn.
    if (node->balance == 0) return true;
    JsonMember* top = Avl_rotate(node);
    *link = top;
    // Unlike after an insertion, the rotation need not restore the height. A top with balance 0
    // means the subtree is one lower; a top that still leans means it kept its height.
    return top->balance == 0;
}

// Unlinks the leftmost node of *link into *out; answers whether *link shrank.
bool Avl_takeLeftmost(JsonMember** link, JsonMember** out) {
    JsonMember* node = *link;
    // The leftmost node has no left child, so its right subtree can move up into its place without
    // disturbing the order.
    if (!node->left) {
        *out = node;
        *link = node->right;
        return true;
    }
    // Avl_shrunk runs only if the left side really lost height; calling it otherwise would falsify
    // the balance.
    return Avl_takeLeftmost(&node->left, out) && Avl_shrunk(link, true);
}

// Unlinks the member of the key into *removed; answers whether the subtree shrank.
bool Avl_remove(JsonMember** link, const uint8_t* key, JsonMember** removed) {
    JsonMember* node = *link;
    // The key is not in the tree. *removed is left alone, so the caller must set it to null
    // beforehand and can tell from it whether anything was found.
    if (!node) return false;
    if (node->key != key) {
        bool left = Key_less(key, node->key);
        return Avl_remove(left ? &node->left : &node->right, key, removed) && *removed && Avl_shrunk(link, left);
    }
    *removed = node;
    // With at most one child, that child, or null, takes the node's place. The removed member
    // keeps its list links, which JsonStore_objectRemove still needs.
    if (!node->left || !node->right) {
        *link = node->left ? node->left : node->right;
        return true;
    }
    JsonMember* successor;
    // With two children, the next key in order replaces the node. It must be taken out before
    // node->right is read below, because taking it may change or rotate that subtree.
    bool shrank = Avl_takeLeftmost(&node->right, &successor);
    successor->left = node->left;
    successor->right = node->right;
    // The successor takes over the old balance, which still describes the heights before the
    // removal; Avl_shrunk then corrects it for the right side.
    successor->balance = node->balance;
    *link = successor;
    return shrank && Avl_shrunk(link, false);
}

// ---- Conversions -----------------------------------------------------------------

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without blanks around it; false when nothing is left.
bool Text_trim(const uint8_t* bytes, uint32_t length, const char** begin, const char** end) {
    auto* b = reinterpret_cast<const char*>(bytes);
    const char* e = b + length;
    while (b < e && Blank(*b)) ++b;
    while (e > b && Blank(e[-1])) --e;
    *begin = b;
    *end = e;
    // Both ends are set even for false, where they are equal.
    return b < e;
}

bool Text_parseInt64(const char* b, const char* e, int64_t* out) {
    // std::from_chars does not accept a leading plus, so it is skipped by hand.
    if (b < e && *b == '+') ++b;
    if (b == e || *b == '+') return false;
    auto [ptr, ec] = std::from_chars(b, e, *out, 10);
    // The whole text must be used up: "12" passes, while "12x", "1.5" and a value beyond 64 bits
    // fail.
    return ec == std::errc() && ptr == e;
}

template <class Real>
bool Text_parseReal(const char* b, const char* e, Real* out) {
    if (b < e && *b == '+') ++b;
    // std::from_chars would also read "inf" and "nan". Requiring a digit or a point after the
    // optional minus keeps these words out.
    const char* digits = b < e && *b == '-' ? b + 1 : b;
    if (digits == e || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) return false;
    auto [ptr, ec] = std::from_chars(b, e, *out, std::chars_format::general);
    return (ec == std::errc() || ec == std::errc::result_out_of_range) && ptr == e;
}

// Writes *out in the width of the subtype, so `out` must point at that type. Blanks around the
// number are ignored; nothing but blanks is an error.
bool String_toNumber(EngineCore* engine, const uint8_t* bytes, uint32_t length, uint32_t subtype, void* out) {
    const char *b, *e;
    if (!Text_trim(bytes, length, &b, &e)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    int64_t i = 0;
    bool ok = false;
    switch (subtype) {
        case QU_JSON_INT32:
            // Parsed in 64 bits first and then checked, so "2147483648" is refused for INT32
            // instead of wrapping. Number cells are treated differently: Integer_store cuts them
            // down.
            ok = Text_parseInt64(b, e, &i) && i >= INT32_MIN && i <= INT32_MAX;
            if (ok) *static_cast<int32_t*>(out) = int32_t(i);
            break;
        case QU_JSON_INT64:
            ok = Text_parseInt64(b, e, &i);
            if (ok) *static_cast<int64_t*>(out) = i;
            break;
        case QU_JSON_UINT32:
            ok = Text_parseInt64(b, e, &i) && i >= 0 && i <= int64_t(UINT32_MAX);
            if (ok) *static_cast<uint32_t*>(out) = uint32_t(i);
            break;
        case QU_JSON_UINT64:
            // The text goes through the signed parser, so the accepted range is 0 to
            // 9223372036854775807.
            ok = Text_parseInt64(b, e, &i) && i >= 0;
            if (ok) *static_cast<uint64_t*>(out) = uint64_t(i);
            break;
        case QU_JSON_DOUBLE: ok = Text_parseReal(b, e, static_cast<double*>(out)); break;
        case QU_JSON_FLOAT: ok = Text_parseReal(b, e, static_cast<float*>(out)); break;
    }
    // A subtype outside the cases leaves ok false and ends in the same error as bad text.
    return ok || Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
}

bool Subtype_isInteger(uint32_t subtype) {
    return subtype == QU_JSON_INT64 || subtype == QU_JSON_INT32 || subtype == QU_JSON_UINT32 ||
           subtype == QU_JSON_UINT64;
}

// The integer bits of a number cell, widened to 64 (signed kinds sign-extend).
uint64_t Number_bits(const JsonNumberCell* cell) {
    switch (cell->header.subtype) {
        // Widening through int64_t keeps the sign: an INT32 of -1 becomes 64 one bits, which read
        // as -1 for INT64 and as 4294967295 once cut to UINT32.
        case QU_JSON_INT32: return uint64_t(int64_t(cell->value.i32));
        case QU_JSON_UINT32: return cell->value.u32;
        default: return cell->value.u64;
    }
}

// 64-bit integers beyond 2^53 may lose their low digits here: 9007199254740993 becomes
// 9007199254740992.
double Number_real(const JsonNumberCell* cell) {
    switch (cell->header.subtype) {
        case QU_JSON_INT64: return double(cell->value.i64);
        case QU_JSON_INT32: return double(cell->value.i32);
        case QU_JSON_UINT32: return double(cell->value.u32);
        case QU_JSON_UINT64: return double(cell->value.u64);
        case QU_JSON_FLOAT: return double(cell->value.f32);
        default: return cell->value.f64;
    }
}

// Keeps the low bits with no range check, so 4294967297 stored as INT32 gives 1. The default case
// writes 8 bytes and serves both 64-bit kinds.
void Integer_store(uint64_t bits, uint32_t subtype, void* out) {
    switch (subtype) {
        case QU_JSON_INT32: *static_cast<int32_t*>(out) = int32_t(uint32_t(bits)); break;
        case QU_JSON_UINT32: *static_cast<uint32_t*>(out) = uint32_t(bits); break;
        default: *static_cast<uint64_t*>(out) = bits; break;
    }
}

bool Number_toNumber(const JsonNumberCell* cell, uint32_t subtype, void* out) {
    uint32_t from = cell->header.subtype;
    if (Subtype_isInteger(subtype)) {
        // Integer to integer never passes through a double, so large 64-bit values stay exact.
        if (Subtype_isInteger(from)) {
            Integer_store(Number_bits(cell), subtype, out);
        } else {
            // A FLOAT is rounded in float arithmetic before it is widened, a DOUBLE directly.
            // Halves go away from zero on both ways: 2.5 gives 3 and -2.5 gives -3.
            int64_t rounded = from == QU_JSON_FLOAT ? JsonStore_roundToInt64(double(
                                                          cell->value.f32 >= 0 ? std::trunc(cell->value.f32 + 0.5f)
                                                                               : std::trunc(cell->value.f32 - 0.5f)))
                                                    : JsonStore_roundToInt64(cell->value.f64);
            Integer_store(uint64_t(rounded), subtype, out);
        }
        return true;
    }
    double real = Number_real(cell);
    // FLOAT to FLOAT copies the stored value instead of taking the way through double.
    if (subtype == QU_JSON_FLOAT) *static_cast<float*>(out) = from == QU_JSON_FLOAT ? cell->value.f32 : float(real);
    else *static_cast<double*>(out) = real;
    return true;
}

bool Bool_toNumber(uint8_t value, uint32_t subtype, void* out) {
    if (subtype == QU_JSON_DOUBLE) *static_cast<double*>(out) = value ? 1.0 : 0.0;
    else if (subtype == QU_JSON_FLOAT) *static_cast<float*>(out) = value ? 1.0f : 0.0f;
    else Integer_store(value ? 1 : 0, subtype, out);
    return true;
}

template <class T>
T Store_get(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t kind, uint32_t subtype) {
    // JsonStore_convert writes a T at the start of the slot, so the first sizeof(T) bytes are the
    // result. The 8 bytes are enough for the widest subtype.
    uint64_t slot = 0;
    T value{};
    // A failed conversion gives zero, which callers cannot tell from a stored 0; only
    // JsonStore_convert itself reports the difference.
    if (!JsonStore_convert(engine, store, cell, kind, subtype, &slot)) return value;
    std::memcpy(&value, &slot, sizeof value);
    return value;
}

// ---- Strings -------------------------------------------------------------------------

JsonCell* String_create(EngineCore* engine, JsonStore* store, const uint8_t* bytes, uint32_t length) {
    auto* cell = reinterpret_cast<JsonStringCell*>(
        Cell_pooled(engine, &store->arrays, kJsonArrayUnits, QU_JSON_STRING, QU_JSON_STRING_EMPTY));
    // The cell starts out as the empty subtype with zeroed bytes, so a zero length needs no more
    // work and `bytes` may be null.
    if (!cell || length == 0) return reinterpret_cast<JsonCell*>(cell);
    if (length <= QU_JSON_INLINE_MAX) {
        cell->header.subtype = QU_JSON_STRING_INLINE;
        std::memcpy(cell->value.inlineBytes, bytes, length);
        // Byte 15 holds the length of a shorter text, and 0 stands for the full
        // QU_JSON_INLINE_MAX. A 5-byte text stores 5 here; its terminator is the zeroed byte 5.
        cell->value.inlineBytes[15] = uint8_t(length == QU_JSON_INLINE_MAX ? 0 : length);
        return &cell->header;
    }
    uint8_t* text = JsonStore_allocString(engine, store, length);
    if (!text) {
        // The cell is not yet marked as a reference, so only its unit has to go back.
        JsonCellPool_free(&store->arrays, kJsonArrayUnits, cell, 1);
        return nullptr;
    }
    std::memcpy(text, bytes, length);
    // The length counts text bytes only; JsonStore_allocString adds the room for this terminator.
    text[length] = 0;
    // The subtype is what makes Cell_freeOne free the text, so it changes only once the buffer
    // exists.
    cell->header.subtype = QU_JSON_STRING_REF;
    cell->value.ref.text = text;
    cell->value.ref.length = length;
    return &cell->header;
}

// ---- Copies -----------------------------------------------------------------------------

// Copies recurse once per level of nesting; trees built by edits can be
// deeper than the parser allows, so the depth is bounded here, and as the
// parser bounds it: `depth` containers enclose the cell, and a container
// inside as many as the limit is one too many.
JsonCell* Value_copy(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t depth = 0) {
    if (!cell) return nullptr;
    // Only containers are refused at the limit. A scalar inside the deepest permitted container
    // still copies.
    if (depth >= kJsonMaxCopyDepth && (cell->kind == QU_JSON_OBJECT || cell->kind == QU_JSON_ARRAY))
        return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, static_cast<JsonCell*>(nullptr));
    switch (cell->kind) {
        case QU_JSON_NULL: return JsonStore_createNull(engine, store);
        case QU_JSON_BOOL: return JsonStore_createBool(engine, store, cell->subtype);
        case QU_JSON_STRING: {
            uint32_t length;
            // The text is copied, never shared, so the new cell does not depend on the source
            // store's buffers.
            const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
            return String_create(engine, store, bytes, length);
        }
        case QU_JSON_NUMBER: {
            JsonNumberCell* copy = Number_create(engine, store, cell->subtype);
            if (!copy) return nullptr;
            copy->value = reinterpret_cast<JsonNumberCell*>(cell)->value;
            return &copy->header;
        }
        case QU_JSON_OBJECT: {
            JsonCell* copy = JsonStore_createObject(engine, store);
            if (!copy) return nullptr;
            // Walking the insertion list gives the copy the same member order. A cell reachable by
            // two paths is copied once for each.
            for (JsonMember* m = reinterpret_cast<JsonObjectCell*>(cell)->first; m; m = m->next) {
                JsonCell* value = m->value ? Value_copy(engine, store, m->value, depth + 1) : nullptr;
                // A null result for a member that has a value is a failure; a member whose value
                // is null is simply copied as such.
                if ((m->value && !value) ||
                    !JsonStore_objectSet(engine, store, copy, reinterpret_cast<const char*>(m->key), value,
                                         kJsonSetReleaseOnFailure, nullptr)) {
                    // JsonStore_releaseValue ignores cells with a count of 0, so the release flag
                    // above did not free the fresh value. It is still unowned and is freed here.
                    if (value && value->referenceCount == 0) JsonStore_freeValue(engine, store, value);
                    JsonStore_freeValue(engine, store, copy);
                    return nullptr;
                }
            }
            return copy;
        }
        case QU_JSON_ARRAY: {
            auto* from = reinterpret_cast<JsonArrayCell*>(cell);
            JsonCell* copy = JsonStore_createArray(engine, store);
            if (!copy) return nullptr;
            // Reserving the full count first is what lets the loop below store without any
            // capacity check.
            if (!JsonStore_arrayReserve(engine, store, copy, from->count)) {
                JsonStore_freeValue(engine, store, copy);
                return nullptr;
            }
            auto* to = reinterpret_cast<JsonArrayCell*>(copy);
            for (uint32_t i = 0; i < from->count; ++i) {
                JsonCell* item = from->items[i] ? Value_copy(engine, store, from->items[i], depth + 1) : nullptr;
                if (from->items[i] && !item) {
                    JsonStore_freeValue(engine, store, copy);
                    return nullptr;
                }
                // A fresh copy has no holder, so the new array becomes its first and only one
                // without going through Cell_retain.
                if (item) item->referenceCount = 1;
                // The count grows with each stored item. If a later element fails, freeing the
                // copy therefore visits filled slots only.
                to->items[to->count++] = item;
            }
            return copy;
        }
    }
    return nullptr;
}

// ---- Freeing ------------------------------------------------------------------------------

// A container waiting to be freed links the next one through a field the
// freeing does not read: an object's AVL root (its members are freed along
// the insertion list), an array's capacity and spare words.
JsonCell* Pending_next(JsonCell* cell) {
    if (cell->kind == QU_JSON_OBJECT) return reinterpret_cast<JsonCell*>(reinterpret_cast<JsonObjectCell*>(cell)->root);
    auto* a = reinterpret_cast<JsonArrayCell*>(cell);
    // Puts back together the pointer that Pending_push split: 0x7F1234567890 is held as 0x34567890
    // in spare and 0x7F12 in capacity.
    return reinterpret_cast<JsonCell*>(uintptr_t(a->spare) | uintptr_t(a->capacity) << 32);
}

void Pending_push(JsonCell* cell, JsonCell** pending) {
    if (cell->kind == QU_JSON_OBJECT) {
        // The tree is unusable from here on, so a queued object may only go on to Cell_freeOne,
        // which needs `first` but not `root`.
        reinterpret_cast<JsonObjectCell*>(cell)->root = reinterpret_cast<JsonMember*>(*pending);
    } else {
        auto* a = reinterpret_cast<JsonArrayCell*>(cell);
        a->spare = uint32_t(uintptr_t(*pending));
        a->capacity = uint32_t(uint64_t(uintptr_t(*pending)) >> 32);
    }
    *pending = cell;
}

void Cell_freeOne(EngineCore* engine, JsonStore* store, JsonCell* cell, JsonCell** pending);

// Drops a container's reference to a child: a child whose last reference
// goes is freed now (leaves) or queued (containers).
void Child_release(EngineCore* engine, JsonStore* store, JsonCell* child, JsonCell** pending) {
    // A count of 0 must not be lowered: the unsigned count would wrap, and the cell has no
    // reference to give back.
    if (!child || child->referenceCount == 0) return;
    if (--child->referenceCount != 0) return;
    // Queuing containers instead of freeing them here keeps the call depth fixed, however deep the
    // tree is.
    if (child->kind == QU_JSON_OBJECT || child->kind == QU_JSON_ARRAY) Pending_push(child, pending);
    else Cell_freeOne(engine, store, child, pending);
}

// Frees the cell without looking at its own count. Children lose one reference each, and those
// that reach 0 are freed or put on `pending` for the caller to work through.
void Cell_freeOne(EngineCore* engine, JsonStore* store, JsonCell* cell, JsonCell** pending) {
    switch (cell->kind) {
        case QU_JSON_STRING: {
            auto* s = reinterpret_cast<JsonStringCell*>(cell);
            if (cell->subtype == QU_JSON_STRING_REF)
                JsonStore_freeString(engine, store, const_cast<uint8_t*>(s->value.ref.text), s->value.ref.length);
            JsonCellPool_free(&store->arrays, kJsonArrayUnits, cell, 1);
            return;
        }
        case QU_JSON_NUMBER: JsonCellPool_free(&store->numbers, kJsonNumberUnits, cell, 1); return;
        case QU_JSON_ARRAY: {
            auto* a = reinterpret_cast<JsonArrayCell*>(cell);
            for (uint32_t i = 0; i < a->count; ++i) Child_release(engine, store, a->items[i], pending);
            // Only the block of pointers is freed; the loop above must be done with it first.
            Items_free(engine, store, a->items);
            JsonCellPool_free(&store->arrays, kJsonArrayUnits, cell, 1);
            return;
        }
        case QU_JSON_OBJECT: {
            auto* o = reinterpret_cast<JsonObjectCell*>(cell);
            for (JsonMember* m = o->first; m;) {
                // Read ahead, because Member_free returns the units that hold the link.
                JsonMember* next = m->next;
                Child_release(engine, store, m->value, pending);
                Member_free(store, m);
                m = next;
            }
            JsonCellPool_free(&store->objects, kJsonObjectUnits, cell, kObjectUnits);
            return;
        }
        // Null and bool cells hold nothing besides their own unit, which came from the arrays
        // pool.
        default: JsonCellPool_free(&store->arrays, kJsonArrayUnits, cell, 1); return;
    }
}

// ---- Construction -----------------------------------------------------------------------

bool Store_construct(EngineCore* engine, JsonStore* store, StringSet* keys) {
    // Takes over the reference to `keys` that the caller has already retained, and does not
    // release it on failure; both constructors undo it themselves.
    if (!RefCountedObject_construct(engine, store)) return false;
    store->keys = keys;
    store->objects = store->arrays = store->numbers = store->strings = JsonCellPool{};
    return true;
}

bool JsonStore_create(EngineCore* engine, void* object) {
    auto* keys = static_cast<StringSet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringSetTypeId)));
    if (!keys) return false;
    // Nobody else knows the new set, so on failure it can be destroyed outright instead of being
    // released.
    if (!RefCountedObject_retain(engine, keys) || !Store_construct(engine, static_cast<JsonStore*>(object), keys)) {
        TypeRegistry_destroyObject(engine, keys);
        return false;
    }
    return true;
}

// Builds the store over an existing string set, so several stores can share their keys. The
// parameter block is the set pointer itself, passed by address.
bool JsonStore_createWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(StringSet*)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    StringSet* keys = *static_cast<StringSet* const*>(params);
    if (!keys) return false;
    if (!RefCountedObject_retain(engine, keys)) return false;
    if (!Store_construct(engine, static_cast<JsonStore*>(object), keys)) {
        // Gives back just the reference taken above; the set itself belongs to the caller.
        RefCountedObject_release(engine, keys);
        return false;
    }
    return true;
}

void JsonStore_destroy(EngineCore* engine, void* object) {
    auto* store = static_cast<JsonStore*>(object);
    // The pools drop their memory without visiting cells, so reference counts do not matter here:
    // every cell and text of this store is gone afterwards, even those still retained.
    JsonCellPool_freeAll(engine, &store->objects);
    JsonCellPool_freeAll(engine, &store->arrays);
    JsonCellPool_freeAll(engine, &store->numbers);
    JsonCellPool_freeAll(engine, &store->strings);
    // Released after the pools, since members point at key text held by the set. Another holder
    // may keep the set alive.
    if (store->keys) RefCountedObject_release(engine, store->keys);
    store->keys = nullptr;
    RefCountedObject_destroy(engine, store);
}

const ConstructorTable JsonStore_constructors = {JsonStore_create, nullptr, JsonStore_createWithParams};
const ClassTable JsonStore_classTable =
    ClassKit_table(ClassKit_instanceSize<JsonStore>, &JsonStore_methods.header, &JsonStore_constructors);

}  // namespace

// Rounds halves away from zero; NaN and values outside the 64-bit range give INT64_MIN.
int64_t JsonStore_roundToInt64(double value) {
    // 2^63 itself does not fit; NaN fails both comparisons.
    if (!(value > -9223372036854775808.0 - 1024.0 && value < 9223372036854775808.0)) return INT64_MIN;
    // 2.5 becomes trunc(3.0) = 3, -2.5 becomes -3, and 2.4 becomes trunc(2.9) = 2.
    double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    // Converting a double outside the range to int64_t is undefined in C++, so the rounded value
    // is checked again before the cast.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(rounded);
}

const uint8_t* JsonStore_stringBytes(const JsonCell* cell, uint32_t* length) {
    *length = 0;
    // Null and cells of other kinds give NULL with length 0 and raise no error. For inline text
    // the pointer leads into the cell itself and is valid only as long as the cell.
    if (!cell || cell->kind != QU_JSON_STRING) return nullptr;
    auto* s = reinterpret_cast<const JsonStringCell*>(cell);
    switch (cell->subtype) {
        case QU_JSON_STRING_REF: *length = s->value.ref.length; return s->value.ref.text;
        case QU_JSON_STRING_INLINE:
            *length = s->value.inlineBytes[15] ? s->value.inlineBytes[15] : QU_JSON_INLINE_MAX;
            return s->value.inlineBytes;
        // The empty subtype still returns a pointer to zeroed bytes, so callers get a usable ""
        // instead of NULL.
        default: return s->value.inlineBytes;
    }
}

uint8_t* JsonStore_allocString(EngineCore* engine, JsonStore* store, uint32_t length) {
    if (length > QU_JSON_POOLED_STRING_MAX) {
        // The maximum length is refused, in keeping with 32-bit sizes that must also count the
        // terminator; for the rest the sum is done in 64 bits.
        if (length == UINT32_MAX) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, static_cast<uint8_t*>(nullptr));
        return static_cast<uint8_t*>(JsonCellPool_allocLarge(engine, &store->strings, uint64_t(length) + 1));
    }
    // Rounds length plus terminator up to units of four: 7 bytes of text need 2 units, 8 need 3.
    return static_cast<uint8_t*>(JsonCellPool_alloc(engine, &store->strings, kJsonStringUnits, (length + 1 + 3) / 4));
}

// `length` must be the one given to JsonStore_allocString. It decides between pool and large
// block, and how many units go back.
void JsonStore_freeString(EngineCore* engine, JsonStore* store, uint8_t* buffer, uint32_t length) {
    if (!buffer) return;
    if (length > QU_JSON_POOLED_STRING_MAX) JsonCellPool_freeLarge(engine, &store->strings, buffer);
    else JsonCellPool_free(&store->strings, kJsonStringUnits, buffer, (length + 1 + 3) / 4);
}

JsonCell* JsonStore_createNull(EngineCore* engine, JsonStore* store) {
    return Cell_pooled(engine, &store->arrays, kJsonArrayUnits, QU_JSON_NULL, 0);
}

// The value lives in the subtype byte and is reduced to 0 or 1, so readers can return it directly.
JsonCell* JsonStore_createBool(EngineCore* engine, JsonStore* store, uint8_t value) {
    return Cell_pooled(engine, &store->arrays, kJsonArrayUnits, QU_JSON_BOOL, value ? 1 : 0);
}

// Generates one creator per number type. Field and subtype must match in each use below, because
// readers choose the union field by the subtype.
#define QU_JSON_NUMBER_CREATOR(Name, Type, field, subtype)                            \
    JsonCell* JsonStore_create##Name(EngineCore* engine, JsonStore* store, Type value) { \
        JsonNumberCell* cell = Number_create(engine, store, subtype);                  \
        if (!cell) return nullptr;                                                     \
        cell->value.field = value;                                                     \
        return &cell->header;                                                          \
    }
QU_JSON_NUMBER_CREATOR(Int32, int32_t, i32, QU_JSON_INT32)
QU_JSON_NUMBER_CREATOR(UInt32, uint32_t, u32, QU_JSON_UINT32)
QU_JSON_NUMBER_CREATOR(Int64, int64_t, i64, QU_JSON_INT64)
QU_JSON_NUMBER_CREATOR(UInt64, uint64_t, u64, QU_JSON_UINT64)
QU_JSON_NUMBER_CREATOR(Float, float, f32, QU_JSON_FLOAT)
QU_JSON_NUMBER_CREATOR(Double, double, f64, QU_JSON_DOUBLE)
#undef QU_JSON_NUMBER_CREATOR

JsonCell* JsonStore_createString(EngineCore* engine, JsonStore* store, const char* text) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonCell*>(nullptr));
    size_t length = std::strlen(text);
    if (length >= UINT32_MAX) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<JsonCell*>(nullptr));
    return String_create(engine, store, reinterpret_cast<const uint8_t*>(text), uint32_t(length));
}

JsonCell* JsonStore_createStringN(EngineCore* engine, JsonStore* store, const uint8_t* bytes, uint32_t length) {
    // A null pointer is accepted together with length 0, which makes the empty string.
    if (!bytes && length) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonCell*>(nullptr));
    return String_create(engine, store, bytes, length);
}

// Reads a cell as a bool or a number without changing it. `out` is a uint8_t for a bool and
// otherwise has the width of the subtype. False means that *out should not be used.
bool JsonStore_convert(EngineCore* engine, JsonStore*, JsonCell* cell, uint32_t kind, uint32_t subtype, void* out) {
    if (!cell) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (kind == QU_JSON_BOOL) {
        auto* result = static_cast<uint8_t*>(out);
        switch (cell->kind) {
            case QU_JSON_NUMBER: {
                // Integers are tested on their bits, reals against 0.0, so -0.0 is false and NaN
                // is true.
                auto* n = reinterpret_cast<JsonNumberCell*>(cell);
                *result = Subtype_isInteger(cell->subtype) ? Number_bits(n) != 0 : Number_real(n) != 0.0 ||
                                                                                    std::isnan(Number_real(n));
                return true;
            }
            case QU_JSON_BOOL: *result = cell->subtype; return true;
            case QU_JSON_STRING: {
                uint32_t length;
                const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
                if (length >= 4 && std::memcmp(bytes, "true", 4) == 0) return *result = 1, true;
                if (length >= 5 && std::memcmp(bytes, "false", 5) == 0) return *result = 0, true;
                // Other text simply has no bool value: the answer is false without an error being
                // raised here.
                return false;
            }
            default: return false;
        }
    }
    if (kind != QU_JSON_NUMBER) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    switch (cell->kind) {
        case QU_JSON_NUMBER: return Number_toNumber(reinterpret_cast<JsonNumberCell*>(cell), subtype, out);
        case QU_JSON_BOOL: return Bool_toNumber(cell->subtype, subtype, out);
        case QU_JSON_STRING: {
            // An empty string answers false quietly, whereas text that is blank or no number
            // raises an error in String_toNumber.
            if (cell->subtype == QU_JSON_STRING_EMPTY) return false;
            uint32_t length;
            const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
            return String_toNumber(engine, bytes, length, subtype, out);
        }
        default: return false;
    }
}

// The getters from here on share Store_get, so a null cell, a container or unreadable text reads
// as 0.
uint8_t JsonStore_getBool(EngineCore* e, JsonStore* s, JsonCell* c) { return Store_get<uint8_t>(e, s, c, QU_JSON_BOOL, 0); }
int32_t JsonStore_getInt32(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<int32_t>(e, s, c, QU_JSON_NUMBER, QU_JSON_INT32);
}
uint32_t JsonStore_getUInt32(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<uint32_t>(e, s, c, QU_JSON_NUMBER, QU_JSON_UINT32);
}
int64_t JsonStore_getInt64(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<int64_t>(e, s, c, QU_JSON_NUMBER, QU_JSON_INT64);
}
uint64_t JsonStore_getUInt64(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<uint64_t>(e, s, c, QU_JSON_NUMBER, QU_JSON_UINT64);
}
float JsonStore_getFloat(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<float>(e, s, c, QU_JSON_NUMBER, QU_JSON_FLOAT);
}
double JsonStore_getDouble(EngineCore* e, JsonStore* s, JsonCell* c) {
    return Store_get<double>(e, s, c, QU_JSON_NUMBER, QU_JSON_DOUBLE);
}

// String cells return their own zero-terminated bytes, which live as long as the cell and need no
// buffer. Bools and numbers are written to `buffer`, which must hold kJsonTextBufferSize
// characters. Null cells and containers give NULL.
const char* JsonStore_getText(EngineCore* engine, JsonStore*, JsonCell* cell, char* buffer) {
    if (!cell) return nullptr;
    if (cell->kind == QU_JSON_STRING) {
        uint32_t length;
        return reinterpret_cast<const char*>(JsonStore_stringBytes(cell, &length));
    }
    if (!buffer) return nullptr;
    if (cell->kind == QU_JSON_BOOL) {
        TextUtils_formatBool(engine, cell->subtype, buffer, kJsonTextBufferSize);
        return buffer;
    }
    if (cell->kind != QU_JSON_NUMBER) return nullptr;
    auto* n = reinterpret_cast<JsonNumberCell*>(cell);
    switch (cell->subtype) {
        case QU_JSON_INT64: TextUtils_formatSigned(engine, n->value.i64, buffer, kJsonTextBufferSize); break;
        case QU_JSON_INT32: TextUtils_formatSigned(engine, n->value.i32, buffer, kJsonTextBufferSize); break;
        case QU_JSON_UINT32: TextUtils_formatUnsigned(engine, n->value.u32, buffer, kJsonTextBufferSize, 10); break;
        case QU_JSON_UINT64: TextUtils_formatUnsigned(engine, n->value.u64, buffer, kJsonTextBufferSize, 10); break;
        // Serves both real subtypes; a FLOAT is widened to double before it is formatted.
        default: TextUtils_formatDouble(engine, Number_real(n), buffer, kJsonTextBufferSize, 10); break;
    }
    return buffer;
}

JsonCell* JsonStore_createObject(EngineCore* engine, JsonStore* store) {
    return Cell_pooled(engine, &store->objects, kJsonObjectUnits, QU_JSON_OBJECT, 0, kObjectUnits);
}

bool JsonStore_setMember(EngineCore* engine, JsonStore* store, JsonObjectCell* object, const uint8_t* interned,
                         JsonCell* value, JsonCell** oldValue) {
    // `interned` must come from this store's key set, because the search compares addresses.
    JsonMember* member = Avl_find(object->root, interned);
    if (!member) {
        member = Member_create(engine, store);
        if (!member) return false;
        member->key = interned;
        JsonMember* found;
        // The search above found no such key, so the insertion always links the new member and
        // `found` needs no check.
        Avl_insert(&object->root, member, &found);
        // New members go to the end of the list; replacing a value later leaves the member where
        // it is.
        member->previous = object->last;
        if (object->last) object->last->next = member;
        else object->first = member;
        object->last = member;
    }
    JsonCell* old = member->value;
    // Retained before the old value is released: setting the same cell again takes its count from
    // 1 to 2 and back to 1 instead of freeing it. The count must be below the limit, which
    // JsonStore_objectSet checks beforehand.
    Cell_retain(engine, value);
    member->value = value;
    // With oldValue the object's reference passes to the caller, who must release it; the count is
    // not lowered here.
    if (oldValue) *oldValue = old;
    else if (old) JsonStore_releaseValue(engine, store, old);
    return true;
}

bool JsonStore_objectSet(EngineCore* engine, JsonStore* store, JsonCell* cell, const char* key, JsonCell* value,
                         uint64_t flags, JsonCell** oldValue) {
    if (oldValue) *oldValue = nullptr;
    auto fail = [&](uint32_t code) {
        // Gives back a reference the caller held. A value with a count of 0 is untouched by this
        // and stays with the caller.
        if ((flags & kJsonSetReleaseOnFailure) && value) JsonStore_releaseValue(engine, store, value);
        return Error_failUnlessHeld(engine, code);
    };
    JsonObjectCell* object = Object_of(engine, cell);
    if (!object || !key) return fail(object ? QU_ERR_INVALID_POINTER : QU_ERR_INVALID_ARGUMENT);
    // Checked before the key is interned, so a refusal changes neither the object nor the key set.
    if (value && value->referenceCount == kMaxReferences) return fail(QU_ERR_LIMIT_EXCEEDED);
    auto* k = reinterpret_cast<const uint8_t*>(key);
    const uint8_t* interned = Keys_methods(store->keys)->intern(engine, store->keys, k, nullptr, nullptr);
    if (!interned) return fail(QU_ERR_OUT_OF_MEMORY);
    if (!JsonStore_setMember(engine, store, object, interned, value, oldValue)) return fail(QU_ERR_OUT_OF_MEMORY);
    return true;
}

JsonCell* JsonStore_objectGet(EngineCore* engine, JsonStore* store, JsonCell* cell, const char* key) {
    JsonObjectCell* object = Object_of(engine, cell);
    if (!object || !key) return nullptr;
    // Uses find instead of intern, so a lookup never adds keys. Text the set does not know cannot
    // be a key of any object in this store.
    const uint8_t* interned =
        Keys_methods(store->keys)->find(engine, store->keys, reinterpret_cast<const uint8_t*>(key), nullptr);
    JsonMember* member = interned ? Avl_find(object->root, interned) : nullptr;
    // The cell is borrowed: its count is not raised. A member holding a null value and a missing
    // member both give NULL.
    return member ? member->value : nullptr;
}

bool JsonStore_objectRemove(EngineCore* engine, JsonStore* store, JsonCell* cell, const char* key,
                            JsonCell** oldValue) {
    if (oldValue) *oldValue = nullptr;
    JsonObjectCell* object = Object_of(engine, cell);
    if (!object || !key) return false;
    const uint8_t* interned =
        Keys_methods(store->keys)->find(engine, store->keys, reinterpret_cast<const uint8_t*>(key), nullptr);
    if (!interned) return false;
    // Must start as null: Avl_remove leaves it alone when the object does not have the key.
    JsonMember* member = nullptr;
    Avl_remove(&object->root, interned, &member);
    if (!member) return false;
    // From here the member is out of the tree but still in the list; the two lines below join its
    // neighbours, or move the ends of the list.
    ++object->removals;
    (member->previous ? member->previous->next : object->first) = member->next;
    (member->next ? member->next->previous : object->last) = member->previous;
    if (oldValue) *oldValue = member->value;
    else if (member->value) JsonStore_releaseValue(engine, store, member->value);
    // Comes last, because the links and the value above are read from the member.
    Member_free(store, member);
    return true;
}

JsonMember* JsonStore_objectFirst(EngineCore* engine, JsonStore*, JsonCell* cell, void** state) {
    JsonObjectCell* object = Object_of(engine, cell);
    JsonMember* first = object ? object->first : nullptr;
    // The state is the member last returned, not the one after it. That member must stay in the
    // object until JsonStore_objectNext has read its link.
    if (state) *state = first;
    return first;
}

JsonMember* JsonStore_objectNext(EngineCore*, JsonStore*, JsonCell*, void** state) {
    if (!state || !*state) return nullptr;
    // The link is read at the time of the call, so members appended during the walk are still
    // visited.
    auto* next = static_cast<JsonMember*>(*state)->next;
    *state = next;
    return next;
}

bool JsonStore_objectForEach(EngineCore* engine, JsonStore*, JsonCell* cell, JsonMemberCallback callback, void* arg) {
    JsonObjectCell* object = Object_of(engine, cell);
    if (!object) return false;
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    for (JsonMember* m = object->first; m;) {
        // Saved before the call, so the callback may remove the member it is given. Removing the
        // one after it would leave this pointer stale.
        JsonMember* next = m->next;
        // A false from the callback ends the walk and becomes the result.
        if (!callback(engine, m->key, m->value, arg)) return false;
        m = next;
    }
    return true;
}

JsonCell* JsonStore_createArray(EngineCore* engine, JsonStore* store) {
    return Cell_pooled(engine, &store->arrays, kJsonArrayUnits, QU_JSON_ARRAY);
}

bool JsonStore_arrayReserve(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t n) {
    JsonArrayCell* array = Array_of(engine, cell);
    if (!array) return false;
    return Items_reserve(engine, store, array, n);
}

void JsonStore_arrayClear(EngineCore* engine, JsonStore* store, JsonCell* cell) {
    JsonArrayCell* array = Array_of(engine, cell);
    if (!array) return;
    uint32_t count = array->count;
    // The array is already empty when the values are released. The block and its capacity stay for
    // reuse.
    array->count = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (array->items[i]) JsonStore_releaseValue(engine, store, array->items[i]);
}

bool JsonStore_arrayInsert(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t index,
                           JsonCell* const* values, uint32_t n) {
    JsonArrayCell* array = Array_of(engine, cell);
    if (!array) return false;
    if (index > array->count) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (n == 0) return true;
    if (uint64_t(array->count) + n > UINT32_MAX) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    // All values are checked before anything moves, so this error leaves the array untouched.
    if (values)
        for (uint32_t i = 0; i < n; ++i)
            if (values[i] && values[i]->referenceCount == kMaxReferences) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (!JsonStore_arrayReserve(engine, store, cell, array->count + n)) return false;
    // Opens the gap from behind: with 5 items, index 2 and n 3, items 2 to 4 move to 5 to 7. The
    // areas may overlap, hence memmove.
    std::memmove(array->items + index + n, array->items + index, sizeof(JsonCell*) * (array->count - index));
    for (uint32_t i = 0; i < n; ++i) {
        // Without a values array the n new slots are filled with null.
        JsonCell* value = values ? values[i] : nullptr;
        if (value && value->referenceCount == kMaxReferences) value = nullptr;  // a repeated cell at its limit
        Cell_retain(engine, value);
        array->items[index + i] = value;
    }
    array->count += n;
    return true;
}

bool JsonStore_arrayAppend(EngineCore* engine, JsonStore* store, JsonCell* cell, JsonCell* const* values, uint32_t n) {
    JsonArrayCell* array = Array_of(engine, cell);
    return array && JsonStore_arrayInsert(engine, store, cell, array->count, values, n);
}

bool JsonStore_arrayAssign(EngineCore* engine, JsonStore* store, JsonCell* cell, JsonCell* const* values, uint32_t n) {
    if (!Array_of(engine, cell)) return false;
    // The old items are released before the new ones are retained, so a value held by this array
    // alone needs a reference of the caller's to survive. If the append fails, the array stays
    // empty.
    JsonStore_arrayClear(engine, store, cell);
    return JsonStore_arrayAppend(engine, store, cell, values, n);
}

void JsonStore_arrayRemove(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t index, uint32_t n) {
    JsonArrayCell* array = Array_of(engine, cell);
    if (!array || index >= array->count) return;
    uint32_t after = array->count - index;
    // Cuts n to what is there: with 5 items, index 3 and n 10, two are removed.
    uint32_t k = after > n ? n : after;
    JsonCell** first = array->items + index;
    for (uint32_t i = 0; i < k; ++i)
        if (first[i]) JsonStore_releaseValue(engine, store, first[i]);
    std::memmove(first, first + k, sizeof(JsonCell*) * (after - k));
    array->count -= k;
}

bool JsonStore_arrayReplace(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t index, uint32_t n,
                            JsonCell* const* values, uint32_t m) {
    JsonArrayCell* array = Array_of(engine, cell);
    if (!array) return false;
    // An index past the end is moved to the end, which turns the call into an append;
    // JsonStore_arrayInsert raises an error instead.
    if (index > array->count) index = array->count;
    uint32_t k = array->count - index < n ? array->count - index : n;
    // Replaces in place as far as both ranges go, then inserts or removes the rest. With 6 items,
    // index 2 and n 3, one new value overwrites slot 2 and removes two items from index 3, leaving
    // 4; five values overwrite three and insert two, giving 8.
    uint32_t overwrite = k < m ? k : m;
    // Room is made before the first slot changes, so running out of memory cannot leave a
    // half-done replacement.
    if (k < m && !JsonStore_arrayReserve(engine, store, cell, array->count + (m - k))) return false;
    for (uint32_t i = 0; i < overwrite; ++i) {
        JsonCell* value = values ? values[i] : nullptr;
        if (value && value->referenceCount == kMaxReferences) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        // Retained before the old item is released, so that putting a cell back into its own slot
        // does not free it.
        Cell_retain(engine, value);
        JsonCell* old = array->items[index + i];
        array->items[index + i] = value;
        if (old) JsonStore_releaseValue(engine, store, old);
    }
    if (k < m) return JsonStore_arrayInsert(engine, store, cell, index + k, values ? values + k : nullptr, m - k);
    // Here k is at least m; when they are equal, n is 0 and nothing is removed.
    JsonStore_arrayRemove(engine, store, cell, index + m, k - m);
    return true;
}

JsonCell* JsonStore_cloneValue(EngineCore* engine, JsonStore* store, JsonCell* cell) {
    if (!cell) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonCell*>(nullptr));
    // The copy comes back with a count of 0, so the caller must place it in a container, retain it
    // or free it.
    return Value_copy(engine, store, cell);
}

JsonCell* JsonStore_copyValueFrom(EngineCore* engine, JsonStore* store, JsonStore* other, JsonCell* cell) {
    if (!cell || !other) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonCell*>(nullptr));
    return Value_copy(engine, store, cell);  // keys and strings are copied into this store either way
}

void JsonStore_freeValue(EngineCore* engine, JsonStore* store, JsonCell* cell) {
    if (!cell) return;
    // Containers whose last reference went wait here instead of on the call
    // stack, so freeing any depth takes constant stack.
    JsonCell* pending = nullptr;
    // Frees the given cell whatever its count is, so it suits cells nobody holds; holders go
    // through JsonStore_releaseValue.
    Cell_freeOne(engine, store, cell, &pending);
    while (pending) {
        // The link lies inside the cell, so it is read before the cell is freed. Passing &next
        // puts newly queued children in front of the waiting rest.
        JsonCell* next = Pending_next(pending);
        Cell_freeOne(engine, store, pending, &next);
        pending = next;
    }
}

JsonCell* JsonStore_retainValue(EngineCore* engine, JsonStore*, JsonCell* cell) {
    // NULL means that no reference was added, either because the cell was null or because its
    // count is at the limit.
    return Cell_retain(engine, cell) ? cell : nullptr;
}

void JsonStore_releaseValue(EngineCore* engine, JsonStore* store, JsonCell* cell) {
    // A cell without holders is left alone, not freed; this keeps the count from wrapping below 0.
    if (!cell || cell->referenceCount == 0) return;
    if (--cell->referenceCount == 0) JsonStore_freeValue(engine, store, cell);
}

// The entries are matched by position, so their order must follow the fields of JsonStoreMethods.
const JsonStoreMethods JsonStore_methods = {
    {JsonStore_destroy, &JsonStore_typeRecord},
    JsonStore_allocString,   JsonStore_freeString,    JsonStore_createNull,   JsonStore_createBool,
    JsonStore_createInt32,   JsonStore_createUInt32,  JsonStore_createInt64,  JsonStore_createUInt64,
    JsonStore_createFloat,   JsonStore_createDouble,  JsonStore_createString, JsonStore_createStringN,
    JsonStore_getBool,       JsonStore_getInt32,      JsonStore_getUInt32,    JsonStore_getInt64,
    JsonStore_getUInt64,     JsonStore_getFloat,      JsonStore_getDouble,    JsonStore_getText,
    JsonStore_createObject,  JsonStore_objectSet,     JsonStore_objectGet,    JsonStore_objectRemove,
    JsonStore_objectFirst,   JsonStore_objectNext,    JsonStore_objectForEach, JsonStore_createArray,
    JsonStore_arrayReserve,  JsonStore_arrayClear,    JsonStore_arrayAssign,  JsonStore_arrayAppend,
    JsonStore_arrayInsert,   JsonStore_arrayRemove,   JsonStore_arrayReplace, JsonStore_cloneValue,
    JsonStore_freeValue,     JsonStore_retainValue,   JsonStore_releaseValue, JsonStore_copyValueFrom,
    JsonStore_writeBinary,   JsonStore_writeText,
};

const TypeRecord JsonStore_typeRecord =
    ClassKit_class(kJsonStoreTypeId, kRefCountedObjectTypeId, &JsonStore_classTable, {.publicTable = &JsonStore_writers});

}  // namespace qu
