// The rotation other subsystems call on their own nodes: the new root and
// the balances it leaves, for the single and the three double cases.
#include <gtest/gtest.h>

#include "base/collections/avl_tree.h"

namespace qu::test {
namespace {

struct MediaNode {  // any node that begins like an AVL node
    AvlNode avl;
    int key;
};

TEST(AvlTreeRotation, SingleRotationsOfEitherSide) {
    // n(-1) with left child l(-1): insertion made n left-heavy by two.
    MediaNode a{{nullptr, nullptr, 0}, 1}, l{{&a.avl, nullptr, -1}, 2}, n{{&l.avl, nullptr, -1}, 3};
    EXPECT_EQ(AvlTree_rotateDouble(nullptr, nullptr, &n), &l);
    EXPECT_EQ(l.avl.right, &n.avl);
    EXPECT_EQ(l.avl.balance, 0);
    EXPECT_EQ(n.avl.balance, 0);
    EXPECT_EQ(n.avl.left, nullptr);
    // Deletion form: a child of balance 0 leaves the pair at -1/+1.
    MediaNode x{{nullptr, nullptr, 0}, 1}, y{{nullptr, nullptr, 0}, 3}, r{{&x.avl, &y.avl, 0}, 2},
        m{{nullptr, &r.avl, 2}, 0};
    EXPECT_EQ(AvlTree_rotateDouble(nullptr, nullptr, &m), &r);
    EXPECT_EQ(r.avl.balance, -1);
    EXPECT_EQ(m.avl.balance, 1);
    EXPECT_EQ(m.avl.right, &x.avl);
}

TEST(AvlTreeRotation, DoubleRotationBalancesFollowTheGrandchild) {
    struct Case {
        int8_t grandchild;
        int8_t left, node;
    } cases[] = {{1, -1, 0}, {-1, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        MediaNode g{{nullptr, nullptr, c.grandchild}, 2};
        MediaNode l{{nullptr, &g.avl, 1}, 1};
        MediaNode n{{&l.avl, nullptr, -1}, 3};
        ASSERT_EQ(AvlTree_rotateDouble(nullptr, nullptr, &n), &g);
        EXPECT_EQ(g.avl.left, &l.avl);
        EXPECT_EQ(g.avl.right, &n.avl);
        EXPECT_EQ(g.avl.balance, 0);
        EXPECT_EQ(l.avl.balance, c.left) << int(c.grandchild);
        EXPECT_EQ(n.avl.balance, c.node) << int(c.grandchild);
        // The mirror image.
        MediaNode g2{{nullptr, nullptr, int8_t(-c.grandchild)}, 2};
        MediaNode r2{{&g2.avl, nullptr, -1}, 3};
        MediaNode n2{{nullptr, &r2.avl, 1}, 1};
        ASSERT_EQ(AvlTree_rotateDouble(nullptr, nullptr, &n2), &g2);
        EXPECT_EQ(r2.avl.balance, -c.left);
        EXPECT_EQ(n2.avl.balance, -c.node);
    }
}

}  // namespace
}  // namespace qu::test
