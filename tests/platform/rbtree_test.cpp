/*
 * Checks an intrusive red-black tree whose nodes sit inside the elements they order. Elements go
 * in through a comparison callback and are read back by stepping in both directions, while a
 * recursive check verifies colours, black heights, key order and parent links. The last test runs
 * a long random mix of insertions and removals against a standard multimap. The tree links to the
 * elements' own nodes, so an element must stay at its address while it is linked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <vector>

#include "vqmesk/rbTree.h"

namespace {

using vqmesk::rbTreeErase;
using vqmesk::rbTreeInsert;
using vqmesk::rbTreeStep;

struct Element {
  int key;
  int serial;
  vqmesk_RBNode node;
};

// Steps back from the embedded node to the element around it. The pointer must belong to a node
// inside an Element, since nothing here can detect another one.
Element* owner(const vqmesk_RBNode* n) {
  return reinterpret_cast<Element*>(reinterpret_cast<char*>(const_cast<vqmesk_RBNode*>(n)) -
                                    offsetof(Element, node));
}

// Strict less-than, so equal keys give false both ways round. The context must point to an int,
// which counts the calls.
bool byKey(const vqmesk_RBNode* a, const vqmesk_RBNode* b, void* context) {
  ++*static_cast<int*>(context);
  return owner(a)->key < owner(b)->key;
}

class RBTree : public testing::Test {
 protected:
  vqmesk_RBTree tree{0, nullptr};
  int comparisons = 0;

  void insert(Element& e) { rbTreeInsert(&tree, &e.node, byKey, &comparisons); }

  std::vector<int> serialsForward() const {
    std::vector<int> out;
    // Stepping from null starts at the first node and a null result ends the walk; 1 moves forward
    // and 0 backward.
    for (vqmesk_RBNode* n = rbTreeStep(&tree, nullptr, 1); n != nullptr; n = rbTreeStep(&tree, n, 1)) {
      out.push_back(owner(n)->serial);
    }
    return out;
  }

  std::vector<int> serialsBackward() const {
    std::vector<int> out;
    for (vqmesk_RBNode* n = rbTreeStep(&tree, nullptr, 0); n != nullptr; n = rbTreeStep(&tree, n, 0)) {
      out.push_back(owner(n)->serial);
    }
    return out;
  }

  // The lowest bit of parentWord is the colour, 1 for black, and the other bits are the parent's
  // address. This works because node addresses are even. Null children count as black.
  static bool black(const vqmesk_RBNode* n) { return n == nullptr || (n->parentWord & 1) != 0; }

  // Black height of the subtree; fails on any broken rule.
  int check(const vqmesk_RBNode* n, uintptr_t parent, int& count) const {
    // A missing child has black height 1, so a lone black node yields 2.
    if (n == nullptr) return 1;
    ++count;
    EXPECT_EQ(n->parentWord & ~uintptr_t{1}, parent);
    if (!black(n)) {
      EXPECT_TRUE(black(n->left)) << "red node with a red child";
      EXPECT_TRUE(black(n->right)) << "red node with a red child";
    }
    // Just the reverse order is refused, so equal keys may stand on either side: rebalancing can
    // move an equal key from the right of a node to its left.
    if (n->left != nullptr) {
      EXPECT_FALSE(owner(n)->key < owner(n->left)->key);
    }
    if (n->right != nullptr) {
      EXPECT_FALSE(owner(n->right)->key < owner(n)->key);
    }
    const int left = check(n->left, reinterpret_cast<uintptr_t>(n), count);
    const int right = check(n->right, reinterpret_cast<uintptr_t>(n), count);
    // Compared at every node, so an imbalance is reported where it arises and not merely at the
    // root.
    EXPECT_EQ(left, right) << "unequal black heights";
    return left + (black(n) ? 1 : 0);
  }

  int checkTree() const {
    EXPECT_LT(tree.word, 2u);
    int count = 0;
    if (tree.root != nullptr) {
      // The tree itself stands in as the root's parent, and the added 1 marks the root as black.
      EXPECT_EQ(tree.root->parentWord, reinterpret_cast<uintptr_t>(&tree) | 1);
    }
    check(tree.root, reinterpret_cast<uintptr_t>(&tree), count);
    return count;
  }
};

TEST_F(RBTree, FirstNodeBecomesTheBlackRoot) {
  Element e{5, 0, {}};
  insert(e);
  EXPECT_EQ(tree.root, &e.node);
  EXPECT_EQ(e.node.parentWord, reinterpret_cast<uintptr_t>(&tree) | 1);
  EXPECT_EQ(comparisons, 0);
  EXPECT_EQ(rbTreeStep(&tree, nullptr, 1), &e.node);
  EXPECT_EQ(rbTreeStep(&tree, nullptr, 0), &e.node);
  EXPECT_EQ(rbTreeStep(&tree, &e.node, 1), nullptr);
  EXPECT_EQ(rbTreeStep(&tree, &e.node, 0), nullptr);
  rbTreeErase(&tree, &e.node);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_FALSE(e.node.isLinked());
  EXPECT_EQ(rbTreeStep(&tree, nullptr, 1), nullptr);
}

TEST_F(RBTree, EqualKeysAreVisitedInInsertionOrder) {
  // A new element goes behind those with the same key, so the serials for key 2 come out as 0, 2,
  // 4, 6, between 1, 5 for key 1 and 3 for key 3.
  Element e[7] = {{2, 0, {}}, {1, 1, {}}, {2, 2, {}}, {3, 3, {}}, {2, 4, {}}, {1, 5, {}}, {2, 6, {}}};
  for (Element& x : e) insert(x);
  EXPECT_EQ(checkTree(), 7);
  EXPECT_EQ(serialsForward(), (std::vector<int>{1, 5, 0, 2, 4, 6, 3}));
  EXPECT_EQ(serialsBackward(), (std::vector<int>{3, 6, 4, 2, 0, 5, 1}));
}

TEST_F(RBTree, ErasingClearsTheNodeAndKeepsTheOrder) {
  // Sized up front, because growing the vector later would move linked nodes and leave the tree
  // with stale pointers.
  std::vector<Element> e(10);
  for (int i = 0; i < 10; ++i) {
    e[i] = Element{i, i, {}};
    insert(e[i]);
  }
  // Removes both ends and then two neighbours in the middle, so a step forward from 3 has to reach
  // 6.
  for (int i : {0, 9, 4, 5}) {
    rbTreeErase(&tree, &e[i].node);
    EXPECT_EQ(e[i].node.parentWord, 0u);
    EXPECT_EQ(e[i].node.left, nullptr);
    EXPECT_EQ(e[i].node.right, nullptr);
  }
  EXPECT_EQ(checkTree(), 6);
  EXPECT_EQ(serialsForward(), (std::vector<int>{1, 2, 3, 6, 7, 8}));
  EXPECT_EQ(owner(rbTreeStep(&tree, &e[3].node, 1))->serial, 6);
  EXPECT_EQ(owner(rbTreeStep(&tree, &e[6].node, 0))->serial, 3);
  // An erased node can be linked again.
  insert(e[4]);
  EXPECT_TRUE(e[4].node.isLinked());
  EXPECT_EQ(serialsForward(), (std::vector<int>{1, 2, 3, 4, 6, 7, 8}));
}

TEST_F(RBTree, RandomInsertsAndErasesKeepTheInvariants) {
  // The fixed seed gives the same sequence in each run, so a failure can be repeated.
  std::mt19937 random(20261218);
  constexpr int kCount = 400;
  std::vector<Element> elements(kCount);
  std::vector<bool> linked(kCount, false);
  std::multimap<int, int> model;   // key -> serial, in insertion order per key
  int serial = 0;
  for (int round = 0; round < 4000; ++round) {
    const int i = static_cast<int>(random() % kCount);
    if (!linked[i]) {
      // 50 possible keys for up to 400 linked elements force many duplicates. The key may change
      // here because the element isn't linked at this point.
      elements[i].key = static_cast<int>(random() % 50);
      elements[i].serial = serial++;
      insert(elements[i]);
      model.emplace(elements[i].key, elements[i].serial);
      linked[i] = true;
    } else {
      rbTreeErase(&tree, &elements[i].node);
      EXPECT_EQ(elements[i].node.parentWord, 0u);
      // Searches by serial, which is unique; erasing by key would drop all elements that share it.
      // A multimap adds equal keys at the end of their range, the same order the tree must keep.
      for (auto it = model.begin(); it != model.end(); ++it) {
        if (it->second == elements[i].serial) {
          model.erase(it);
          break;
        }
      }
      linked[i] = false;
    }
    // The full check visits the whole tree, so it runs at every 97th round and once more after the
    // loop.
    if (round % 97 == 0) {
      ASSERT_EQ(checkTree(), static_cast<int>(model.size())) << round;
    }
  }
  ASSERT_EQ(checkTree(), static_cast<int>(model.size()));
  std::vector<int> expected;
  for (const auto& [key, s] : model) expected.push_back(s);
  EXPECT_EQ(serialsForward(), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(serialsBackward(), expected);
  for (int i = 0; i < kCount; ++i) {
    if (linked[i]) rbTreeErase(&tree, &elements[i].node);
  }
  EXPECT_EQ(tree.root, nullptr);
}

}  // namespace
