/*
 * Provides byte pools carved from linked blocks, an indexed walk over a doubly linked list, an
 * intrusive red-black tree keyed by uint32_t, and a string map built from that tree and two pools.
 * The tree never allocates: callers own the nodes, and each structural repair goes through
 * treeRotate, which also swaps colours. A map lookup hashes the key, finds the hash in the tree,
 * then compares text along the chain of nodes sharing that hash. An insert makes the same search
 * first and links the node only once its memory is secured.
 */
#include "containers.h"

#include <cstring>

#include "platform.h"
#include "text.h"

namespace nk {

namespace {

constexpr int32_t defaultBlockSize = 4000;
// A missing child counts as black, as isRed shows, so only real nodes can be red.
constexpr uint8_t red = 0;
constexpr uint8_t black = 1;

// Every pool answers a request of 0 bytes with this one object, so a caller
// never sees null for an empty record and no block is spent on it.
alignas(16) unsigned char emptyObject[16];

// The flag is sticky: later successful allocations leave it set, so a caller can make many
// requests and test once at the end.
void* poolFailure(NKMOD_POOL* pool) {
    pool->error = 1;
    return nullptr;
}

// Side 0 is left and 1 is right, so side ^ 1 names the opposite child throughout the tree code.
inline NKMOD_TREENODE* childOn(NKMOD_TREENODE* node, uint8_t side) { return side ? node->right : node->left; }

// Writes the downward link only; the child's parent and side fields are the caller's job.
inline void setChild(NKMOD_TREENODE* parent, uint8_t side, NKMOD_TREENODE* child) {
    if (side) {
        parent->right = child;
    } else {
        parent->left = child;
    }
}

inline bool isRed(const NKMOD_TREENODE* node) { return node && node->colour == red; }

// Puts node where old was: under old's parent on old's side, or as the root.
inline void takePlace(NKMOD_TREE* tree, NKMOD_TREENODE* old, NKMOD_TREENODE* node) {
    // The fields of old stay as they are, so callers must relink or clear them afterwards.
    NKMOD_TREENODE* parent = old->parent;
    if (node) {
        node->parent = parent;
        node->side = parent ? old->side : 0;
    }
    if (parent) {
        setChild(parent, old->side, node);
    } else {
        tree->root = node;
    }
}

// Exchanges the places of a node with two children and its successor, by
// links only: callers keep pointers to their records, so contents never move.
void swapWithSuccessor(NKMOD_TREE* tree, NKMOD_TREENODE* node, NKMOD_TREENODE* successor) {
    // These links are saved before the first write because takePlace and the lines after it
    // overwrite them. The successor is the leftmost node of the right subtree and has no left
    // child, which is why node ends up with none.
    NKMOD_TREENODE* left = node->left;
    NKMOD_TREENODE* right = node->right;
    NKMOD_TREENODE* successorRight = successor->right;
    NKMOD_TREENODE* successorParent = successor->parent;
    const uint8_t successorSide = successor->side;

    takePlace(tree, node, successor);
    successor->left = left;
    left->parent = successor;
    // A successor that is node's own right child needs this branch: copying node->right into it
    // would make it its own child.
    if (successorParent == node) {
        successor->right = node;
        node->parent = successor;
        node->side = 1;
    } else {
        successor->right = right;
        right->parent = successor;
        node->parent = successorParent;
        node->side = successorSide;
        setChild(successorParent, successorSide, node);
    }
    node->left = nullptr;
    node->right = successorRight;
    if (successorRight) {
        successorRight->parent = node;
        successorRight->side = 1;
    }
    // Colours belong to places, not records. After the exchange node carries the colour of the
    // place about to be vacated, which treeRemove then tests.
    const uint8_t colour = node->colour;
    node->colour = successor->colour;
    successor->colour = colour;
}

// Restores the black heights after a black node left the place (parent, side)
// empty or to a black child.
void rebalanceAfterRemove(NKMOD_TREE* tree, NKMOD_TREENODE* parent, uint8_t side) {
    // On each round the subtree at (parent, side) is one black short compared with its sibling's.
    while (parent) {
        NKMOD_TREENODE* sibling = childOn(parent, side ^ 1);
        if (!sibling) break;  // only in a tree that was not balanced before
        // After this rotation the new sibling is the old near child, and the parent is red, so the
        // steps below finish in this round.
        if (sibling->colour == red) {
            treeRotate(tree, sibling);  // the parent turns red, the sibling black
            sibling = childOn(parent, side ^ 1);
            if (!sibling) break;
        }
        NKMOD_TREENODE* farChild = childOn(sibling, side ^ 1);
        NKMOD_TREENODE* nearChild = childOn(sibling, side);
        // The sibling rises into the parent's place with the parent's colour, and the parent comes
        // down black on the short side, which supplies the missing black.
        if (isRed(farChild)) {
            treeRotate(tree, sibling);
            sibling->left->colour = black;
            sibling->right->colour = black;
            break;
        }
        // The first rotation lifts the near child over the sibling, the second over the parent. It
        // ends with the parent's old colour and two black children.
        if (isRed(nearChild)) {
            treeRotate(tree, nearChild);
            treeRotate(tree, nearChild);
            nearChild->left->colour = black;
            nearChild->right->colour = black;
            break;
        }
        // Reddening the sibling makes both sides equally short. A red parent can pay by turning
        // black; otherwise the whole subtree is short and the search moves up.
        sibling->colour = red;
        if (parent->colour == red) {
            parent->colour = black;
            break;
        }
        side = parent->side;
        parent = parent->parent;
    }
    if (tree->root) tree->root->colour = black;
}

// The text is borrowed, so a key must not outlive the string it was made from.
struct MapKey {
    const char16_t* text;
    uint32_t length;
    uint32_t hash;
};

MapKey makeKey(const char16_t* text) {
    MapKey key;
    key.text = text;
    key.hash = mapHash(text, &key.length);
    return key;
}

// The cast relies on the tree node being the first member of NKMOD_STRMAPNODE. The chain head is
// reported even when the text is not found, which tells linkNode whether to chain or to insert.
NKMOD_STRMAPNODE* findKey(const NKMOD_STRMAP* map, const MapKey& key, NKMOD_STRMAPNODE** chainHead) {
    NKMOD_TREENODE* first = treeFind(&map->tree, key.hash);
    NKMOD_STRMAPNODE* node = reinterpret_cast<NKMOD_STRMAPNODE*>(first);
    if (chainHead) *chainHead = node;
    for (; node; node = node->chain) {
        // The length test comes first so that memcmp never reads past the shorter key. The
        // comparison is by exact units, so case matters.
        if (node->length == key.length &&
            std::memcmp(node->key, key.text, static_cast<size_t>(key.length) * sizeof(char16_t)) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Links a node whose key is not yet present; the tree holds only the first
// node of each hash, later ones join its chain right behind it.
void linkNode(NKMOD_STRMAP* map, NKMOD_STRMAPNODE* node, const MapKey& key, NKMOD_STRMAPNODE* chainHead) {
    node->chain = nullptr;
    node->length = key.length;
    // Chained nodes do not raise the tree's count. Inserting A, B and C with one hash gives the
    // chain A, C, B.
    if (chainHead) {
        node->node.parent = node->node.left = node->node.right = nullptr;
        node->node.key = key.hash;
        node->chain = chainHead->chain;
        chainHead->chain = node;
    } else {
        // The result can be ignored: without a chain head no node holds this hash, so no duplicate
        // can be met.
        treeInsert(&map->tree, &node->node, key.hash);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

int32_t poolInit(NKMOD_POOL* pool, int32_t blockSize, int32_t alignment) {
    // Blocks already held would be forgotten, not freed, so a used pool needs poolFreeAll first.
    // No memory is taken until the first poolAlloc.
    pool->blockSize = blockSize > 0 ? blockSize : defaultBlockSize;
    pool->alignment = alignment > 0 ? alignment : 1;
    pool->allocated = 0;
    pool->blockCount = 0;
    pool->error = 0;
    pool->first = nullptr;
    pool->last = nullptr;
    return NKRESULT_OK;
}

// A pool with blocks loses its block size and alignment too, while one without blocks keeps its
// settings and error flag.
void poolFreeAll(NKMOD_POOL* pool) {
    if (!pool->first) return;
    NKMOD_POOLBLOCK* block = pool->first;
    while (block) {
        NKMOD_POOLBLOCK* next = block->next;
        memFree(block);
        block = next;
    }
    std::memset(pool, 0, sizeof *pool);
}

void* poolAlloc(NKMOD_POOL* pool, uint32_t size) {
    if (size == 0) return emptyObject;
    // A record zeroed by poolFreeAll reads as a fresh default pool rather than
    // dividing by an alignment of 0.
    const uint64_t alignment = pool->alignment > 0 ? static_cast<uint64_t>(pool->alignment) : 1;
    const uint64_t blockSize = pool->blockSize > 0 ? static_cast<uint64_t>(pool->blockSize) : defaultBlockSize;
    // Division instead of a bit mask allows alignments that are not powers of two: 73 bytes at 72
    // give 144 / 72 * 72 = 144.
    const uint64_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded > INT32_MAX || pool->allocated + rounded > UINT32_MAX) return poolFailure(pool);

    NKMOD_POOLBLOCK* block = pool->last;
    // Only the last block is tried, so space left in earlier blocks stays unused.
    if (!block || static_cast<uint64_t>(block->capacity - block->used) < rounded) {
        // A request above the block size leaves a full block's worth free behind it: 5000 bytes
        // with a block size of 4000 give a capacity of 9000.
        const uint64_t capacity = rounded > blockSize ? blockSize + rounded : blockSize;
        // The extra alignment - 1 bytes leave room to move the data start up to an aligned
        // address. Since requests are rounded too, each result stays aligned.
        const uint64_t bytes = sizeof(NKMOD_POOLBLOCK) + capacity + alignment - 1;
        if (capacity > INT32_MAX || bytes > UINT32_MAX) return poolFailure(pool);
        block = static_cast<NKMOD_POOLBLOCK*>(memAlloc(static_cast<uint32_t>(bytes)));
        if (!block) return poolFailure(pool);
        block->next = nullptr;
        block->capacity = static_cast<int32_t>(capacity);
        block->used = 0;
        const uintptr_t start = reinterpret_cast<uintptr_t>(block + 1);
        block->data = reinterpret_cast<uint8_t*>((start + alignment - 1) / alignment * alignment);
        if (pool->last) {
            pool->last->next = block;
        } else {
            pool->first = block;
        }
        pool->last = block;
        ++pool->blockCount;
    }
    uint8_t* result = block->data + block->used;
    block->used += static_cast<int32_t>(rounded);
    pool->allocated += static_cast<uint32_t>(rounded);
    // The padding belongs to the pool's byte stream; keep poolRead from
    // handing out stale heap bytes.
    if (rounded > size) std::memset(result + size, 0, static_cast<size_t>(rounded - size));
    return result;
}

void* poolAllocZero(NKMOD_POOL* pool, uint32_t size) {
    void* memory = poolAlloc(pool, size);
    if (memory && size) std::memset(memory, 0, size);
    return memory;
}

void* poolAllocCopy(NKMOD_POOL* pool, const void* source, uint32_t size) {
    void* memory = poolAlloc(pool, size);
    if (memory && size) std::memcpy(memory, source, size);
    return memory;
}

char16_t* poolStrDup(NKMOD_POOL* pool, const char16_t* text) {
    // Null in gives null out without setting the error flag.
    if (!text) return nullptr;
    const uint64_t bytes = (static_cast<uint64_t>(textLength(text)) + 1) * sizeof(char16_t);
    if (bytes > UINT32_MAX) return static_cast<char16_t*>(poolFailure(pool));
    return static_cast<char16_t*>(poolAllocCopy(pool, text, static_cast<uint32_t>(bytes)));
}

// Treats the used bytes of the blocks as one stream, skipping unused tails. The range is checked
// up front, so a refused read copies nothing.
int32_t poolRead(const NKMOD_POOL* pool, uint32_t offset, uint32_t size, void* out) {
    if (size == 0) return NKRESULT_OK;
    if (static_cast<uint64_t>(offset) + size > pool->allocated) return NKRESULT_BADARG;
    uint8_t* target = static_cast<uint8_t*>(out);
    for (const NKMOD_POOLBLOCK* block = pool->first; block && size; block = block->next) {
        const uint32_t used = static_cast<uint32_t>(block->used);
        // The offset is relative to the current block. With 3995 and 10 bytes used, reading 15 at
        // 3990 takes 5 from the first block and 10 from the second.
        if (offset >= used) {
            offset -= used;
            continue;
        }
        const uint32_t part = used - offset < size ? used - offset : size;
        std::memcpy(target, block->data + offset, part);
        target += part;
        size -= part;
        offset = 0;
    }
    return NKRESULT_OK;
}

// ---------------------------------------------------------------------------
// Lists

NKMOD_LISTNODE* listNth(const NKMOD_LIST* list, uint32_t index) {
    if (index >= list->count) return nullptr;
    NKMOD_LISTNODE* node;
    // With 5 nodes, index 2 walks back 5 - 1 - 2 = 2 steps. A chain shorter than the count yields
    // null.
    if (index >= list->count / 2) {
        node = list->last;
        for (uint32_t steps = list->count - 1 - index; node && steps; --steps) node = node->previous;
    } else {
        node = list->first;
        for (uint32_t steps = index; node && steps; --steps) node = node->next;
    }
    return node;
}

// ---------------------------------------------------------------------------
// Red-black trees

void treeRotate(NKMOD_TREE* tree, NKMOD_TREENODE* node) {
    // The inner child lies between node and parent in key order, so it must change over to the
    // parent. Calling this on the root does nothing.
    NKMOD_TREENODE* parent = node->parent;
    if (!parent) return;
    const uint8_t side = node->side;
    NKMOD_TREENODE* inner = childOn(node, side ^ 1);

    // Must come first, while the parent's own parent and side still describe the place being taken
    // over.
    takePlace(tree, parent, node);
    setChild(parent, side, inner);
    if (inner) {
        inner->parent = parent;
        inner->side = side;
    }
    setChild(node, side ^ 1, parent);
    parent->parent = node;
    parent->side = side ^ 1;

    const uint8_t colour = node->colour;
    node->colour = parent->colour;
    parent->colour = colour;
}

// Returns null on success or the existing holder of the key. The node's fields are reset before
// the search, so never pass a node that is still linked.
NKMOD_TREENODE* treeInsert(NKMOD_TREE* tree, NKMOD_TREENODE* node, uint32_t key) {
    node->key = key;
    node->parent = node->left = node->right = nullptr;
    node->colour = red;
    node->side = 0;

    NKMOD_TREENODE* parent = nullptr;
    uint8_t side = 0;
    for (NKMOD_TREENODE* at = tree->root; at; at = childOn(at, side)) {
        if (key == at->key) return at;
        parent = at;
        side = key < at->key ? 0 : 1;
    }
    node->parent = parent;
    node->side = side;
    if (parent) {
        setChild(parent, side, node);
    } else {
        tree->root = node;
    }
    ++tree->count;

    for (;;) {
        parent = node->parent;
        if (!parent) {
            node->colour = black;
            break;
        }
        if (parent->colour == black) break;
        NKMOD_TREENODE* grandparent = parent->parent;
        if (!grandparent) {
            parent->colour = black;
            break;
        }
        NKMOD_TREENODE* uncle = childOn(grandparent, parent->side ^ 1);
        // Blackening parent and uncle keeps the heights equal, but the reddened grandparent may
        // now clash with its own parent, so the loop goes on from there.
        if (isRed(uncle)) {
            grandparent->colour = red;
            parent->colour = black;
            uncle->colour = black;
            node = grandparent;
            continue;
        }
        // The rotations exchange colours, which is all the recolouring needed.
        if (node->side == parent->side) {
            treeRotate(tree, parent);
        } else {
            // For 10, 30, 20 the first rotation lifts 20 over 30, the second over 10.
            treeRotate(tree, node);
            treeRotate(tree, node);
        }
        break;
    }
    return nullptr;
}

// The node must be in this tree, which is not checked. Its key survives the removal, while its
// links are cleared.
void treeRemove(NKMOD_TREE* tree, NKMOD_TREENODE* node) {
    --tree->count;
    if (node->left && node->right) {
        NKMOD_TREENODE* successor = node->right;
        while (successor->left) successor = successor->left;
        swapWithSuccessor(tree, node, successor);
    }
    NKMOD_TREENODE* child = node->left ? node->left : node->right;
    NKMOD_TREENODE* parent = node->parent;
    const uint8_t side = node->side;
    takePlace(tree, node, child);
    node->parent = node->left = node->right = nullptr;

    // Taking out a red node changes no black height, and a red child can make up for a black one
    // by turning black.
    if (node->colour == black) {
        if (isRed(child)) {
            child->colour = black;
        } else {
            rebalanceAfterRemove(tree, parent, side);
        }
    }
    if (tree->root) tree->root->colour = black;
}

void treeClear(NKMOD_TREE* tree, NKMOD_TREEVISITOR visitor, uintptr_t context) {
    // Children first without recursion: descend to a leaf, cut it off its
    // parent, visit it, start again from the parent.
    NKMOD_TREENODE* node = tree->root;
    while (node) {
        if (node->left) {
            node = node->left;
            continue;
        }
        if (node->right) {
            node = node->right;
            continue;
        }
        // The parent is read before the visit, so the visitor may release the node. The tree's
        // count is left alone.
        NKMOD_TREENODE* parent = node->parent;
        if (parent) setChild(parent, node->side, nullptr);
        if (visitor) visitor(tree, node, context);
        node = parent;
    }
    tree->root = nullptr;
}

// ---------------------------------------------------------------------------
// String maps

uint32_t mapHash(const char16_t* key, uint32_t* length) {
    // The hash is defined over little-endian bytes whatever the host's order.
    uint8_t bytes[128];
    uint32_t crc = 0xFFFFFFFFu;
    size_t count = 0;
    size_t filled = 0;
    for (; key[count]; ++count) {
        bytes[filled++] = static_cast<uint8_t>(key[count]);
        bytes[filled++] = static_cast<uint8_t>(key[count] >> 8);
        // Two bytes per unit fill the 128-byte buffer exactly every 64 units.
        if (filled == sizeof bytes) {
            crc = crc32Update(crc, bytes, filled);
            filled = 0;
        }
    }
    crc = crc32Update(crc, bytes, filled);
    if (length) *length = static_cast<uint32_t>(count);
    return ~crc;
}

int32_t mapInit(NKMOD_STRMAP* map) {
    // Rounding to the node size keeps nodes at addresses that are multiples of it, while keys are
    // packed without padding.
    poolInit(&map->nodes, defaultBlockSize, sizeof(NKMOD_STRMAPNODE));
    poolInit(&map->keys, defaultBlockSize, 1);
    map->tree.root = nullptr;
    map->tree.count = 0;
    return NKRESULT_OK;
}

// The tree goes first because detaching reads nodes that may live in the pool. Nodes given to
// mapInsertNode are detached but not freed.
void mapFree(NKMOD_STRMAP* map) {
    treeClear(&map->tree, nullptr, 0);
    poolFreeAll(&map->nodes);
    poolFreeAll(&map->keys);
}

// Neither node nor key text is copied, so both must stay valid while linked. The value is left as
// the caller set it.
int32_t mapInsertNode(NKMOD_STRMAP* map, NKMOD_STRMAPNODE* node) {
    if (!node->key) return NKRESULT_BADARG;
    const MapKey key = makeKey(node->key);
    NKMOD_STRMAPNODE* chainHead;
    if (findKey(map, key, &chainHead)) return NKRESULT_BADARG;
    linkNode(map, node, key, chainHead);
    return NKRESULT_OK;
}

int32_t mapInsert(NKMOD_STRMAP* map, const char16_t* text, void* value) {
    if (!text) return NKRESULT_BADARG;
    const MapKey key = makeKey(text);
    NKMOD_STRMAPNODE* chainHead;
    if (findKey(map, key, &chainHead)) return NKRESULT_BADARG;
    const uint64_t keyBytes = (static_cast<uint64_t>(key.length) + 1) * sizeof(char16_t);
    if (keyBytes > UINT32_MAX) return NKRESULT_NOMEMORY;
    // If the key copy fails below, this node stays taken but unlinked until the pool is freed.
    auto* node = static_cast<NKMOD_STRMAPNODE*>(poolAllocZero(&map->nodes, sizeof(NKMOD_STRMAPNODE)));
    if (!node) return NKRESULT_NOMEMORY;
    auto* copy = static_cast<const char16_t*>(poolAllocCopy(&map->keys, text, static_cast<uint32_t>(keyBytes)));
    if (!copy) return NKRESULT_NOMEMORY;
    node->key = copy;
    node->value = value;
    linkNode(map, node, key, chainHead);
    return NKRESULT_OK;
}

NKMOD_STRMAPNODE* mapFindNode(const NKMOD_STRMAP* map, const char16_t* key) {
    if (!key) return nullptr;
    return findKey(map, makeKey(key), nullptr);
}

// A stored null looks like a missing key; mapFindNode tells them apart.
void* mapFind(const NKMOD_STRMAP* map, const char16_t* key) {
    NKMOD_STRMAPNODE* node = mapFindNode(map, key);
    return node ? node->value : nullptr;
}

}  // namespace nk
