/*
 * Constructs objects in caller-supplied memory by zeroing it, storing the method table pointer in
 * its first word and calling the class's own constructor.
 */
#include "core/object/in_place.h"

#include <cstring>

namespace qu {

namespace {
void InPlace_prepare(void* memory, uint64_t size, const ClassTable* classTable) {
    // Zeroing comes first because it would otherwise wipe the method table pointer.
    std::memset(memory, 0, size);
    *static_cast<const MethodTable**>(memory) = classTable->methodTable;
}
}  // namespace

bool InPlace_construct(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable) {
    InPlace_prepare(memory, size, classTable);
    return classTable->constructorTable->construct(engine, memory);
}

bool InPlace_constructWith(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable,
                           const void* params, uint64_t paramsSize) {
    InPlace_prepare(memory, size, classTable);
    // Called without a null test, so the class must supply this constructor.
    return classTable->constructorTable->constructWithParams(engine, memory, params, paramsSize);
}

}  // namespace qu
