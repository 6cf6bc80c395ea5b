// The engine dispatch table: how component libraries reach engines (the data
// export QuilloraEngine points at it); the exported engine functions forward
// to it too.
#pragma once

#include <quillora/quillora.h>

namespace qu {

extern const EngineDispatchTable Engine_dispatchTable;

}  // namespace qu
