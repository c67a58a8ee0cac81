// Intrusive red-black tree. Nodes live inside the elements; insertion and
// removal never allocate.
#pragma once
#include <stdint.h>

// {parent word, left, right}: bit 0 of the parent word is the colour (1
// black, 0 red), the rest the parent's address. A node in no tree has 0 in
// its first word.
struct vqmesk_RBNode {
  uintptr_t parentWord;
  vqmesk_RBNode* left;
  vqmesk_RBNode* right;

  bool isLinked() const { return parentWord >= 2; }
};

// The root's parent word is the header's address with bit 0 set; the
// header's own word stays below 2, which marks it when walking up.
struct vqmesk_RBTree {
  uintptr_t word;
  vqmesk_RBNode* root;
};

namespace vqmesk {

// True when a sorts before b.
typedef bool (*tRBLessThan)(const vqmesk_RBNode* a, const vqmesk_RBNode* b, void* context);

// Equal keys go after the ones already in the tree.
void rbTreeInsert(vqmesk_RBTree* header, vqmesk_RBNode* node, tRBLessThan lessThan,
                  void* context);
// Unlinks the node and clears its three words.
void rbTreeErase(vqmesk_RBTree* header, vqmesk_RBNode* node);
// Direction 1: in-order successor, 0: predecessor; a null node gives the
// first (1) or last (0) node; null past the end.
vqmesk_RBNode* rbTreeStep(const vqmesk_RBTree* header, const vqmesk_RBNode* node,
                          int direction);

}  // namespace vqmesk
