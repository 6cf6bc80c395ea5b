// Child lookups by name, position and attribute text, and the texts of a
// list of one-text elements.
#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

// Names are compared by pointer here, so a node that is not an element yields null, and a null id
// must never reach such a comparison: it would match text nodes.
DomName Node_name(const DomNodeRecord* node) {
    return node->kind == QU_DOM_ELEMENT ? reinterpret_cast<const DomElementRecord*>(node)->name : nullptr;
}

// With byId set, the pointer itself is taken as the id; otherwise the text is looked up in the
// tree, and the callers treat a null result as no match.
DomName Name_id(EngineCore* engine, DomTree* tree, const char* name, uint8_t byId) {
    auto* text = reinterpret_cast<const uint8_t*>(name);
    return byId ? text : DomTree_lookUp(engine, tree, text, nullptr);
}

DomNodeRecord* Children_first(DomNodeRecord* node) { return Dom_hasChildList(node) ? Dom_firstChild(node) : nullptr; }

}  // namespace

// Walks from the first child forwards or from the last child backwards, so among namesakes
// fromFirst decides which one is returned.
DomNodeRecord* DomTree_findChildElement(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                                        uint8_t fromFirst) {
    if (!tree || !Dom_hasChildList(node) || !name) return nullptr;
    DomName id = Name_id(engine, tree, name, 0);
    if (!id) return nullptr;
    DomNodeRecord* child = fromFirst ? Dom_firstChild(node) : Dom_element(node)->lastChild;
    for (; child; child = fromFirst ? child->next : child->prev)
        if (Node_name(child) == id) return child;
    return nullptr;
}

// A null name counts children of every kind, texts included, while a name without an id gives 0
// before the walk starts.
uint32_t DomTree_countChildren(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name, uint8_t byId) {
    if (!tree) return 0;
    DomName id = name ? Name_id(engine, tree, name, byId) : nullptr;
    if (name && !id) return 0;
    uint32_t count = 0;
    for (DomNodeRecord* child = Children_first(node); child; child = child->next)
        if (!name || Node_name(child) == id) ++count;
    return count;
}

// The index counts matching children, because index-- runs only once the name test has passed.
// With children a, b, a, the name "a" and index 1, the first a lowers the index to 0, b leaves it
// alone and the second a is returned.
DomNodeRecord* DomTree_getChild(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                                uint32_t index, uint8_t byId) {
    if (!tree) return nullptr;
    DomName id = name ? Name_id(engine, tree, name, byId) : nullptr;
    if (name && !id) return nullptr;
    for (DomNodeRecord* child = Children_first(node); child; child = child->next)
        if ((!name || Node_name(child) == id) && index-- == 0) return child;
    return nullptr;
}

DomNodeRecord* DomTree_findOrCreateChildElement(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                                const char* name, uint8_t* created, uint8_t append) {
    // Cleared before the checks, so that each failing return, and the return of an existing child,
    // reports 0.
    if (created) *created = 0;
    if (!tree || !Dom_hasChildList(node) || !name)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomNodeRecord*>(nullptr));
    if (DomNodeRecord* found = DomTree_findChildElement(engine, tree, node, name, 1)) return found;
    DomNodeRecord* element = DomTree_createElement(engine, tree, reinterpret_cast<const uint8_t*>(name), nullptr);
    if (!element) return nullptr;
    // Placement concerns a new element only; a child found above was returned where it stands.
    if (append) DomTree_appendChild(engine, tree, node, element);
    else DomTree_prependChild(engine, tree, node, element);
    if (created) *created = 1;
    return element;
}

DomNodeRecord* DomTree_findChildByAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                            const uint8_t* name, const uint8_t* nameEnd, const uint8_t* value,
                                            const uint8_t* valueEnd) {
    if (!tree || !Dom_hasChildList(node) || !name || !value) return nullptr;
    DomName id = DomTree_lookUp(engine, tree, name, nameEnd);
    if (!id) return nullptr;
    uint64_t length = valueEnd ? uint64_t(valueEnd - value) : std::strlen(reinterpret_cast<const char*>(value));
    for (DomNodeRecord* child = Dom_firstChild(node); child; child = child->next) {
        if (child->kind != QU_DOM_ELEMENT) continue;
        DomNodeRecord* attribute = DomTree_findAttribute(engine, tree, child, id, nullptr, 1);
        if (!attribute) continue;
        char buffer[kDocTextBuffer];
        uint32_t textLength;
        // The comparison is on the text form, so an attribute stored with another value type can
        // match too. The buffer is scratch space for this pass of the loop.
        const uint8_t* text = TypedValue_toText(engine, Dom_value(attribute), attribute->valueType, &textLength, buffer);
        if (text && textLength == length && std::memcmp(text, value, length) == 0) return child;
    }
    return nullptr;
}

// Joins the texts without a separator: items "ab" and "cd" give "abcd". Texts appended before a
// failure stay in the buffer, and a node without children succeeds with nothing added.
bool DomTree_collectChildTexts(EngineCore* engine, DomNodeRecord* node, ByteBuffer* buffer) {
    if (!node || !buffer) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    for (DomNodeRecord* child = Children_first(node); child; child = child->next) {
        DomNodeRecord* text = child->kind == QU_DOM_ELEMENT ? Dom_firstChild(child) : nullptr;
        // An element with no child at all fails here as well; an empty item needs a text node of
        // type kDocEmpty.
        bool fits = text && !text->next && text->kind == QU_DOM_TEXT &&
                    (DocType_isString(text->valueType) || text->valueType == kDocEmpty);
        if (!fits) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
        uint32_t length;
        const uint8_t* bytes = TypedValue_toText(engine, Dom_value(text), text->valueType, &length, nullptr);
        if (length && !ByteBuffer_append(engine, 0, buffer, bytes, length)) return false;
    }
    return true;
}

}  // namespace qu
