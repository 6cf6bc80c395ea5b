// The abstract base of every iterator class (Iterator, type 8) and the
// interface applications step iterators through (IIterator, type 150).
// What an iterator yields at its place comes from each class's own
// accessors, from method-table slot 5 on.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kIteratorTypeId = QU_TYPE_ITERATOR;
constexpr uint32_t kIIteratorTypeId = QU_TYPE_IITERATOR;

struct IteratorMethods {
    MethodTable header;  // destroy, type record
    // Both stand at the same place; `other` is of the same class.
    bool (*equals)(EngineCore* engine, void* iterator, void* other);
    bool (*isAtEnd)(EngineCore* engine, void* iterator);
    bool (*next)(EngineCore* engine, void* iterator);  // false on failure
};
static_assert(offsetof(IteratorMethods, equals) == 16, "slot 2 follows the header");
static_assert(sizeof(IteratorMethods) == 5 * sizeof(void*), "three virtual slots");

int32_t IIterator_isAtEnd(ObjectReference* engine, ObjectReference* iterator);
bool IIterator_next(ObjectReference* engine, ObjectReference* iterator);
int32_t IIterator_equals(ObjectReference* engine, ObjectReference* a, ObjectReference* b);

extern const IIteratorFunctions IIterator_functions;
extern const ClassTable Iterator_classTable;
extern const TypeRecord Iterator_typeRecord;
extern const TypeRecord IIterator_typeRecord;

}  // namespace qu
