// The ink processor (InkProcessor, type 31, abstract) and IInkProcessor
// (163): the base of consumers that follow an ink source through a chain of
// processors to its ink input and feed their target only the ink added since
// the last update, starting over when the input's revision changes.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kInkProcessorTypeId = QU_TYPE_INK_PROCESSOR;
constexpr uint32_t kIInkProcessorTypeId = QU_TYPE_IINK_PROCESSOR;
constexpr uint32_t kInkProcessorCustomClear = 0x80000000u;
constexpr uint32_t kInkProcessorRevisionBits = 0x7FFFFFFFu;
// Upstream walks stop after this many processors: a chain that loops back
// on itself ends with no usable input.
constexpr uint32_t kInkProcessorMaxChain = 1024;

// Constructor and destructor that derived classes chain to.
bool InkProcessor_construct(EngineCore* engine, void* processor);
void InkProcessor_destroy(EngineCore* engine, void* processor);

bool InkProcessor_reset(EngineCore* engine, void* processor, bool keepCapacity, bool report);
bool InkProcessor_clear(EngineCore* engine, void* processor, bool keepCapacity);
bool InkProcessor_attachSource(EngineCore* engine, void* processor, void* source);
void* InkProcessor_getSource(EngineCore* engine, void* processor);
void* InkProcessor_getTarget(EngineCore* engine, void* processor);
TypeHandle InkProcessor_processorType(EngineCore* engine, void* processor);
bool InkProcessor_setTarget(EngineCore* engine, void* processor, void* target);
void InkProcessor_setCustomClear(EngineCore* engine, void* processor, bool on);
bool InkProcessor_prepare(EngineCore* engine, void* processor, bool useStep);
bool InkProcessor_update(EngineCore* engine, void* processor, bool useStep);
bool InkProcessor_feedUnits(EngineCore* engine, void* processor);
bool InkProcessor_feedContents(EngineCore* engine, void* processor);
bool InkProcessor_getProgress(EngineCore* engine, void* processor, bool* hasMore, bool* started);

// What the class answers for IInk and IInkProcessor, for derived classes'
// own interface queries.
extern const IInkProcessorImplementation InkProcessor_implementation;
const void* InkProcessor_query(EngineCore* engine, uint32_t interfaceId);

extern const TypeRecord InkProcessor_typeRecord;
extern const TypeRecord IInkProcessor_typeRecord;

}  // namespace qu
