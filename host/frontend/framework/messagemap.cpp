/*
 * Keeps handlers in red-black trees, one per kind, and calls those registered for a key.
 * Registration takes one arena node per accepted entry: a new key gets a tree position and a
 * rebalance, while a repeated key only lengthens that key's chain and leaves the tree's shape
 * alone. Lookup and dispatch follow the links without changing them. Nodes are not released here,
 * so the trees are usable only while the arena keeps its blocks.
 */
#include "messagemap.h"

namespace nk {

namespace {

constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

bool isRed(const MESSAGENODE* node) { return node != nullptr && node->colour == kRed; }

// Puts child where node was under node's parent (or at the root).
void replaceInParent(MessageTree& tree, MESSAGENODE* node, MESSAGENODE* child) {
    // child must not be null. node's own parent link stays stale until the caller hangs node under
    // child.
    MESSAGENODE* parent = node->parent;
    child->parent = parent;
    child->side = node->side;
    if (parent == nullptr) {
        tree.root = child;
    } else if (node->side) {
        parent->right = child;
    } else {
        parent->left = child;
    }
}

void setLeft(MESSAGENODE* parent, MESSAGENODE* child) {
    parent->left = child;
    if (child != nullptr) {
        child->parent = parent;
        child->side = 0;
    }
}

void setRight(MESSAGENODE* parent, MESSAGENODE* child) {
    parent->right = child;
    if (child != nullptr) {
        child->parent = parent;
        child->side = 1;
    }
}

// Lifts node's right child above it.
void rotateLeft(MessageTree& tree, MESSAGENODE* node) {
    // The right child must exist. Its left subtree holds the keys between node and pivot, so it
    // can become node's right subtree without breaking the order; it has to move before setLeft
    // overwrites pivot->left.
    MESSAGENODE* pivot = node->right;
    replaceInParent(tree, node, pivot);
    setRight(node, pivot->left);
    setLeft(pivot, node);
}

// Lifts node's left child above it.
void rotateRight(MessageTree& tree, MESSAGENODE* node) {
    MESSAGENODE* pivot = node->left;
    replaceInParent(tree, node, pivot);
    setLeft(node, pivot->right);
    setRight(pivot, node);
}

void rebalanceAfterInsert(MessageTree& tree, MESSAGENODE* node) {
    while (isRed(node->parent)) {
        MESSAGENODE* parent = node->parent;
        MESSAGENODE* grand = parent->parent;  // exists: a red node is never the root
        MESSAGENODE* uncle = parent->side ? grand->left : grand->right;
        // With a red uncle, recolouring is enough: paths through grand keep their black count.
        // grand is now red and may sit under a red parent, so the check resumes there, two levels
        // up.
        if (isRed(uncle)) {
            parent->colour = kBlack;
            uncle->colour = kBlack;
            grand->colour = kRed;
            node = grand;
            continue;
        }
        if (parent->side == 0) {
            // An inner grandchild is first turned into an outer one. With grand 10, parent 5 and
            // node 7, the left rotation puts 7 above 5, and the right rotation below puts 7 above
            // both 5 and 10.
            if (node->side) {
                rotateLeft(tree, parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotateRight(tree, grand);
        } else {
            if (!node->side) {
                rotateRight(tree, parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotateLeft(tree, grand);
        }
        break;
    }
    // Covers a first node, inserted red, and a grand recoloured red at the root. Blackening the
    // root adds one to every path alike, so black heights stay equal.
    tree.root->colour = kBlack;
}

void insertEntry(MessageTree& tree, MESSAGENODE* fresh, uint32_t key, void* object,
                 MessageHandler handler) {
    MESSAGENODE* parent = nullptr;
    MESSAGENODE* node = tree.root;
    bool right = false;
    while (node != nullptr) {
        if (key == node->key) {
            // The tree node keeps the newest registration; the older one moves
            // into the chain right behind it.
            fresh->parent = fresh->left = fresh->right = nullptr;
            fresh->key = key;
            fresh->colour = kBlack;
            fresh->side = 0;
            // The old object and handler must be copied before they are overwritten below. If the
            // node holds B with A behind it, registering C leaves C in the node, then fresh with
            // B, then A; count does not change.
            fresh->next = node->next;
            fresh->object = node->object;
            fresh->handler = node->handler;
            node->next = fresh;
            node->object = object;
            node->handler = handler;
            return;
        }
        parent = node;
        right = key > node->key;
        node = right ? node->right : node->left;
    }
    fresh->left = fresh->right = nullptr;
    fresh->key = key;
    fresh->colour = kRed;
    fresh->next = nullptr;
    fresh->object = object;
    fresh->handler = handler;
    fresh->parent = parent;
    fresh->side = right ? 1 : 0;
    if (parent == nullptr) {
        tree.root = fresh;
    } else if (right) {
        parent->right = fresh;
    } else {
        parent->left = fresh;
    }
    ++tree.count;
    rebalanceAfterInsert(tree, fresh);
}

}  // namespace

int registerMessageEntries(MessageTree trees[MM_KINDS], CMemAlloc& arena, void* object,
                           const MESSAGEMAP* table, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const MESSAGEMAP& entry = table[i];
        // Checked before allocating, so a skipped entry uses no node and kind is a valid index
        // into trees below.
        if (entry.kind >= MM_KINDS) continue;
        auto* node = static_cast<MESSAGENODE*>(arena.alloc(sizeof(MESSAGENODE)));
        if (node == nullptr) {
            arena.outOfMemory = 1;
            return -1;
        }
        insertEntry(trees[entry.kind], node, entry.id, object, entry.handler);
    }
    return 0;
}

MESSAGENODE* findMessageNode(const MessageTree& tree, uint32_t key) {
    MESSAGENODE* node = tree.root;
    while (node != nullptr && node->key != key) {
        node = key > node->key ? node->right : node->left;
    }
    return node;
}

bool dispatchMessageTree(const MessageTree& tree, uint32_t key, WParam wParam, LParam lParam,
                         LResult* result) {
    const MESSAGENODE* node = findMessageNode(tree, key);
    // A miss leaves *result untouched.
    if (node == nullptr) return false;
    LResult last = 0;
    while (node != nullptr) {
        // Read the link first: the last handler (the base's final-message
        // handler) may let the object, and with it its nodes, go.
        const MESSAGENODE* next = node->next;
        last = node->handler(node->object, wParam, lParam);
        node = next;
    }
    *result = last;
    return true;
}

}  // namespace nk
