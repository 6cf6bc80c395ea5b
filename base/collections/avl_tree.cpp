// The single and double AVL rotations and the balances they leave.
#include "base/collections/avl_tree.h"

namespace qu {

// Balance is right height minus left height. The heavy child must exist; if it leans the other
// way, its inner child g becomes the root.
void* AvlTree_rotateDouble(void*, void*, void* subtree) {
    auto* n = static_cast<AvlNode*>(subtree);
    if (n->balance <= 0) {
        AvlNode* l = n->left;
        if (l->balance <= 0) {
            n->left = l->right;
            l->right = n;
            // An even child keeps the subtree's height: with l's subtrees both 2 high and n's
            // right 1, n ends with 2 and 1 (-1), l with 2 and 3 (+1).
            if (l->balance == 0) {
                l->balance = 1;
                n->balance = -1;
            } else {
                l->balance = 0;
                n->balance = 0;
            }
            return l;
        }
        AvlNode* g = l->right;
        n->left = g->right;
        l->right = g->left;
        g->right = n;
        g->left = l;
        // A right-heavy g hands its shorter left subtree to l, which then leans left; g's balance
        // must be read before it is cleared.
        l->balance = g->balance > 0 ? -1 : 0;
        n->balance = g->balance < 0 ? 1 : 0;
        g->balance = 0;
        return g;
    }
    AvlNode* r = n->right;
    if (r->balance >= 0) {
        n->right = r->left;
        r->left = n;
        if (r->balance == 0) {
            r->balance = -1;
            n->balance = 1;
        } else {
            r->balance = 0;
            n->balance = 0;
        }
        return r;
    }
    AvlNode* g = r->left;
    n->right = g->left;
    r->left = g->right;
    g->left = n;
    g->right = r;
    r->balance = g->balance < 0 ? 1 : 0;
    n->balance = g->balance > 0 ? -1 : 0;
    g->balance = 0;
    return g;
}

}  // namespace qu
