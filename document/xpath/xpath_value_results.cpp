// Attributes and texts carry a value, other nodes none. Texts convert when
// they are wholly a number or a boolean (the text utilities' syntax); a
// text that is not gives 0, 0.0 or true. A node without a value records
// QU_ERR_NOT_SUPPORTED and still reaches the caller with 0, 0.0 or true,
// so that the callback sees every selected node.
#include "document/xpath/xpath_value_results.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

struct NodeValue {
    uint32_t type;
    const TypedValue* value;
};

// An attribute created without a value has none to convert.
bool Node_value(DomNodeRecord* node, NodeValue* out) {
    if (!Dom_hasValue(node) || !DocType_isValid(node->valueType)) return false;
    *out = {node->valueType, Dom_value(node)};
    return true;
}

// The text of a string value, or NULL for other types.
const char* Value_text(EngineCore* engine, const NodeValue& v, const char** end) {
    if (!DocType_isString(v.type) && v.type != kDocEmpty) return nullptr;
    uint32_t length = 0;
    auto* text = reinterpret_cast<const char*>(TypedValue_toText(engine, v.value, v.type, &length, nullptr));
    *end = text + length;
    return text;
}

// Half away from zero; NaN gives 0 and values past the range its nearest end.
int64_t Real_toInt64(double x) {
    if (std::isnan(x)) return 0;
    double rounded = std::round(x);
    if (rounded >= 0x1p63) return INT64_MAX;
    if (rounded < -0x1p63) return INT64_MIN;
    return int64_t(rounded);
}

uint64_t Value_toInt64(EngineCore* engine, const NodeValue& v) {
    switch (v.type) {
        case kDocInt64:
        case kDocUInt64:
        case kDocInt32:
        case kDocUInt32: return TypedValue_integerBits(v.value, v.type);
        case kDocDouble: return uint64_t(Real_toInt64(v.value->f64));
        case kDocFloat: return uint64_t(Real_toInt64(double(v.value->f32)));
        case kDocBool: return v.value->b ? 1 : 0;
        default: break;
    }
    const char* end;
    const char* text = Value_text(engine, v, &end);
    int64_t parsed = 0;
    return text && TextUtils_parseInt64(engine, text, end, 0, 10, &parsed) == end ? uint64_t(parsed) : 0;
}

uint64_t Value_toDouble(EngineCore* engine, const NodeValue& v) {
    double result = 0.0;
    const char* end;
    if (const char* text = Value_text(engine, v, &end)) {
        if (TextUtils_parseDouble(engine, text, end, 0, &result) != end) result = 0.0;
    } else {
        result = TypedValue_toDouble(v.value, v.type);
    }
    return std::bit_cast<uint64_t>(result);
}

uint64_t Value_toBool(EngineCore* engine, const NodeValue& v) {
    const char* end;
    if (const char* text = Value_text(engine, v, &end)) {
        uint8_t parsed = 1;
        return TextUtils_parseBool(engine, text, end, 0, &parsed) == end ? parsed : 1;
    }
    if (v.type == kDocBool) return v.value->b ? 1 : 0;
    if (DocType_isInteger(v.type)) return TypedValue_integerBits(v.value, v.type) != 0;
    return TypedValue_toDouble(v.value, v.type) != 0.0;  // NaN is not zero: true
}

template <uint32_t Kind>
bool Value_visit(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop, uint64_t*) {
    const auto* target = static_cast<const XPathResultTarget*>(user);
    NodeValue v;
    bool valued = Node_value(match->node, &v);
    uint8_t ok = 1;
    uint64_t result = 0;
    char buffer[QU_DOC_TEXT_BUFFER];
    if constexpr (Kind == QU_XPATH_RESULT_STRING) {
        const uint8_t* text = valued ? TypedValue_toText(engine, v.value, v.type, nullptr, buffer) : nullptr;
        ok = text != nullptr;
        result = reinterpret_cast<uintptr_t>(text);
    } else if (!valued) {
        result = Kind == QU_XPATH_RESULT_BOOL ? 1 : 0;  // 0.0 has the bits of 0
    } else if constexpr (Kind == QU_XPATH_RESULT_INT64) {
        result = Value_toInt64(engine, v);
    } else if constexpr (Kind == QU_XPATH_RESULT_DOUBLE) {
        result = Value_toDouble(engine, v);
    } else {
        result = Value_toBool(engine, v);
    }
    target->callback(target->engine, ok, Kind, result, target->user, stop);
    // After the call, so that the caller still finds it when the evaluation returns.
    if (!valued && Kind != QU_XPATH_RESULT_STRING) CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    return true;
}

}  // namespace

XPathVisitor XPathValueResults_visitor(uint32_t kind) {
    switch (kind) {
        case QU_XPATH_RESULT_INT64: return Value_visit<QU_XPATH_RESULT_INT64>;
        case QU_XPATH_RESULT_DOUBLE: return Value_visit<QU_XPATH_RESULT_DOUBLE>;
        case QU_XPATH_RESULT_BOOL: return Value_visit<QU_XPATH_RESULT_BOOL>;
        case QU_XPATH_RESULT_STRING: return Value_visit<QU_XPATH_RESULT_STRING>;
        default: return nullptr;
    }
}

}  // namespace qu
