// Typed attribute setters and getters, colours and the rectangle. Getters
// read any stored type: texts must parse whole, reals round half away from
// zero, and EMPTY or invalid values answer the default with
// QU_ERR_NOT_SUPPORTED; a missing attribute answers the default silently.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

DomNodeRecord* Attribute_find(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd) {
    return DomTree_findAttribute(engine, tree, element, name, nameEnd, 0);
}

template <class T>
bool Typed_set(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name, const uint8_t* end,
               T value, uint8_t type) {
    TypedValue slot{};
    std::memcpy(slot.bytes, &value, sizeof value);
    return DomTree_setAttributeValue(engine, tree, element, name, end, &slot, type);
}

// The text of a string value; NULL for other types.
const char* Value_string(DomNodeRecord* node, const char** end) {
    TypedValue* value = Dom_value(node);
    uint32_t length;
    const char* text;
    if (node->valueType == kDocStringRef) {
        text = reinterpret_cast<const char*>(value->ref.text);
        length = value->ref.length;
    } else if (node->valueType == kDocStringInline) {
        text = reinterpret_cast<const char*>(value->bytes);
        length = TypedValue_inlineLength(value);
    } else {
        return nullptr;
    }
    *end = text + length;
    return text;
}

bool Value_invalid(EngineCore* engine, DomNodeRecord* node) {
    uint32_t type = node->valueType;
    if (type != kDocEmpty && DocType_isValid(type)) return false;
    CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    return true;
}

// The 64-bit integer reading; `isUnsigned` picks the text parser.
bool Value_integer(EngineCore* engine, DomNodeRecord* node, bool isUnsigned, bool narrow, uint64_t* out) {
    if (Value_invalid(engine, node)) return false;
    uint32_t type = node->valueType;
    TypedValue* value = Dom_value(node);
    const char* end;
    if (const char* text = Value_string(node, &end)) {
        uint32_t flags = isUnsigned ? kParseUnsigned : 0;
        if (narrow) {
            int32_t v;
            if (TextUtils_parseInt32(engine, text, end, flags, 10, &v) != end) return false;
            *out = isUnsigned ? uint64_t(uint32_t(v)) : uint64_t(int64_t(v));
        } else {
            int64_t v;
            if (TextUtils_parseInt64(engine, text, end, flags, 10, &v) != end) return false;
            *out = uint64_t(v);
        }
        return true;
    }
    if (DocType_isInteger(type)) *out = TypedValue_integerBits(value, type);
    else if (DocType_isReal(type)) {
        int64_t rounded;
        if (!Real_roundHalfAway(TypedValue_toDouble(value, type), &rounded)) return false;  // NaN, out of range
        *out = uint64_t(rounded);
    }
    else *out = value->b ? 1 : 0;
    return true;
}

template <class T>
T Integer_get(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name, const uint8_t* end,
              T fallback) {
    DomNodeRecord* node = Attribute_find(engine, tree, element, name, end);
    uint64_t bits;
    if (!node || !Value_integer(engine, node, !std::is_signed_v<T>, sizeof(T) == 4, &bits)) return fallback;
    return T(bits);  // 32-bit readings keep the low 32 bits
}

template <class Real>
bool Value_real(EngineCore* engine, DomNodeRecord* node, Real* out) {
    if (Value_invalid(engine, node)) return false;
    const char* end;
    if (const char* text = Value_string(node, &end)) {
        if constexpr (sizeof(Real) == 4) return TextUtils_parseFloat(engine, text, end, 0, out) == end;
        else return TextUtils_parseDouble(engine, text, end, 0, out) == end;
    }
    if (node->valueType == kDocFloat) *out = Real(Dom_value(node)->f32);
    else *out = Real(TypedValue_toDouble(Dom_value(node), node->valueType));
    return true;
}

template <class Real>
Real Real_get(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name, const uint8_t* end,
              Real fallback) {
    DomNodeRecord* node = Attribute_find(engine, tree, element, name, end);
    Real value;
    return node && Value_real(engine, node, &value) ? value : fallback;
}

}  // namespace

bool DomTree_setInt32Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                               int32_t v) {
    return Typed_set(e, t, n, a, b, v, kDocInt32);
}
bool DomTree_setUInt32Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                uint32_t v) {
    return Typed_set(e, t, n, a, b, v, kDocUInt32);
}
bool DomTree_setInt64Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                               int64_t v) {
    return Typed_set(e, t, n, a, b, v, kDocInt64);
}
bool DomTree_setUInt64Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                uint64_t v) {
    return Typed_set(e, t, n, a, b, v, kDocUInt64);
}
bool DomTree_setFloatAttribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                               float v) {
    return Typed_set(e, t, n, a, b, v, kDocFloat);
}
bool DomTree_setDoubleAttribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                double v) {
    return Typed_set(e, t, n, a, b, v, kDocDouble);
}
bool DomTree_setBoolAttribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                              uint8_t v) {
    return Typed_set(e, t, n, a, b, uint8_t(v ? 1 : 0), kDocBool);
}

bool DomTree_setColorAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, uint32_t colour) {
    char text[10];
    std::snprintf(text, sizeof text, "#%08x", colour);
    auto* bytes = reinterpret_cast<const uint8_t*>(text);
    return DomTree_setAttributeString(engine, tree, element, name, nameEnd, bytes, bytes + 9);
}

int32_t DomTree_getInt32Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                  int32_t fallback) {
    return Integer_get(e, t, n, a, b, fallback);
}
uint32_t DomTree_getUInt32Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                    uint32_t fallback) {
    return Integer_get(e, t, n, a, b, fallback);
}
int64_t DomTree_getInt64Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                  int64_t fallback) {
    return Integer_get(e, t, n, a, b, fallback);
}
uint64_t DomTree_getUInt64Attribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                    uint64_t fallback) {
    return Integer_get(e, t, n, a, b, fallback);
}
float DomTree_getFloatAttribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                float fallback) {
    return Real_get(e, t, n, a, b, fallback);
}
double DomTree_getDoubleAttribute(EngineCore* e, DomTree* t, DomNodeRecord* n, const uint8_t* a, const uint8_t* b,
                                  double fallback) {
    return Real_get(e, t, n, a, b, fallback);
}

bool DomTree_getBoolAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, bool fallback) {
    DomNodeRecord* node = Attribute_find(engine, tree, element, name, nameEnd);
    if (!node || Value_invalid(engine, node)) return fallback;
    TypedValue* value = Dom_value(node);
    const char* end;
    if (const char* text = Value_string(node, &end)) {
        uint8_t parsed;
        return TextUtils_parseBool(engine, text, end, 0, &parsed) == end ? parsed != 0 : fallback;
    }
    uint32_t type = node->valueType;
    if (DocType_isInteger(type)) return TypedValue_integerBits(value, type) != 0;
    if (DocType_isReal(type)) {
        double x = TypedValue_toDouble(value, type);
        return x != 0.0 || std::isnan(x);
    }
    return value->b != 0;
}

uint32_t DomTree_getColorAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                   const uint8_t* nameEnd, uint32_t fallback) {
    DomNodeRecord* node = Attribute_find(engine, tree, element, name, nameEnd);
    if (!node) return fallback;
    if (DocType_isInteger(node->valueType)) return uint32_t(TypedValue_integerBits(Dom_value(node), node->valueType));
    char buffer[kDocTextBuffer];
    uint32_t length;
    auto* text = reinterpret_cast<const char*>(TypedValue_toText(engine, Dom_value(node), node->valueType, &length, buffer));
    if (!text || length < 2) return fallback;
    int32_t colour;
    // The first character (the '#') is not checked.
    if (TextUtils_parseInt32(engine, text + 1, text + length, kParseUnsigned, 16, &colour) != text + length)
        return fallback;
    return uint32_t(colour);
}

bool DomTree_getRectangle(EngineCore* engine, DomTree*, DomNodeRecord* element, float* x, float* y, float* width,
                          float* height) {
    if (!element || element->kind != QU_DOM_ELEMENT) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    static const char* const kNames[4] = {"x", "y", "width", "height"};
    float* outputs[4] = {x, y, width, height};
    uint32_t mask = 0;
    for (DomAttributeRecord* a = Dom_element(element)->firstAttribute; a && mask != 15; a = a->next) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (std::strcmp(reinterpret_cast<const char*>(a->name), kNames[i]) != 0) continue;
            float value = -1.0f;
            if (!Value_real(engine, reinterpret_cast<DomNodeRecord*>(a), &value)) value = -1.0f;
            if (outputs[i]) *outputs[i] = value;
            mask |= 1u << i;
            break;
        }
    }
    return mask == 15;
}

}  // namespace qu
