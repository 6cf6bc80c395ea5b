// IDomTree: what a tree makes for applications. Names are checked before
// the tree interns them; created nodes are detached and live while a
// handle holds them.
#include <cstring>

#include "base/charset/utf8_argument.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_interfaces.h"
#include "document/dom/dom_node.h"
#include "document/dom/dom_tree_import.h"
#include "document/dom/xml_name.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

// The call is tested before the reference is looked up. Callers take null as a failure and return
// null themselves.
DomTree* Tree_of(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<DomTree>(reference, kDomTreeTypeId) : nullptr;
}

// Also covers a failed text conversion, for which it returns false without setting an error of its
// own. The callers therefore need no second test of the argument.
bool Name_valid(EngineCore* engine, const Utf8Argument& name) {
    if (!name) return false;
    // The length is compared before it is narrowed: 4294967297 bytes would otherwise be checked as
    // a name of one byte. A name that is too long gets the same error as a malformed one.
    if (name.length() <= UINT32_MAX && XmlName_isValid(name.bytes(), uint32_t(name.length()))) return true;
    CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "name does not follow XML naming rules");
    return false;
}

ObjectReference* IDomTree_getDocument(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    DomTree* tree = Tree_of(call, reference);
    // The document belongs to the tree and was not made by this call, so it must not pass through
    // DomInterface_handOutCreated, which destroys the node when no handle can be made.
    return tree ? DomNode_handOut(call.engine(), tree, &tree->document->node) : nullptr;
}

// The common road of the create entries: the tree, the caller's text as
// UTF-8 (a name checked), then the node made from it handed out.
template <class Make>
ObjectReference* Tree_create(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                             const MemoryStreamParams* text, bool isName, Make make) {
    ApiCall call(handle);
    DomTree* tree = Tree_of(call, reference);
    if (!tree) return nullptr;
    EngineCore* engine = call.engine();
    // Lives until the function returns, so the pointers that make takes from it stay valid while
    // the node is created.
    Utf8Argument utf8(engine, charset, text, true);
    // Names must pass the XML naming rules; other text only has to convert. Either way the check
    // comes before make, so a refused argument leaves no node to clean up.
    if (isName ? !Name_valid(engine, utf8) : !utf8) return nullptr;
    // make may return null, which is passed on as null.
    return DomInterface_handOutCreated(engine, tree, make(engine, tree, utf8));
}

ObjectReference* IDomTree_createElement(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                        const MemoryStreamParams* name) {
    return Tree_create(handle, reference, charset, name, true, [](EngineCore* engine, DomTree* tree, auto& text) {
        return DomTree_createElement(engine, tree, text.bytes(), text.end());
    });
}

ObjectReference* IDomTree_createAttribute(ObjectReference* handle, ObjectReference* reference,
                                          ObjectReference* nameCharset, const MemoryStreamParams* name,
                                          ObjectReference* valueCharset, const MemoryStreamParams* value) {
    // The value has its own charset and is converted only once tree and name have been accepted,
    // so a bad name is reported before a bad value.
    auto make = [&](EngineCore* engine, DomTree* tree, auto& nameText) -> DomNodeRecord* {
        Utf8Argument valueText(engine, valueCharset, value, true);
        if (!valueText) return nullptr;
        // Created without a value; the text is set in a second step, which can fail separately.
        DomNodeRecord* attribute =
            DomTree_createAttribute(engine, tree, nameText.bytes(), nameText.end(), nullptr, QU_DOC_VALUE_NONE);
        if (attribute && !DomTree_setValue(engine, tree, attribute, valueText.bytes(), valueText.end())) {
            // No handle holds the attribute yet, so nothing else would free it.
            DomTree_destroyNode(engine, tree, attribute);
            return nullptr;
        }
        return attribute;
    };
    return Tree_create(handle, reference, nameCharset, name, true, make);
}

ObjectReference* IDomTree_createEmptyAttribute(ObjectReference* handle, ObjectReference* reference,
                                               ObjectReference* charset, const MemoryStreamParams* name) {
    return Tree_create(handle, reference, charset, name, true, [](EngineCore* engine, DomTree* tree, auto& text) {
        return DomTree_createEmptyAttribute(engine, tree, text.bytes(), text.end());
    });
}

ObjectReference* IDomTree_createText(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                     const MemoryStreamParams* value) {
    // The false turns the name check off: "1 < 2" is no valid name but is accepted as text.
    return Tree_create(handle, reference, charset, value, false, [](EngineCore* engine, DomTree* tree, auto& text) {
        return DomTree_createText(engine, tree, text.bytes(), text.end());
    });
}

ObjectReference* IDomTree_importNode(ObjectReference* handle, ObjectReference* reference, ObjectReference* node,
                                     uint8_t deep) {
    ApiCall call(handle);
    DomTree* tree = Tree_of(call, reference);
    if (!tree) return nullptr;
    EngineCore* engine = call.engine();
    // The source handle is resolved to its node here, and only the record behind it goes to the
    // import. An object of another kind is refused with the error code given.
    DomNode* source = DomInterface_node(engine, node, QU_ERR_INVALID_OBJECT_KIND);
    if (!source) return nullptr;
    return DomInterface_handOutCreated(engine, tree, DomTree_importNode(engine, tree, source->node, deep));
}

ObjectReference* IDomTree_parse(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                const MemoryStreamParams* value) {
    ApiCall call(handle);
    if (!call) return nullptr;
    EngineCore* engine = call.engine();
    void* object = call.resolve(reference);
    if (!object) return nullptr;
    // The type is tested here and not through Tree_of, so that an object of another type gets the
    // not-supported error with its own message.
    if (!Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kDomTreeTypeId))) {
        CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, "target is not a DomTree");
        return nullptr;
    }
    auto* tree = static_cast<DomTree*>(object);
    Utf8Argument text(engine, charset, value, true);
    if (!text) return nullptr;
    // The end is passed explicitly, so the length does not depend on a terminating null. Empty
    // text is refused inside DomTree_parse.
    return DomInterface_handOutCreated(engine, tree, DomTree_parse(engine, tree, text.bytes(), text.end()));
}

}  // namespace

// Takes over a detached node that no handle holds yet: either the returned handle keeps it alive
// or it is destroyed. A null node means that creation failed earlier, so the create, import and
// parse entries can pass their result in unchecked.
ObjectReference* DomInterface_handOutCreated(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!node) return nullptr;
    DomNode* created = DomNode_create(engine, tree, node);
    if (!created) {
        // Without a handle there is no owner, so the node is destroyed directly.
        DomTree_destroyNode(engine, tree, node);
        return nullptr;
    }
    return Api_handOut(engine, created);  // a failure destroys the handle, which frees the node
}

// Filled by position, so the entries must stay in the order of the fields in IDomTreeFunctions.
const IDomTreeFunctions IDomTree_functions = {
    IDomTree_getDocument, IDomTree_createElement, IDomTree_createAttribute, IDomTree_createEmptyAttribute,
    IDomTree_createText,  IDomTree_importNode,    IDomTree_parse,
};
const TypeRecord IDomTree_typeRecord = ClassKit_interface(kIDomTreeTypeId, &IDomTree_functions);

}  // namespace qu
