// XPathEvaluator (type 3049, service): compiles XPath expressions, frees
// compiled queries and runs them over a DomTree as a depth-first machine
// of frames: each frame walks one axis from one context node, a match of a
// step pushes a frame for the next step and a match of the last step is
// delivered to the options' visitor.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kXPathEvaluatorTypeId = QU_TYPE_XPATH_EVALUATOR;

struct XPathFrame;

// Results of a step's next function.
enum XPathStepResult : int32_t {
    kXPathGoOn = 0,
    kXPathDelivered = 1,
    kXPathStopped = 2,
    kXPathFailed = 3,
};

// The frame stack, then what the next functions see.
struct XPathFrameStack {
    XPathFrame* frames;
    uint32_t count;
    uint32_t capacity;
};

}  // namespace qu

struct XPathEvaluation {
    qu::XPathFrameStack stack;
    DomTree* tree;
    XPathEvaluationOptions* options;
    qu::XPathFrameStack* frames;  // back to `stack`
};

namespace qu {

void XPathEvaluator_freeFilter(EngineCore* engine, DomQueryFilter* filter, uint8_t unused);
void XPathEvaluator_freeNode(EngineCore* engine, DomQueryNode* step, uint8_t unused);
void XPathEvaluator_freeQuery(EngineCore* engine, DomMutableQuery* query, uint8_t unused);
int32_t XPathEvaluator_count(EngineCore* engine, const XPathQueryState* state);
DomMutableQuery* XPathEvaluator_compile(EngineCore* engine, const char* expression, TextPrinter* printer);
void XPathEvaluator_prepare(EngineCore* engine, DomQueryNode* first);
bool XPathEvaluator_pushFrame(EngineCore* engine, XPathEvaluation* evaluation, const XPathQueryState* state);
bool XPathEvaluator_stateEquals(EngineCore* engine, const XPathEvaluation* a, const XPathEvaluation* b);
bool XPathEvaluator_advance(EngineCore* engine, XPathEvaluation* evaluation);
bool XPathEvaluator_takeFirstNode(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop,
                                  uint64_t* result);
bool XPathEvaluator_takeEachNode(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop,
                                 uint64_t* result);
bool XPathEvaluator_takeFirstText(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop,
                                  uint64_t* result);

// Frees the frame array of an evaluation.
void XPathEvaluation_release(EngineCore* engine, XPathEvaluation* evaluation);

// Interns every owned text of a query (step names, operand names, string
// values) into the tree's pool: the slot gets the pool's handle, marked
// borrowed, and the owned copy is freed.
bool XPathQuery_bindStrings(EngineCore* engine, DomTree* tree, DomMutableQuery* query);

struct XPathEvaluatorFunctions {
    decltype(&XPathEvaluator_freeFilter) freeFilter;
    decltype(&XPathEvaluator_freeNode) freeNode;
    decltype(&XPathEvaluator_freeQuery) freeQuery;
    decltype(&XPathEvaluator_count) count;
    decltype(&XPathEvaluator_compile) compile;
    decltype(&XPathEvaluator_prepare) prepare;
    decltype(&XPathEvaluator_pushFrame) pushFrame;
    decltype(&XPathEvaluator_stateEquals) stateEquals;
    decltype(&XPathEvaluator_advance) advance;
    XPathVisitor takeFirstNode;
    XPathVisitor takeEachNode;
    XPathVisitor takeFirstText;
};

extern const XPathEvaluatorFunctions XPathEvaluator_functions;
extern const TypeRecord XPathEvaluator_typeRecord;

}  // namespace qu
