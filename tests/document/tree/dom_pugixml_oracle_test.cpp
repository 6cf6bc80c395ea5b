// pugixml as a second model of tree edits: one seeded random sequence of
// edits is applied to a pugixml document and to a tree, and the two are
// serialized and compared after every edit.
#include <random>

#include "tests/document/tree/dom_test_support.h"

#ifdef QU_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace qu::test {
namespace {

#ifdef QU_HAVE_PUGIXML
// Writes the children of a node in exactly the form snapshot gives with typed off, for example <r
// a="5">'12'<b></b></r>. Nothing is escaped and empty elements keep their closing tag; a
// difference in form on either side would fail the comparison.
std::string Pugi_serialize(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // The test creates just elements and plain text, so whatever is not text is written as an
        // element.
        if (child.type() == pugi::node_pcdata) {
            out += std::string("'") + child.value() + "'";
            continue;
        }
        out += std::string("<") + child.name();
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            out += std::string(" ") + a.name() + "=\"" + a.value() + "\"";
        out += ">" + Pugi_serialize(child) + "</" + child.name() + ">";
    }
    return out;
}

// The elements of both trees in document order, paired.
void Pair_elements(DomNodeRecord* ours, pugi::xml_node theirs, std::vector<std::pair<DomNodeRecord*, pugi::xml_node>>* out) {
    // An explicit stack, so deep trees need no recursion. The order in which pairs come out
    // follows from the shape of the tree alone, so the same seed picks the same pairs on each run.
    std::vector<std::pair<DomNodeRecord*, pugi::xml_node>> stack{{ours, theirs}};
    while (!stack.empty()) {
        auto [node, peer] = stack.back();
        stack.pop_back();
        // The document is walked but not listed, so the caller can't pick it as a target.
        if (node->kind == QU_DOM_ELEMENT) out->push_back({node, peer});
        pugi::xml_node p = peer.first_child();
        // Nodes are matched by position. Text nodes advance both sides without being pushed, which
        // works because the trees were found alike after the previous edit.
        for (DomNodeRecord* c = Dom_firstChild(node); c && p; c = c->next, p = p.next_sibling())
            if (c->kind == QU_DOM_ELEMENT) stack.push_back({c, p});
    }
}
#endif

using DomPugixmlOracleTest = DomTest;

// Each step picks a pair of matching elements and makes the same edit on both sides. An edit that
// does not apply uses continue, which also skips the comparison, as nothing has changed.
TEST_F(DomPugixmlOracleTest, ARandomEditSequenceLeavesBothTreesAlike) {
#ifndef QU_HAVE_PUGIXML
    GTEST_SKIP() << "pugixml (libpugixml-dev) not found";
#else
    pugi::xml_document peer;
    append(doc, E("r"));
    peer.append_child("r");
    std::mt19937 random(2026);
    const char* names[] = {"a", "b", "item", "x"};
    for (int step = 0; step < 2000; ++step) {
        // Collected anew on each step, because an earlier step may have destroyed or moved nodes.
        std::vector<std::pair<DomNodeRecord*, pugi::xml_node>> elements;
        Pair_elements(doc, peer, &elements);
        // The root r stays for the whole run: removals take children of listed elements, and the
        // document is not listed.
        ASSERT_FALSE(elements.empty());
        auto [node, twin] = elements[random() % elements.size()];
        const char* name = names[random() % 4];
        std::string value = std::to_string(random() % 1000);
        switch (random() % 10) {
            case 0:
                append(node, E(name));
                twin.append_child(name);
                break;
            case 1:
                DomTree_prependChild(engine, tree, node, T(value.c_str()));
                twin.prepend_child(pugi::node_pcdata).set_value(value.c_str());
                break;
            case 2:
            case 3: {
                DomNodeRecord* ref = Dom_firstChild(node);
                if (!ref) continue;
                pugi::xml_node peerRef = twin.first_child();
                // Moves zero to two siblings on, stopping at the last one, and both sides advance
                // together. With two children and k = 2 the second child is used.
                for (uint32_t k = random() % 3; k && ref->next; --k) ref = ref->next, peerRef = peerRef.next_sibling();
                if (step % 2) {
                    DomTree_insertBefore(engine, tree, ref, E(name));
                    twin.insert_child_before(name, peerRef);
                } else {
                    DomTree_insertAfter(engine, tree, ref, E(name));
                    twin.insert_child_after(name, peerRef);
                }
                break;
            }
            case 4: {  // a move, never under the node's own subtree
                auto [moved, movedTwin] = elements[random() % elements.size()];
                bool inside = false;
                // Starts at the target itself, so moving a node into itself is skipped too. It
                // also keeps r in place, as r is an ancestor of every target or the target itself.
                for (DomNodeRecord* at = node; at; at = at->parent) inside |= at == moved;
                if (inside) continue;
                append(node, moved);
                twin.append_move(movedTwin);
                break;
            }
            case 5: {
                DomNodeRecord* child = Dom_element(node)->lastChild;
                if (!child) continue;
                DomTree_removeChild(engine, tree, node, child);
                // Removal only detaches the child, so it has to be destroyed separately; on the
                // other side remove_child does both.
                DomTree_destroyNode(engine, tree, child);
                twin.remove_child(twin.last_child());
                break;
            }
            case 6:
                // An existing attribute keeps its place and a new one goes to the end. The other
                // side finds or appends it by hand to get the same order.
                setAttr(node, name, value.c_str());
                (twin.attribute(name) ? twin.attribute(name) : twin.append_attribute(name)).set_value(value.c_str());
                break;
            case 7: {
                int32_t number = int32_t(random()) - 1000000;
                // Stored as a typed integer here. The comparison therefore also checks that its
                // decimal text agrees with the one pugixml writes.
                DomTree_setInt32Attribute(engine, tree, node, u8(name), nullptr, number);
                (twin.attribute(name) ? twin.attribute(name) : twin.append_attribute(name)).set_value(number);
                break;
            }
            case 8: {
                DomAttributeRecord* first = Dom_element(node)->firstAttribute;
                if (!first) continue;
                DomTree_removeAttributeNode(engine, tree, node, reinterpret_cast<DomNodeRecord*>(first));
                // Still a valid record after its removal, which only took it off the element.
                DomTree_destroyNode(engine, tree, reinterpret_cast<DomNodeRecord*>(first));
                twin.remove_attribute(twin.first_attribute());
                break;
            }
            default: {
                DomNodeRecord* text = Dom_firstChild(node);
                if (!text || text->kind != QU_DOM_TEXT) continue;
                // Between 20 and 619 copies of one letter, which depends on the step: step 27
                // gives 'b'. Short and long values thus replace each other in the same node.
                std::string long_(20 + random() % 600, char('a' + step % 26));
                DomTree_setValue(engine, tree, text, u8(long_.c_str()), nullptr);
                twin.first_child().set_value(long_.c_str());
                break;
            }
        }
        // Type codes are left out because pugixml holds values as text. A broken link puts a mark
        // such as "!prev" into the snapshot, so it fails here too.
        ASSERT_EQ(snapshot(tree, false), Pugi_serialize(peer)) << "after step " << step;
    }
#endif
}

}  // namespace
}  // namespace qu::test
