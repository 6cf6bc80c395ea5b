// XmlName_isValid: the check of element and attribute names that the DOM
// interfaces create, in ASCII: a letter or "_", then letters, digits, "-",
// "." and "_", with at most one colon, which a letter or "_" follows (or
// which ends the name). The empty name passes.
#pragma once

#include <cstdint>

namespace qu {

bool XmlName_isValid(const uint8_t* text, uint32_t length);

}  // namespace qu
