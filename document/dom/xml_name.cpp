/*
 * Validates a name in one forward pass, testing the first byte against a narrower class than the
 * rest and looking one byte ahead after a colon.
 */
#include "document/dom/xml_name.h"

namespace qu {
namespace {

bool Letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Start(uint8_t c) { return Letter(c) || c == '_'; }
bool Inner(uint8_t c) { return Start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

bool XmlName_isValid(const uint8_t* text, uint32_t length) {
    if (length == 0) return true;
    if (!text || !Start(text[0])) return false;
    bool colon = false;
    for (uint32_t i = 1; i < length; ++i) {
        uint8_t c = text[i];
        if (c == ':') {
            if (colon) return false;
            colon = true;
            // With "a:1" the look-ahead meets "1" and fails; with "a:" nothing follows, so the
            // name passes.
            if (i + 1 < length && !Start(text[i + 1])) return false;
        } else if (!Inner(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace qu
