/*
 * Keeps caller-owned nodes in the order of a supplied comparison, with parent and colour packed in
 * one word. Insertion hangs a red leaf and repairs red pairs upwards; erasure splices a node out
 * and repairs the missing black. Both repairs use rotate, which keeps the order intact, and
 * stepping climbs the parent words instead of a stack. There is no locking, so callers must
 * serialise changes with other use of the tree.
 */
#include "vqmesk/rbTree.h"

namespace vqmesk {
namespace {

typedef vqmesk_RBNode Node;

// Bit 0 is free because nodes and headers are aligned to more than one byte.
constexpr uintptr_t kBlack = 1;

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Null counts as black, so missing children need no special case in the fix-ups.
bool isRed(const Node* n) { return n != nullptr && (n->parentWord & kBlack) == 0; }
bool isBlack(const Node* n) { return !isRed(n); }
void setBlack(Node* n) { n->parentWord |= kBlack; }
void setRed(Node* n) { n->parentWord &= ~kBlack; }

// Null for the root (its parent is the header).
Node* parentOf(const vqmesk_RBTree* tree, const Node* n) {
  const uintptr_t p = n->parentWord & ~kBlack;
  return p == address(tree) ? nullptr : reinterpret_cast<Node*>(p);
}

// Keeps the node's colour.
void setParent(vqmesk_RBTree* tree, Node* n, Node* parent) {
  n->parentWord = (parent != nullptr ? address(parent) : address(tree)) | (n->parentWord & kBlack);
}

void replaceChild(vqmesk_RBTree* tree, Node* parent, Node* old, Node* fresh) {
  if (parent == nullptr) {
    tree->root = fresh;
  } else if (parent->left == old) {
    parent->left = fresh;
  } else {
    parent->right = fresh;
  }
}

// Side 0 is the left child, 1 the right one; the fix-ups below handle both
// mirror cases through it.
Node*& child(Node* n, int side) { return side != 0 ? n->right : n->left; }

// Rotation towards `side`: the child on the other side takes x's place and
// x becomes its `side` child.
void rotate(vqmesk_RBTree* tree, Node* x, int side) {
  // Needs a child opposite `side`. Rotating 10 towards 0, with right child 20 whose left child is
  // 15, puts 20 on top, 10 at its left and 15 at the right of 10: still 10, 15, 20.
  Node* y = child(x, !side);
  child(x, !side) = child(y, side);
  if (child(y, side) != nullptr) setParent(tree, child(y, side), x);
  Node* p = parentOf(tree, x);
  setParent(tree, y, p);
  replaceChild(tree, p, x, y);
  child(y, side) = x;
  setParent(tree, x, y);
}

void transplant(vqmesk_RBTree* tree, Node* u, Node* v) {
  // The links stored in u stay untouched, so rbTreeErase can still read the children of z
  // afterwards.
  Node* p = parentOf(tree, u);
  replaceChild(tree, p, u, v);
  if (v != nullptr) setParent(tree, v, p);
}

Node* extreme(Node* n, int direction) {
  if (n == nullptr) return nullptr;
  // Stepping forward starts at the smallest node, hence leftmost for a nonzero direction.
  if (direction != 0) {
    while (n->left != nullptr) n = n->left;
  } else {
    while (n->right != nullptr) n = n->right;
  }
  return n;
}

void insertFixup(vqmesk_RBTree* tree, Node* z) {
  // z is red throughout, and the only possible red pair is z with its parent.
  for (Node* p = parentOf(tree, z); isRed(p); p = parentOf(tree, z)) {
    Node* g = parentOf(tree, p);   // a red node is never the root
    const int side = p == g->left ? 0 : 1;
    Node* uncle = child(g, !side);
    if (isRed(uncle)) {
      // Moving the black from g down to both children keeps every path's black count, but g may
      // now clash with its own parent, so the check repeats there.
      setBlack(p);
      setBlack(uncle);
      setRed(g);
      z = g;
      continue;
    }
    // An inner grandchild is first turned into an outer one; z and p swap roles, so p is read
    // again.
    if (z == child(p, !side)) {
      z = p;
      rotate(tree, z, side);
      p = parentOf(tree, z);
    }
    setBlack(p);
    setRed(g);
    rotate(tree, g, !side);
  }
  // Recolouring may have reached the root; blackening it adds one to every path alike.
  setBlack(tree->root);
}

void eraseFixup(vqmesk_RBTree* tree, Node* x, Node* parent) {
  // Paths through x are one black short. x may be null, which is why its parent is passed
  // separately.
  while (x != tree->root && isBlack(x)) {
    const int side = x == parent->left ? 0 : 1;
    // Never null: the sibling's side holds at least one more black node than x's side.
    Node* w = child(parent, !side);
    if (isRed(w)) {
      // A red sibling has black children, so this rotation gives x a black sibling without
      // changing the shortage.
      setBlack(w);
      setRed(parent);
      rotate(tree, parent, side);
      w = child(parent, !side);
    }
    if (isBlack(w->left) && isBlack(w->right)) {
      // Now both sides are short by one, and the shortage moves up to the parent.
      setRed(w);
      x = parent;
      parent = parentOf(tree, x);
      continue;
    }
    if (isBlack(child(w, !side))) {
      // Only the near nephew is red; rotating puts a red node on the far side, as the last step
      // needs.
      setBlack(child(w, side));
      setRed(w);
      rotate(tree, w, !side);
      w = child(parent, !side);
    }
    // The sibling inherits the parent's colour, and the rotation gives x's side the extra black;
    // setting x to the root ends the loop.
    w->parentWord = (w->parentWord & ~kBlack) | (parent->parentWord & kBlack);
    setBlack(parent);
    setBlack(child(w, !side));
    rotate(tree, parent, side);
    x = tree->root;
  }
  // A red x makes up for the lost black simply by turning black.
  if (x != nullptr) setBlack(x);
}

}  // namespace

void rbTreeInsert(vqmesk_RBTree* header, vqmesk_RBNode* node, tRBLessThan lessThan,
                  void* context) {
  node->left = nullptr;
  node->right = nullptr;
  if (header->root == nullptr) {
    header->root = node;
    node->parentWord = address(header) | kBlack;
    return;
  }
  Node* cur = header->root;
  for (;;) {
    Node** next = lessThan(node, cur, context) ? &cur->left : &cur->right;
    if (*next == nullptr) {
      *next = node;
      break;
    }
    cur = *next;
  }
  // An address with bit 0 clear means red, which leaves black counts unchanged.
  node->parentWord = address(cur);   // red leaf
  insertFixup(header, node);
}

void rbTreeErase(vqmesk_RBTree* header, vqmesk_RBNode* z) {
  Node* x;
  Node* xParent;
  bool removedBlack = isBlack(z);
  if (z->left == nullptr) {
    x = z->right;
    xParent = parentOf(header, z);
    transplant(header, z, z->right);
  } else if (z->right == nullptr) {
    x = z->left;
    xParent = parentOf(header, z);
    transplant(header, z, z->left);
  } else {
    Node* y = extreme(z->right, 1);
    // The successor y takes over the place and colour of z, so the colour that leaves the tree is
    // y's own.
    removedBlack = isBlack(y);
    x = y->right;
    if (parentOf(header, y) == z) {
      // Here y moves up with its right subtree still attached, so x stays below y.
      xParent = y;
    } else {
      xParent = parentOf(header, y);
      transplant(header, y, y->right);
      y->right = z->right;
      setParent(header, y->right, y);
    }
    transplant(header, z, y);
    y->left = z->left;
    setParent(header, y->left, y);
    y->parentWord = (y->parentWord & ~kBlack) | (z->parentWord & kBlack);
  }
  if (removedBlack) eraseFixup(header, x, xParent);
  z->parentWord = 0;
  z->left = nullptr;
  z->right = nullptr;
}

vqmesk_RBNode* rbTreeStep(const vqmesk_RBTree* header, const vqmesk_RBNode* node,
                          int direction) {
  if (node == nullptr) return extreme(header->root, direction);
  const bool forward = direction != 0;
  Node* child = forward ? node->right : node->left;
  if (child != nullptr) return extreme(child, direction);
  // Walk up while we come from the side we are stepping away from.
  for (;;) {
    const uintptr_t up = node->parentWord & ~kBlack;
    if (up == address(header)) return nullptr;
    auto* parent = reinterpret_cast<Node*>(up);
    // With 10 above 5 and 15, forward from 5 arrives from the left and gives 10; from 15 the climb
    // passes 10 and ends at the header.
    if ((forward ? parent->left : parent->right) == node) return parent;
    node = parent;
  }
}

}  // namespace vqmesk
