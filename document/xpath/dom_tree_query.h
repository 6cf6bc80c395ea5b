// The DomTree slots that query: expressions compiled once per document and
// cached by their text, bound to printf-style arguments, then counted.
#pragma once

#include <quillora/quillora.h>

#include <cstdarg>
#include <cstdint>

namespace qu {

bool DomTree_bindQueryStrings(EngineCore* engine, DomTree* tree, void* query, uint8_t freeOld);
bool DomTree_compileQuery(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                          const char* format, ...);
bool DomTree_compileQueryV(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                           const char* format, va_list args);
// Compiles and binds a query of the caller's own, for an evaluation that
// outlives the call: the cached one is rebound by every later call.
DomMutableQuery* DomTree_compilePrivateQueryV(EngineCore* engine, DomTree* tree, XPathQueryState* state,
                                              DomNodeRecord* context, void* options, const char* format,
                                              va_list args);
int32_t DomTree_countMatches(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                             const char* format, ...);
int32_t DomTree_countMatchesV(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                              const char* format, va_list args);

int32_t DomTree_removeAttributesByName(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name);

}  // namespace qu
