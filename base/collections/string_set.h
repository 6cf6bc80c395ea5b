// StringSet (type 62): a reference-counted set that interns byte strings,
// one stable zero-terminated copy per distinct string. Derived classes (the
// document string pool) build on the constructors and slots below and put
// their own StringSetMethods in word 0.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kStringSetTypeId = QU_TYPE_STRING_SET;

using ::StringSet;
using ::StringSetCallback;
using ::StringSetMethods;

bool StringSet_construct(EngineCore* engine, void* set);
bool StringSet_copy(EngineCore* engine, void* set, const void* source);
void StringSet_destroy(EngineCore* engine, void* set);

// Slots 2 to 5. A range with end before begin is refused
// (QU_ERR_INVALID_ARGUMENT), as is a key of 2^31 bytes or more.
const uint8_t* StringSet_intern(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end,
                                uint8_t* created);
const uint8_t* StringSet_find(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end);
uint32_t StringSet_forEach(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context);
uint32_t StringSet_forEachUntil(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context,
                                uint32_t stop);

extern const StringSetMethods StringSet_methods;
extern const TypeRecord StringSet_typeRecord;

}  // namespace qu
