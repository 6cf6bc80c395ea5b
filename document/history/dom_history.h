// DomHistory (type 3042, base History): the change history of a document
// tree. It hears the tree's will/did callbacks, keeps one History change
// per outer edit with its edit records, and undoes them newest first or
// redoes them oldest first with its own recording off.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kDomHistoryClassId = QU_TYPE_DOM_HISTORY;

using ::DomEditRecord;
using ::DomHistory;

bool DomHistory_undoChange(EngineCore* engine, History* history, HistoryChange* change);
bool DomHistory_redoChange(EngineCore* engine, History* history, HistoryChange* change);
void DomHistory_releaseRecord(EngineCore* engine, History* history, void* record);

// Redoes edit records oldest first onto the tree; false at the first that fails.
bool DomDiff_replay(EngineCore* engine, DomTree* tree, DomEditRecord* first);
// Captured values: STRING_REF texts copied into `units` (or the heap), so a
// record outlives the node's own text.
bool DomEdit_captureValue(EngineCore* engine, CellPool* units, const TypedValue* value, uint8_t type, TypedValue* out,
                          uint8_t* outType);
void DomEdit_freeValue(EngineCore* engine, CellPool* units, TypedValue* value, uint8_t type);

extern const IDomTreeListenerFunctions DomHistory_listener;
extern const TypeRecord DomHistory_typeRecord;

}  // namespace qu
