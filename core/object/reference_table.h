// The per-engine table of object references (ReferenceTable, type 5):
// 16-byte records {kind, object} handed out instead of object pointers and
// validated on every use.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/thread/thread_service.h"

namespace qu {

constexpr uint32_t kReferenceTableTypeId = QU_TYPE_REFERENCE_TABLE;

// What taking and dropping a reference does to its object.
enum ReferenceKind : uint32_t {
    kReferenceExternal = 0,  // counts an external reference
    kReferenceInternal = 1,  // counts an internal reference
    kReferenceOwned = 2,     // the release destroys the object
    kReferenceEngine = 3,    // the release destroys the engine it holds
    kReferenceBorrowed = 4,  // does nothing to the object
    kReferenceKindCount = 5,
};

using ::ReferenceVisitor;

ObjectReference* ReferenceTable_makeReference(EngineCore* engine, void* object, uint32_t kind);
ObjectReference* ReferenceTable_acquire(EngineCore* engine, ObjectReference* reference, uint32_t kind);
bool ReferenceTable_release(EngineCore* engine, ObjectReference* reference, bool fromCaller);
void* ReferenceTable_resolve(EngineCore* engine, ObjectReference* reference);
ObjectReference* ReferenceTable_forEach(EngineCore* engine, ReferenceVisitor visitor, void* user);
// Waits for busy objects and releases what callers still hold.
void ReferenceTable_shutdown(EngineCore* engine);
void ReferenceTable_doNothing(EngineCore* engine);
Mutex* ReferenceTable_getMutex(EngineCore* engine);

using ::ReferenceTableFunctions;

extern const ReferenceTableFunctions ReferenceTable_functions;
extern const TypeRecord ReferenceTable_typeRecord;

}  // namespace qu
