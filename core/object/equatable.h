// IEquatable (type 97): classes whose distinct instances can stand for the
// same thing answer it; quIsSame asks it.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kEquatableTypeId = QU_TYPE_IEQUATABLE;

extern const TypeRecord IEquatable_typeRecord;

}  // namespace qu
