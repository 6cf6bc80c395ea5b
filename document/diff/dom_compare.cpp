/*
 * Scores how unlike two nodes are and aligns the children of two nodes by edit distance. The two
 * parts call each other: an element's declaration can ask for its children to be aligned, and
 * filling the alignment matrix scores pairs of children. One zero-initialized scratch passes
 * through the whole recursion and holds the last declaration, resolved attribute names and the
 * depth. Nesting beyond the limit leaves a mark in that depth which the enclosing alignments turn
 * into failure, so a score is meaningful only while the mark is not set.
 */
#include "document/diff/dom_compare.h"

#include <algorithm>
#include <cstring>

#include "core/engine/core_services.h"
#include "document/extension/dom_extension_chain.h"
#include "document/pool/string_pool.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

constexpr float kKindsDiffer = 10.0f;
constexpr float kNamesDiffer = 2.0f;
// Turns a dissimilarity into an edit cost, against a cost of 1 for leaving out a node. Nodes
// scored 0.1 cost 1 to match, less than the 2 for dropping both; names that differ score 2 and
// cost 20, so such nodes are not matched.
constexpr float kMatchWeight = 10.0f;
constexpr float kFailedAlignment = 100.0f;
constexpr float kNoCandidate = 3.4028235e38f;
// Marks a scratch whose comparison went too deep: every level gives up.
constexpr uint32_t kDepthExceeded = 0xFFFFFFFFu;

bool Names_equal(DomName a, DomName b, bool samePool) {
    // Within one pool equal names are the same pointer, so no bytes are compared. Across pools the
    // length is compared first, then the bytes; a null name equals only another null.
    if (samePool || a == b) return a == b;
    if (!a || !b) return false;
    uint32_t length = StringPool_entryOf(a)->length;
    return length == StringPool_entryOf(b)->length && std::memcmp(a, b, length) == 0;
}

// For attributes and elements only: any kind other than attribute is read as an element record.
DomName Node_name(DomNodeRecord* node) {
    return node->kind == QU_DOM_ATTRIBUTE ? Dom_attribute(node)->name : Dom_element(node)->name;
}

bool Values_equal(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b) {
    return TypedValue_equals(engine, a->valueType, Dom_value(a), b->valueType, Dom_value(b));
}

// The attribute of a declared name in an element: through the scratch's
// cache of resolved handles when both trees share one pool.
DomNodeRecord* Attribute_declared(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const char* name,
                                  bool samePool, DomComparisonScratch* scratch) {
    auto* text = reinterpret_cast<const uint8_t*>(name);
    // An id from one pool means nothing in another, so with separate pools the name is searched by
    // its text and the cache is left alone.
    if (!samePool) return DomTree_findAttribute(engine, tree, element, text, nullptr, 0);
    DomName id = nullptr;
    // Keys are compared as pointers, not as text. Unused slots hold null and so never match a
    // name.
    uint32_t slot = 0;
    while (slot < QU_DOM_COMPARE_NAME_CACHE && scratch->nameKeys[slot] != name) ++slot;
    if (slot < QU_DOM_COMPARE_NAME_CACHE) {
        id = scratch->nameIds[slot];
    } else {
        id = DomTree_lookUp(engine, tree, text, nullptr);
        if (!id) return nullptr;  // a name the pool never saw is on no element
        // Slots are refilled in turn, the oldest entry first. The lookup for the second element
        // then usually finds the id that the first one stored.
        scratch->nameKeys[scratch->nextName] = name;
        scratch->nameIds[scratch->nextName] = id;
        scratch->nextName = (scratch->nextName + 1) % QU_DOM_COMPARE_NAME_CACHE;
    }
    return DomTree_findAttribute(engine, tree, element, id, nullptr, 1);
}

// Both present with equal values, or both absent.
bool Present_alike(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b) {
    if (!a || !b) return !a && !b;
    // Two attributes that are both there but lack a value count as different.
    return Dom_hasValue(a) && Dom_hasValue(b) && Values_equal(engine, a, b);
}

float Element_rule(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a, DomTree* treeA, DomNodeRecord* b,
                   DomTree* treeB, bool samePool, DomComparisonScratch* scratch) {
    const DomElementDescriptor* declaration;
    // Neighbouring comparisons often concern elements of one name, so the last declaration is
    // reused. Names compare by pointer here because both elements come from tree A. Aligning
    // children changes this cache, which is why the rest of the function works on the local
    // `declaration`.
    if (scratch->lastElement && Dom_element(scratch->lastElement)->name == Dom_element(a)->name) {
        declaration = scratch->declaration;
    } else {
        declaration = chain ? DomExtensionChain_elementInfo(engine, chain, a) : nullptr;
        scratch->lastElement = a;
        scratch->declaration = declaration;
    }
    // Without a declaration nothing more is compared, and two elements of the same name score 0.
    uint32_t flags = declaration ? declaration->comparisonFlags : 0;
    float mismatches = 0.0f, weights = 0.0f;
    if (flags & QU_DOM_COMPARE_ATTRIBUTES) {
        for (const DomAttributeEntry* entry = declaration->attributes; entry; entry = entry->next) {
            // Only positive weights pass. A mismatch is therefore counted only along with a weight
            // above zero, which keeps the division at the end from dividing by zero.
            if (!(entry->weight > 0.0f) || !entry->attribute || !entry->attribute->name) continue;
            const char* name = entry->attribute->name;
            DomNodeRecord* inA = Attribute_declared(engine, treeA, a, name, samePool, scratch);
            DomNodeRecord* inB = Attribute_declared(engine, treeB, b, name, samePool, scratch);
            if (!Present_alike(engine, inA, inB)) mismatches += 1.0f;
            weights += entry->weight;
        }
    }
    if (flags & QU_DOM_COMPARE_CHILDREN) {
        if (declaration->childComparison < 3) {
            // Stays at this value if the alignment fails, because `distance` is written on success
            // only. Elements that could not be compared thus look very different instead of equal.
            float distance = kFailedAlignment;
            DomExtensionChain_alignChildrenWith(engine, chain, a, treeA, b, treeB, &distance, nullptr, scratch);
            mismatches += distance;
        } else if (!Present_alike(engine, Dom_firstChild(a), Dom_firstChild(b))) {
            mismatches += 1.0f;
        }
        weights += 1.0f;
    }
    return mismatches == 0.0f ? 0.0f : mismatches / weights;
}

// The children of a node, into `local` when they fit, else into engine
// memory that the caller frees.
struct ChildList {
    DomNodeRecord* local[kDomAlignLocalMax];
    DomNodeRecord** items = local;
    uint32_t count = 0;
};

uint32_t Children_count(DomNodeRecord* node) {
    uint32_t n = 0;
    if (Dom_hasChildList(node))
        for (DomNodeRecord* c = Dom_firstChild(node); c; c = c->next) ++n;
    return n;
}

// Expects `items` to have room for the number that Children_count gave for the same node.
void Children_fill(DomNodeRecord* node, ChildList* list) {
    uint32_t i = 0;
    if (Dom_hasChildList(node))
        for (DomNodeRecord* c = Dom_firstChild(node); c; c = c->next) list->items[i++] = c;
}

}  // namespace

float DomExtensionChain_nodeDissimilarity(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                          DomTree* treeA, DomNodeRecord* b, DomTree* treeB,
                                          DomComparisonScratch* scratch) {
    // The -1 lies outside the range of real scores, which start at 0.
    if (!a || !b || !treeA || !treeB || !scratch) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1.0f);
    if (a->kind != b->kind) return kKindsDiffer;
    bool samePool = treeA->pool == treeB->pool;
    switch (a->kind) {
        case QU_DOM_ATTRIBUTE:
            if (!Names_equal(Node_name(a), Node_name(b), samePool)) return kNamesDiffer;
            return Values_equal(engine, a, b) ? 0.0f : 1.0f;
        case QU_DOM_TEXT: return Values_equal(engine, a, b) ? 0.0f : 1.0f;
        case QU_DOM_ELEMENT:
            if (!Names_equal(Node_name(a), Node_name(b), samePool)) return kNamesDiffer;
            return Element_rule(engine, chain, a, treeA, b, treeB, samePool, scratch);
        default: return kKindsDiffer;
    }
}

float DomExtensionChain_nodeDissimilarityEntry(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                               DomTree* treeA, DomNodeRecord* b, DomTree* treeB) {
    DomComparisonScratch scratch{};
    float result = DomExtensionChain_nodeDissimilarity(engine, chain, a, treeA, b, treeB, &scratch);
    // The score of a comparison that went too deep is built on failed parts, so the mark replaces
    // it with -1.
    return scratch.depth == kDepthExceeded ? -1.0f : result;
}

bool DomExtensionChain_alignChildrenWith(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                         DomTree* treeA, DomNodeRecord* b, DomTree* treeB, float* distance,
                                         DomAlignment* alignment, DomComparisonScratch* scratch) {
    if (!a || !b || !treeA || !treeB || !scratch) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (scratch->depth == kDepthExceeded) return false;
    // Limits the recursion, as each level keeps its lists and a matrix on the native stack. The
    // mark set here makes further alignments with this scratch return at once.
    if (scratch->depth == kDomCompareDepthMax) {
        scratch->depth = kDepthExceeded;
        return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    }
    ChildList listA, listB;
    const uint32_t n = Children_count(a), m = Children_count(b);
    const uint64_t cells = uint64_t(n + 1) * (m + 1);
    float localMatrix[(kDomAlignLocalMax + 1) * (kDomAlignLocalMax + 1)];
    float* D = localMatrix;
    void* heap = nullptr;
    // One list over the limit moves both lists and the matrix to the heap. The pointers come first
    // in the block, so the floats behind them are aligned as well.
    if (n > kDomAlignLocalMax || m > kDomAlignLocalMax) {
        // One block: both child lists, then the matrix.
        heap = CoreServices_allocate(engine, 1, uint64_t(n + m) * sizeof(DomNodeRecord*) + cells * sizeof(float));
        if (!heap) return false;
        listA.items = static_cast<DomNodeRecord**>(heap);
        listB.items = listA.items + n;
        D = reinterpret_cast<float*>(listB.items + m);
    }
    Children_fill(a, &listA);
    Children_fill(b, &listB);
    const uint64_t width = m + 1;
    auto at = [&](uint32_t i, uint32_t j) -> float& { return D[i * width + j]; };
    // Cell (i, j) is the lowest cost of turning the first i children of A into the first j of B.
    // Against an empty list this is the number of nodes left out, hence 0, 1, 2 and so on along
    // the edges.
    for (uint32_t j = 0; j <= m; ++j) at(0, j) = float(j);
    ++scratch->depth;
    for (uint32_t i = 1; i <= n; ++i) {
        at(i, 0) = float(i);
        for (uint32_t j = 1; j <= m; ++j) {
            float best = std::min(at(i - 1, j) + 1.0f, at(i, j - 1) + 1.0f);
            float diagonal = at(i - 1, j - 1);
            // Only where a match could improve the cell is it worth comparing.
            if (best > diagonal) {
                float match = diagonal + kMatchWeight * DomExtensionChain_nodeDissimilarity(
                                                            engine, chain, listA.items[i - 1], treeA, listB.items[j - 1],
                                                            treeB, scratch);
                if (match <= best) best = match;
            }
            at(i, j) = best;
        }
    }
    // Decrementing the mark would turn it into an ordinary depth and hide the failure from the
    // levels above.
    if (scratch->depth != kDepthExceeded) --scratch->depth;
    bool ok = scratch->depth != kDepthExceeded;
    // Scaled by the number of nodes in both lists. Two children against three, with two exact
    // matches, cost 1 and give 1 / 5 = 0.2; with no match at all the result is 1.
    if (ok && distance) *distance = n + m == 0 ? 0.0f : at(n, m) / float(n + m);
    if (ok && alignment) {
        // The walk back twice: counting the steps, then filling from the end.
        uint32_t steps = 0;
        // The first pass only counts, so the array can be sized before the second writes it. The
        // walk runs from the last children to the first, and filling from the end puts the pairs
        // in document order.
        for (int pass = 0; pass < 2 && ok; ++pass) {
            uint32_t i = n, j = m, k = steps;
            while (i > 0 || j > 0) {
                // A neighbour outside the matrix gets a value that loses against any real cell. As
                // i or j is still above 0, at least one of the two is real.
                float up = i > 0 ? at(i - 1, j) : kNoCandidate;
                float left = j > 0 ? at(i, j - 1) : kNoCandidate;
                bool canMatch = i > 0 && j > 0 && at(i, j) - at(i - 1, j - 1) <= 1.0f;
                float diagonal = canMatch ? at(i - 1, j - 1) : kNoCandidate;
                float best = std::min(up, left);
                DomAlignmentPair pair;
                // Pairing is preferred on a tie. Otherwise the step goes to the cheaper side, with
                // a null partner for the node that stands alone, and a tie there takes the node
                // from B.
                if (canMatch && diagonal <= best) {
                    pair = {listA.items[--i], listB.items[--j]};
                } else if (best == left) {
                    pair = {nullptr, listB.items[--j]};
                } else {
                    pair = {listA.items[--i], nullptr};
                }
                if (pass == 0) ++steps;
                else alignment->pairs[--k] = pair;
            }
            // The caller's array is kept when it is large enough, so one DomAlignment can serve
            // several calls.
            if (pass == 0 && steps > alignment->capacity) {
                void* grown = CoreServices_reallocate(engine, alignment->pairs, sizeof(DomAlignmentPair), steps);
                if (!grown) ok = false;
                else alignment->pairs = static_cast<DomAlignmentPair*>(grown), alignment->capacity = steps;
            }
        }
        if (ok) alignment->count = steps;
    }
    if (heap) CoreServices_free(engine, heap);
    return ok;
}

bool DomExtensionChain_alignChildren(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a, DomTree* treeA,
                                     DomNodeRecord* b, DomTree* treeB, float* distance, DomAlignment* alignment) {
    // Starts the recursion with a fresh scratch, so depth and cached names do not carry over from
    // an earlier call.
    DomComparisonScratch scratch{};
    return DomExtensionChain_alignChildrenWith(engine, chain, a, treeA, b, treeB, distance, alignment, &scratch);
}

}  // namespace qu
