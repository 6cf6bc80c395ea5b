// The older spelling of an interface record, kept for the entry points that
// still use it; new records use ClassKit_interface.
#pragma once

#include "core/type/class_kit.h"

namespace qu {

constexpr TypeRecord InterfaceRecord(uint32_t id, const void* publicTable) {
    return ClassKit_interface(id, publicTable);
}

}  // namespace qu
