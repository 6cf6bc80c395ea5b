// A history whose steps are made of the steps of its child histories
// (HistoryGroup, type 61): each appended child step is recorded as a group
// change, so that one group undo or redo replays the matching child steps,
// and the group keeps its position in line when a child undoes or redoes on
// its own. The group's limit trims its children along with itself.
#pragma once

#include <quillora/quillora.h>

#include "ink/history/history.h"

namespace qu {

constexpr uint32_t kHistoryGroupTypeId = QU_TYPE_HISTORY_GROUP;

using ::ChildStepRecord;
using ::HistoryGroup;

extern const TypeRecord HistoryGroup_typeRecord;

}  // namespace qu
