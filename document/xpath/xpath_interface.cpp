// IXPath and IXPathIterator: XPath for applications, answered by trees.
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xpath/dom_tree_query.h"
#include "document/xpath/xpath_iterator.h"
#include "document/xpath/xpath_node_results.h"
#include "document/xpath/xpath_value_results.h"

namespace qu {
namespace {

int32_t IXPath_evaluateV(ObjectReference* handle, ObjectReference* object, uint32_t kind,
                         XPathResultCallback callback, void* user, const char* format, va_list args) {
    ApiCall call(handle);
    DomTree* tree = nullptr;
    DomNodeRecord* context = nullptr;
    if (!call || !XPathTarget_resolve(call.engine(), object, &tree, &context)) return -1;
    if (callback && kind == QU_XPATH_RESULT_NODE)
        return XPathNodeResults_evaluateV(call.engine(), handle, tree, context, callback, user, format, args);
    XPathResultTarget target{handle, callback, user};
    XPathEvaluationOptions options{};
    if (callback && kind < QU_XPATH_RESULT_NODE) {
        options.visitor = XPathValueResults_visitor(kind);
        options.user = &target;
    }
    return DomTree_countMatchesV(call.engine(), tree, context, &options, format, args);
}

int32_t IXPath_evaluate(ObjectReference* handle, ObjectReference* object, uint32_t kind, XPathResultCallback callback,
                        void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t result = IXPath_evaluateV(handle, object, kind, callback, user, format, args);
    va_end(args);
    return result;
}

ObjectReference* IXPath_selectV(ObjectReference* handle, ObjectReference* object, const char* format, va_list args) {
    ApiCall call(handle);
    DomTree* tree = nullptr;
    DomNodeRecord* context = nullptr;
    if (!call || !XPathTarget_resolve(call.engine(), object, &tree, &context)) return nullptr;
    EngineCore* engine = call.engine();
    void* iterator = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kXPathIteratorTypeId));
    if (!iterator) return nullptr;
    XPathIteratorParams params{tree, context, nullptr, format, 0};
    if (!XPathIterator_initV(engine, iterator, &params, sizeof params, args)) {
        TypeRegistry_destroyObject(engine, iterator);
        return nullptr;
    }
    return Api_handOut(engine, iterator);
}

ObjectReference* IXPath_select(ObjectReference* handle, ObjectReference* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ObjectReference* result = IXPath_selectV(handle, object, format, args);
    va_end(args);
    return result;
}

XPathIterator* Iterator_of(ApiCall& call, ObjectReference* reference, uint32_t code = QU_ERR_NOT_SUPPORTED) {
    return call ? call.instanceOf<XPathIterator>(reference, kXPathIteratorTypeId, code) : nullptr;
}

// An iterator standing on a node of an unedited tree.
XPathIterator* Iterator_onNode(ApiCall& call, ObjectReference* reference) {
    XPathIterator* iterator = Iterator_of(call, reference);
    if (!iterator) return nullptr;
    if (!iterator->current) return call.fail(QU_ERR_AT_END, nullptr);
    return XPathIterator_isCurrent(call.engine(), iterator) ? iterator : nullptr;
}

int32_t IXPathIterator_isAtEnd(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    XPathIterator* iterator = Iterator_of(call, reference);
    return iterator ? (iterator->current ? 0 : 1) : -1;
}

bool IXPathIterator_next(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    XPathIterator* iterator = Iterator_onNode(call, reference);
    return iterator && XPathIterator_next(call.engine(), iterator);
}

int32_t IXPathIterator_equals(ObjectReference* handle, ObjectReference* a, ObjectReference* b) {
    ApiCall call(handle);
    if (!call) return -1;
    XPathIterator* iterators[2] = {nullptr, nullptr};
    ObjectReference* references[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        if (!references[i]) continue;
        iterators[i] = Iterator_of(call, references[i], QU_ERR_INVALID_OBJECT_KIND);
        if (!iterators[i]) return -1;
        if (!iterators[i]->current) iterators[i] = nullptr;  // at its end: none
    }
    if (!iterators[0] && !iterators[1]) return 1;
    if (!iterators[0] || !iterators[1]) return 0;
    if (iterators[0] == iterators[1]) return 1;
    return XPathIterator_equals(call.engine(), iterators[0], iterators[1]) ? 1 : 0;
}

ObjectReference* IXPathIterator_getNode(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    XPathIterator* iterator = Iterator_onNode(call, reference);
    return iterator ? XPathNodeResults_current(call.engine(), iterator) : nullptr;
}

int32_t IXPathIterator_getPosition(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    XPathIterator* iterator = Iterator_of(call, reference);
    if (!iterator) return -1;
    if (!iterator->current) return call.fail(QU_ERR_AT_END, int32_t(-1));
    return int32_t(iterator->position);
}

}  // namespace

const IXPathFunctions IXPath_functions = {IXPath_evaluate, IXPath_evaluateV, IXPath_select, IXPath_selectV};
const IXPathIteratorFunctions IXPathIterator_functions = {IXPathIterator_isAtEnd, IXPathIterator_next,
                                                          IXPathIterator_equals, IXPathIterator_getNode,
                                                          IXPathIterator_getPosition};
const TypeRecord IXPath_typeRecord = ClassKit_interface(kIXPathTypeId, &IXPath_functions);
const TypeRecord IXPathIterator_typeRecord = ClassKit_interface(kIXPathIteratorTypeId, &IXPathIterator_functions);

}  // namespace qu
