// The AVL rebalancing rotation, shared by the trie's sibling trees and by
// other trees whose nodes begin with left, right and an i8 balance.
#pragma once

#include <quillora/quillora.h>

namespace qu {

using ::AvlNode;

// Rebalances the subtree of `node`, which is left-heavy when its stored
// balance is at most 0 and right-heavy otherwise (its stored balance may be
// the old +-1 or the new +-2); answers the subtree's new root, which the
// caller links where the node was. context and link are not used.
void* AvlTree_rotateDouble(void* context, void* link, void* node);

}  // namespace qu
