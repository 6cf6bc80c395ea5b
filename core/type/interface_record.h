// The type record of an interface: no class, no state, only its public
// table (the entry points applications reach through quGetInterface).
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr TypeRecord InterfaceRecord(uint32_t id, const void* publicTable, uint32_t version = 0x01000000u) {
    return {QU_TYPE_INTERFACE, 0, id, QU_TYPE_ID_NONE, QU_TYPE_ID_NONE, 0, nullptr, publicTable, nullptr, nullptr,
            version, 0, nullptr};
}

}  // namespace qu
