// Iterators and the IIterator entry points.
#include "base/iterator/iterator.h"

#include "core/api/api_support.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Meaningful only for an object whose class is an iterator, since other method tables need not
// have these slots; Iterator_is checks the type before it reads them.
const IteratorMethods* Iterator_methods(void* iterator) {
    return reinterpret_cast<const IteratorMethods*>(Object_methodTable(iterator));
}

// An iterator class leaves no slot empty; one that does is not usable.
bool Iterator_is(EngineCore* engine, void* object) {
    TypeHandle iteratorType = TypeRegistry_find(engine, kIteratorTypeId);
    if (!iteratorType || !Object_isInstanceOf(engine, object, iteratorType)) return false;
    const IteratorMethods* methods = Iterator_methods(object);
    // The abstract base's own table has all three slots empty, so an object carrying it is refused
    // here instead of being called through a null pointer.
    return methods->equals && methods->isAtEnd && methods->next;
}

bool Iterator_atEnd(EngineCore* engine, void* iterator) { return Iterator_methods(iterator)->isAtEnd(engine, iterator); }

// The iterator behind the reference; NULL with the error recorded when the
// reference is invalid or the object is not an iterator.
void* Iterator_resolve(const ApiCall& call, ObjectReference* reference) {
    void* object = call.resolve(reference);
    if (object && !Iterator_is(call.engine(), object)) return call.fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return object;
}

// Derived classes supply equals, isAtEnd and next in their own tables.
const IteratorMethods Iterator_methodTable = {{RefCountedObject_destroy, &Iterator_typeRecord}, nullptr, nullptr,
                                              nullptr};
const ConstructorTable Iterator_constructors = {RefCountedObject_construct, nullptr, nullptr};

}  // namespace

// Answers 1 at the end, 0 before it and -1 on failure, so the result must not be tested as a plain
// truth value.
int32_t IIterator_isAtEnd(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    void* iterator = Iterator_resolve(call, reference);
    if (!iterator) return -1;
    return Iterator_atEnd(call.engine(), iterator) ? 1 : 0;
}

// False covers both an iterator already at its end, recorded as QU_ERR_AT_END, and a failed step.
// The class's next is not called at the end.
bool IIterator_next(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    void* iterator = Iterator_resolve(call, reference);
    if (!iterator) return false;
    if (Iterator_atEnd(call.engine(), iterator)) return call.fail(QU_ERR_AT_END);
    return Iterator_methods(iterator)->next(call.engine(), iterator);
}

// Either reference may be NULL, which stands for the end position. Answers 1, 0 or, on failure,
// -1.
int32_t IIterator_equals(ObjectReference* handle, ObjectReference* a, ObjectReference* b) {
    ApiCall call(handle);
    // With two NULL references nothing below would use the engine, so without this test a failed
    // call would answer 1.
    if (!call) return -1;
    EngineCore* engine = call.engine();
    void* first = a ? call.resolve(a) : nullptr;
    // A reference that was given but does not resolve is a failure and must not pass for the end
    // position.
    if (a && !first) return -1;
    void* second = b ? call.resolve(b) : nullptr;
    if (b && !second) return -1;
    if (first && !Iterator_is(engine, first)) return call.fail(QU_ERR_NOT_SUPPORTED, -1);
    if (second && !Iterator_is(engine, second)) return call.fail(QU_ERR_INVALID_OBJECT_KIND, -1);
    // An iterator at its end stands where no iterator stands.
    if (first && Iterator_atEnd(engine, first)) first = nullptr;
    // Both ends are now NULL, so two finished iterators are equal even when their classes differ.
    if (second && Iterator_atEnd(engine, second)) second = nullptr;
    if (first == second) return 1;
    // The class's equals expects two objects of its own class, so different method tables answer 0
    // before it is called.
    if (!first || !second || Object_methodTable(first) != Object_methodTable(second)) return 0;
    return Iterator_methods(first)->equals(engine, first, second) ? 1 : 0;
}

const IIteratorFunctions IIterator_functions = {IIterator_isAtEnd, IIterator_next, IIterator_equals};

const ClassTable Iterator_classTable =
    ClassKit_table(ClassKit_instanceSize<RefCountedObject>, &Iterator_methodTable.header, &Iterator_constructors,
                   {.queryInterface = ClassKit_queryOne<kIIteratorTypeId, &IIterator_functions>});

const TypeRecord Iterator_typeRecord =
    ClassKit_abstractClass(kIteratorTypeId, kRefCountedObjectTypeId, &Iterator_classTable);

constinit const TypeRecord IIterator_typeRecord = ClassKit_interface(kIIteratorTypeId, &IIterator_functions);

}  // namespace qu
