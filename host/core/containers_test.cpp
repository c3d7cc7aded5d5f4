/*
 * Exercises the pools, list walk, red-black tree and string map through their public functions and
 * by reading the records they fill in. Fixed cases pin down block sizes, rotations, chain order
 * and error results. Two seeded random tests run the tree and the map beside a standard container
 * and compare the two as they go. The tree checks lean on checkTree, which verifies links,
 * colours, black heights and key order in a single pass. Hashes are compared with zlib's crc32 as
 * an independent reference.
 */
#include "containers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "text.h"

namespace {

// ---------------------------------------------------------------------------
// Pools

struct Pool {
    // The destructor frees the blocks even when a failed ASSERT leaves the test early.
    NKMOD_POOL pool;
    Pool(int32_t blockSize, int32_t alignment) { EXPECT_EQ(nk::poolInit(&pool, blockSize, alignment), 0); }
    ~Pool() { nk::poolFreeAll(&pool); }
};

TEST(Pool, InitDefaults) {
    NKMOD_POOL pool;
    // Filling the record with a non-zero pattern first makes a field that poolInit forgets to set
    // show up below.
    std::memset(&pool, 0xAB, sizeof pool);
    EXPECT_EQ(nk::poolInit(&pool, 0, 0), 0);
    EXPECT_EQ(pool.blockSize, 4000);
    EXPECT_EQ(pool.alignment, 1);
    EXPECT_EQ(pool.allocated, 0u);
    EXPECT_EQ(pool.blockCount, 0u);
    EXPECT_EQ(pool.error, 0);
    EXPECT_EQ(pool.first, nullptr);
    EXPECT_EQ(pool.last, nullptr);
    nk::poolInit(&pool, 100, 8);
    EXPECT_EQ(pool.blockSize, 100);
    EXPECT_EQ(pool.alignment, 8);
}

TEST(Pool, AlignmentRoundsEveryRequest) {
    Pool p(0, 8);
    auto* a = static_cast<uint8_t*>(nk::poolAlloc(&p.pool, 3));
    auto* b = static_cast<uint8_t*>(nk::poolAlloc(&p.pool, 5));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Requests of 3 and 5 bytes both round up to 8, so the second starts 8 bytes on and the total
    // is 16.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(p.pool.allocated, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
}

// The string map's node pool depends on this, since its alignment is the size of a node.
TEST(Pool, AlignmentNeedNotBeAPowerOfTwo) {
    Pool p(4000, 72);
    std::vector<uint8_t*> blocks;
    // The 3999-byte request rounds to 56 * 72 = 4032, more than the block size, so it opens a
    // block of 4000 + 4032 bytes. The last request is then served from that block's free part.
    for (uint32_t size : {1u, 72u, 73u, 200u, 3999u, 10u}) {
        auto* m = static_cast<uint8_t*>(nk::poolAlloc(&p.pool, size));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 72, 0u) << size;
        EXPECT_EQ(p.pool.allocated % 72, 0u) << size;
        // Writing the full requested size lets a memory checker notice a block that is too small.
        std::memset(m, 0x11, size);
    }
    EXPECT_EQ(p.pool.allocated, 72u + 72 + 144 + 216 + 4032 + 72);
}

TEST(Pool, LargeRequestGetsABlockOfItsOwn) {
    Pool p(4000, 0);
    // This small request leaves 3990 bytes in the first block, too few for the 5000 that follow.
    ASSERT_NE(nk::poolAlloc(&p.pool, 10), nullptr);
    void* big = nk::poolAlloc(&p.pool, 5000);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(p.pool.last, nullptr);
    EXPECT_EQ(p.pool.last->capacity, 9000);
    EXPECT_EQ(p.pool.last->used, 5000);
    EXPECT_EQ(p.pool.blockCount, 2u);
    EXPECT_EQ(p.pool.first->used, 10);
    std::memset(big, 0x22, 5000);
    // The rest of the big block serves the next requests.
    void* next = nk::poolAlloc(&p.pool, 4000);
    // The big block has 9000 - 5000 = 4000 bytes left, so this request fits exactly and no third
    // block appears.
    EXPECT_EQ(static_cast<uint8_t*>(next), static_cast<uint8_t*>(big) + 5000);
    EXPECT_EQ(p.pool.blockCount, 2u);
}

// Pools with different settings must hand out the same address, and neither may take a block or
// count any bytes for it.
TEST(Pool, ZeroBytesShareOneObject) {
    Pool p1(0, 0), p2(100, 16);
    void* a = nk::poolAlloc(&p1.pool, 0);
    void* b = nk::poolAlloc(&p2.pool, 0);
    void* c = nk::poolAllocZero(&p1.pool, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // With size 0 the source is not read and the shared object is not written.
    EXPECT_EQ(nk::poolAllocCopy(&p2.pool, "x", 0), a);
    EXPECT_EQ(p1.pool.allocated, 0u);
    EXPECT_EQ(p1.pool.blockCount, 0u);
    EXPECT_EQ(p2.pool.first, nullptr);
}

TEST(Pool, ReadFollowsTheUsedBytesOfEveryBlock) {
    Pool p(4000, 0);
    // These 3995 bytes leave a tail of 5 in the block. The next 10 do not fit, so they open a
    // second block and the tail never becomes part of the stream.
    auto* first = static_cast<uint8_t*>(nk::poolAlloc(&p.pool, 3995));
    for (int i = 0; i < 3995; ++i) first[i] = static_cast<uint8_t>(i);
    auto* second = static_cast<uint8_t*>(nk::poolAlloc(&p.pool, 10));
    for (int i = 0; i < 10; ++i) second[i] = static_cast<uint8_t>(200 + i);
    ASSERT_EQ(p.pool.blockCount, 2u);
    EXPECT_EQ(p.pool.allocated, 4005u);

    uint8_t out[15];
    // The first 5 bytes come from the end of the first block and the other 10 from the start of
    // the second.
    ASSERT_EQ(nk::poolRead(&p.pool, 3990, 15, out), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(3990 + i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[5 + i], 200 + i);

    // The range is checked before any copying, so the guard bytes must survive each refused read.
    uint8_t guard[4] = {1, 2, 3, 4};
    EXPECT_EQ(nk::poolRead(&p.pool, 3990, 16, guard), -2);
    EXPECT_EQ(nk::poolRead(&p.pool, 4005, 1, guard), -2);
    EXPECT_EQ(nk::poolRead(&p.pool, 0xFFFFFFFFu, 2, guard), -2);  // no wrap of offset + size
    // A read of 0 bytes succeeds before the range is looked at, even at the very end.
    EXPECT_EQ(nk::poolRead(&p.pool, 4005, 0, guard), 0);
    EXPECT_EQ(guard[0], 1);
    // Offset 4004 is byte 4004 - 3995 = 9 of the second block, which holds 200 + 9.
    ASSERT_EQ(nk::poolRead(&p.pool, 4004, 1, out), 0);
    EXPECT_EQ(out[0], 209);
}

TEST(Pool, ReadIncludesThePaddingOfRoundedRequests) {
    Pool p(0, 4);
    auto* a = static_cast<uint8_t*>(nk::poolAllocCopy(&p.pool, "ab", 2));
    auto* b = static_cast<uint8_t*>(nk::poolAllocCopy(&p.pool, "cdef", 4));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    uint8_t out[8];
    ASSERT_EQ(nk::poolRead(&p.pool, 0, 8, out), 0);
    // The explicit length is needed because the expected text contains zero bytes: the two that
    // pad "ab" to 4.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string("ab\0\0cdef", 8));
}

TEST(Pool, ZeroCopyAndStringHelpers) {
    Pool p(16, 0);
    // A request of 40 exceeds the block size of 16, so the memory comes from a block of 56 bytes.
    auto* zero = static_cast<uint8_t*>(nk::poolAllocZero(&p.pool, 40));
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(std::all_of(zero, zero + 40, [](uint8_t b) { return b == 0; }));
    const char source[] = "pool copy";
    auto* copy = static_cast<char*>(nk::poolAllocCopy(&p.pool, source, sizeof source));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, source);
    char16_t* text = nk::poolStrDup(&p.pool, u"key text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"key text");
    char16_t* empty = nk::poolStrDup(&p.pool, u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(nk::poolStrDup(&p.pool, nullptr), nullptr);
    // The 8-unit text takes 9 * 2 = 18 bytes with its terminator and the empty one takes 2. The
    // null text takes nothing.
    EXPECT_EQ(p.pool.allocated, 40u + sizeof source + 18 + 2);
}

// Each case trips one of the range checks in poolAlloc before memory is requested, so the pool
// must show no bytes and no blocks, just the error flag.
TEST(Pool, OversizedRequestsFailInsteadOfWrapping) {
    struct Case {
        int32_t blockSize;
        int32_t alignment;
        uint32_t size;
    } cases[] = {
        {0, 8, 0xFFFFFFFFu},                  // rounding to the alignment would wrap
        {0, 1, 0xFFFFFFFFu},                  // beyond a block's signed capacity
        {0, 1, 0x7FFFFFFFu},                  // block size + size beyond the capacity
        {0x7FFFFFFF, 0x7FFFFFFF, 1},          // header + capacity + alignment beyond 32 bits
        {0, 0x7FFFFFFF, 1},                   // rounded to the alignment, then no block holds it
    };
    for (const Case& c : cases) {
        Pool p(c.blockSize, c.alignment);
        EXPECT_EQ(nk::poolAlloc(&p.pool, c.size), nullptr) << c.size;
        EXPECT_EQ(p.pool.error, 1) << c.size;
        EXPECT_EQ(p.pool.allocated, 0u);
        EXPECT_EQ(p.pool.blockCount, 0u);
    }
    // The flag stays once set, while later allocations still work.
    Pool p(0, 0);
    EXPECT_EQ(nk::poolAllocZero(&p.pool, 0xFFFFFFFFu), nullptr);
    EXPECT_NE(nk::poolAlloc(&p.pool, 4), nullptr);
    EXPECT_EQ(p.pool.error, 1);
}

TEST(Pool, FreeAllClearsTheWholeRecord) {
    NKMOD_POOL pool;
    nk::poolInit(&pool, 100, 4);
    // Each 30-byte request rounds to 32 and a block of 100 holds three of them, so 50 requests
    // spread over 17 blocks.
    for (int i = 0; i < 50; ++i) ASSERT_NE(nk::poolAlloc(&pool, 30), nullptr);
    EXPECT_GT(pool.blockCount, 1u);
    nk::poolFreeAll(&pool);
    NKMOD_POOL zero;
    std::memset(&zero, 0, sizeof zero);
    // Comparing the raw bytes covers the whole record, padding included.
    EXPECT_EQ(std::memcmp(&pool, &zero, sizeof pool), 0);

    // A pool without blocks is left as it is.
    nk::poolInit(&pool, 100, 4);
    // Set by hand to show that the early return for a pool without blocks does not reset the flag.
    pool.error = 1;
    nk::poolFreeAll(&pool);
    EXPECT_EQ(pool.blockSize, 100);
    EXPECT_EQ(pool.alignment, 4);
    EXPECT_EQ(pool.error, 1);

    // A cleared record still allocates (with the defaults) instead of dividing by 0.
    std::memset(&pool, 0, sizeof pool);
    void* m = nk::poolAlloc(&pool, 10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pool.first->capacity, 4000);
    nk::poolFreeAll(&pool);
}

// ---------------------------------------------------------------------------
// Lists

TEST(List, NthWalksFromTheNearerEnd) {
    // Forward and backward chains lead to different nodes, which shows the
    // direction of each walk.
    NKMOD_LISTNODE n[4], decoyForward[4], decoyBackward[4];
    // Every link starts out pointing at a decoy, so a step in the wrong direction ends on an
    // address that none of the cases expects.
    for (int i = 0; i < 4; ++i) {
        n[i].next = &decoyForward[i];
        n[i].previous = &decoyBackward[i];
    }
    // The real chain, as seen from each end.
    n[0].next = &n[1];  // forward from the first node: n0, n1, ...
    n[3].previous = &n[2];  // back from the last node: n3, n2, ...
    n[2].previous = &decoyBackward[2];
    n[1].next = &decoyForward[1];
    // The initialiser gives the last node before the first.
    NKMOD_LIST list = {&n[3], &n[0], 4};
    struct Case {
        uint32_t index;
        NKMOD_LISTNODE* expected;
    } cases[] = {
        {0, &n[0]},
        {1, &n[1]},               // 1 < 4 / 2: forward one step
        {2, &n[2]},               // back one step from the last node
        {3, &n[3]},
        {4, nullptr},
        {0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(nk::listNth(&list, c.index), c.expected) << c.index;

    // The last node is still n[3] although the count is 3, so one step back from it gives n[2].
    NKMOD_LIST odd = {&n[3], &n[0], 3};  // 3 / 2 = 1: index 1 walks back 1 step
    EXPECT_EQ(nk::listNth(&odd, 1), &n[2]);
    // The count is tested before either end pointer is used, so null ends are fine here.
    NKMOD_LIST empty = {nullptr, nullptr, 0};
    EXPECT_EQ(nk::listNth(&empty, 0), nullptr);
}

// ---------------------------------------------------------------------------
// Red-black trees

struct Record {
    // The tree links this embedded node, and the number after it shows whether a record's own data
    // stays put.
    NKMOD_TREENODE node;
    uint32_t id;
};

// Checks every red-black and link invariant; returns the black height.
int checkSubtree(const NKMOD_TREENODE* node, const NKMOD_TREENODE* parent, uint8_t side,
                 std::vector<uint32_t>& keys) {
    // Counting an empty subtree as one black level gives leaves and missing children a common base
    // for the height comparison.
    if (!node) return 1;
    EXPECT_EQ(node->parent, parent);
    EXPECT_EQ(node->side, side);
    EXPECT_LE(node->colour, 1);
    if (node->colour == 0) {
        EXPECT_FALSE(node->left && node->left->colour == 0) << "red-red at " << node->key;
        EXPECT_FALSE(node->right && node->right->colour == 0) << "red-red at " << node->key;
    }
    // Left subtree, own key, right subtree: the keys are collected in ascending order if the tree
    // is ordered correctly.
    const int left = checkSubtree(node->left, node, 0, keys);
    keys.push_back(node->key);
    const int right = checkSubtree(node->right, node, 1, keys);
    // An unequal height is reported but does not stop the walk, so one run can show several broken
    // places.
    EXPECT_EQ(left, right) << "black heights differ at " << node->key;
    return left + (node->colour == 1 ? 1 : 0);
}

// Sorted without equal neighbours means strictly ascending. Comparing the number of keys with the
// count catches nodes that were lost or counted twice.
std::vector<uint32_t> checkTree(const NKMOD_TREE& tree) {
    std::vector<uint32_t> keys;
    if (tree.root) {
        EXPECT_EQ(tree.root->colour, 1) << "red root";
        EXPECT_EQ(tree.root->parent, nullptr);
    }
    checkSubtree(tree.root, nullptr, 0, keys);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end()) << "duplicate key";
    EXPECT_EQ(keys.size(), tree.count);
    return keys;
}

// Key 3 lands under red 2 with no uncle and on the same side as its parent. One rotation lifts 2
// over 1, and the exchanged colours leave 2 black with two red children.
TEST(Tree, InsertingOneTwoThreeBalances) {
    Record r[3] = {};
    NKMOD_TREE tree = {nullptr, 0};
    for (int i = 0; i < 3; ++i) {
        r[i].node.owner = 100 + i;
        EXPECT_EQ(nk::treeInsert(&tree, &r[i].node, i + 1), nullptr);
    }
    EXPECT_EQ(tree.root, &r[1].node);
    EXPECT_EQ(r[1].node.colour, 1);
    EXPECT_EQ(r[1].node.left, &r[0].node);
    EXPECT_EQ(r[1].node.right, &r[2].node);
    EXPECT_EQ(r[0].node.colour, 0);
    EXPECT_EQ(r[2].node.colour, 0);
    EXPECT_EQ(r[2].node.side, 1);
    EXPECT_EQ(tree.count, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].node.owner, 100u + i);  // never touched
    checkTree(tree);
}

// Key 20 becomes the left child of 30, which is itself the right child of 10. It is lifted over 30
// and then over 10, ending as the root.
TEST(Tree, ZigZagInsertRotatesTwice) {
    Record r[3] = {};
    NKMOD_TREE tree = {nullptr, 0};
    nk::treeInsert(&tree, &r[0].node, 10);
    nk::treeInsert(&tree, &r[1].node, 30);
    nk::treeInsert(&tree, &r[2].node, 20);
    EXPECT_EQ(tree.root, &r[2].node);
    EXPECT_EQ(r[2].node.left, &r[0].node);
    EXPECT_EQ(r[2].node.right, &r[1].node);
    checkTree(tree);
}

// The largest key also shows that comparisons are unsigned. The refused node must leave the count
// and the root unchanged.
TEST(Tree, DuplicateKeyReturnsTheHolder) {
    Record a = {}, b = {};
    NKMOD_TREE tree = {nullptr, 0};
    ASSERT_EQ(nk::treeInsert(&tree, &a.node, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(nk::treeInsert(&tree, &b.node, 0xFFFFFFFFu), &a.node);
    EXPECT_EQ(nk::treeInsertKey(&tree, &b.node, 0xFFFFFFFFu), &a.node);
    EXPECT_EQ(tree.count, 1u);
    EXPECT_EQ(tree.root, &a.node);
    EXPECT_EQ(nk::treeFind(&tree, 0xFFFFFFFFu), &a.node);
    EXPECT_EQ(nk::treeFind(&tree, 0), nullptr);
}

// The root has two children, so its successor 3 takes its place. Key, id and owner must still be
// found in the same records, which proves that links moved and contents did not.
TEST(Tree, RemovingTheRootRelinksWithoutCopying) {
    Record r[3] = {};
    NKMOD_TREE tree = {nullptr, 0};
    for (int i = 0; i < 3; ++i) {
        r[i].id = 7 + i;
        r[i].node.owner = reinterpret_cast<uintptr_t>(&r[i]);
        nk::treeInsert(&tree, &r[i].node, i + 1);
    }
    nk::treeRemove(&tree, &r[1].node);
    EXPECT_EQ(tree.count, 2u);
    EXPECT_EQ(checkTree(tree), (std::vector<uint32_t>{1, 3}));
    for (int i : {0, 2}) {
        EXPECT_EQ(nk::treeFind(&tree, i + 1), &r[i].node);
        EXPECT_EQ(r[i].node.key, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(r[i].id, 7u + i);
        EXPECT_EQ(r[i].node.owner, reinterpret_cast<uintptr_t>(&r[i]));
    }
    EXPECT_EQ(nk::treeFind(&tree, 2), nullptr);
}

TEST(Tree, RotateLiftsANodeAndExchangesColours) {
    Record r[5] = {};
    NKMOD_TREE tree = {nullptr, 0};
    const uint32_t keys[] = {20, 10, 30, 5, 15};
    // Inserting 5 finds its parent 10 and uncle 30 both red. They turn black, and 20 turns red and
    // then black again as the root. After that 15 hangs under black 10 without a repair.
    for (int i = 0; i < 5; ++i) nk::treeInsert(&tree, &r[i].node, keys[i]);
    // 20 (black) with 10 (black: recoloured by the uncle case) and 30.
    NKMOD_TREENODE* n10 = &r[1].node;
    NKMOD_TREENODE* n20 = &r[0].node;
    const uint8_t colour10 = n10->colour, colour20 = n20->colour;
    // A rotation alone can upset the black heights, so the links are checked one by one below
    // instead of through checkTree.
    nk::treeRotate(&tree, n10);
    EXPECT_EQ(tree.root, n10);
    EXPECT_EQ(n10->parent, nullptr);
    EXPECT_EQ(n10->side, 0);
    EXPECT_EQ(n10->right, n20);
    EXPECT_EQ(n20->parent, n10);
    EXPECT_EQ(n20->side, 1);
    EXPECT_EQ(n20->left, &r[4].node);  // 15, the inner child, moved over
    EXPECT_EQ(r[4].node.parent, n20);
    EXPECT_EQ(r[4].node.side, 0);
    EXPECT_EQ(n10->left, &r[3].node);
    EXPECT_EQ(n10->colour, colour20);
    EXPECT_EQ(n20->colour, colour10);
}

// The fixed seed makes a failure repeatable. Keys are multiples of 1431655, the largest being 2999
// * 1431655 = 4293533345, which still fits in 32 bits, so the 3000 possible keys stay distinct.
TEST(Tree, RandomOperationsKeepEveryInvariant) {
    constexpr int records = 1500;
    std::vector<Record> pool(records);
    std::vector<bool> inTree(records, false);
    std::map<uint32_t, Record*> model;
    NKMOD_TREE tree = {nullptr, 0};
    std::mt19937 random(1234);
    for (int i = 0; i < records; ++i) {
        pool[i].id = static_cast<uint32_t>(i);
        pool[i].node.owner = 0xC0DE0000u + i;
    }
    for (int step = 0; step < 12000; ++step) {
        const int index = static_cast<int>(random() % records);
        Record& record = pool[index];
        // Keys spread over the whole unsigned range (above 2^31 too).
        const uint32_t key = static_cast<uint32_t>(random() % 3000) * 1431655u;
        // An absent record is inserted with a chance of 3 in 4 during the first half and 1 in 4
        // later, so the tree grows and then shrinks. A record already present is removed whatever
        // this says.
        const bool grow = step < 6000 ? random() % 4 != 0 : random() % 4 == 0;
        if (!inTree[index] && grow) {
            NKMOD_TREENODE* holder = nk::treeInsert(&tree, &record.node, key);
            auto found = model.find(key);
            // With only 3000 keys duplicates do occur. The tree must name the current holder, and
            // the refused record stays marked as absent.
            if (found != model.end()) {
                ASSERT_EQ(holder, &found->second->node);
            } else {
                ASSERT_EQ(holder, nullptr);
                model[key] = &record;
                inTree[index] = true;
            }
        } else if (inTree[index]) {
            // A removal goes by the key the record was inserted with; the one drawn in this step
            // plays no part.
            const uint32_t old = record.node.key;
            nk::treeRemove(&tree, &record.node);
            model.erase(old);
            inTree[index] = false;
        }
        ASSERT_EQ(tree.count, model.size());
        const std::vector<uint32_t> keys = checkTree(tree);
        // The checks in checkTree do not end the test by themselves, so this stops at the first
        // step that broke something.
        if (HasFailure()) FAIL() << "at step " << step;
        ASSERT_EQ(keys.size(), model.size());
        // Looking up every key walks the whole model, so it is done only on every 97th step.
        if (step % 97 == 0) {
            for (const auto& [k, r] : model) {
                ASSERT_EQ(nk::treeFind(&tree, k), &r->node);
                ASSERT_EQ(r->node.key, k);
                ASSERT_EQ(r->node.owner, 0xC0DE0000u + r->id);
            }
        }
    }
    // Empty it completely, removing the root each time.
    while (tree.root) {
        // Taking the root keeps exercising the case with two children, where the successor is
        // swapped in. Its key can still be read after the removal.
        NKMOD_TREENODE* root = tree.root;
        nk::treeRemove(&tree, root);
        model.erase(root->key);
        checkTree(tree);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(tree.count, 0u);
    EXPECT_TRUE(model.empty());
}

// Child links are copied here before clearing, because treeClear cuts them as it goes.
struct ClearLog {
    std::vector<NKMOD_TREENODE*> visited;
    std::map<NKMOD_TREENODE*, std::pair<NKMOD_TREENODE*, NKMOD_TREENODE*>> children;
    NKMOD_TREE* tree;
    bool linksClearedAtVisit = true;
};

// The context carries the log's address as an integer. A node visited with a child still attached
// would break the promise that children go first.
void recordVisit(NKMOD_TREE* tree, NKMOD_TREENODE* node, uintptr_t context) {
    auto* log = reinterpret_cast<ClearLog*>(context);
    EXPECT_EQ(tree, log->tree);
    if (node->left || node->right) log->linksClearedAtVisit = false;
    log->visited.push_back(node);
}

TEST(Tree, ClearVisitsChildrenFirst) {
    std::vector<Record> r(100);
    NKMOD_TREE tree = {nullptr, 0};
    // Since 101 is prime, the 100 keys are all different, and they arrive in a mixed order.
    for (uint32_t i = 0; i < 100; ++i) nk::treeInsert(&tree, &r[i].node, (i * 37) % 101);
    ClearLog log;
    log.tree = &tree;
    for (auto& rec : r) log.children[&rec.node] = {rec.node.left, rec.node.right};
    nk::treeClear(&tree, recordVisit, reinterpret_cast<uintptr_t>(&log));
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 100u);  // left as it was
    ASSERT_EQ(log.visited.size(), 100u);
    EXPECT_TRUE(log.linksClearedAtVisit);
    // Maps each node to its position in the visiting order, so a child must have a smaller number
    // than its parent.
    std::map<NKMOD_TREENODE*, size_t> order;
    for (size_t i = 0; i < log.visited.size(); ++i) order[log.visited[i]] = i;
    // A node visited twice would leave fewer than 100 entries here.
    EXPECT_EQ(order.size(), 100u);
    for (auto& [node, kids] : log.children) {
        if (kids.first) {
            EXPECT_LT(order[kids.first], order[node]);
        }
        if (kids.second) {
            EXPECT_LT(order[kids.second], order[node]);
        }
    }

    // Without a visitor it only detaches.
    NKMOD_TREE other = {nullptr, 0};
    // The records can be reused because treeInsert resets a node's links before it searches.
    for (uint32_t i = 0; i < 10; ++i) nk::treeInsert(&other, &r[i].node, i);
    nk::treeClear(&other, nullptr, 0);
    EXPECT_EQ(other.root, nullptr);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(r[i].node.left, nullptr);
        EXPECT_EQ(r[i].node.right, nullptr);
    }
}

// ---------------------------------------------------------------------------
// String maps

struct Map {
    // Pairs mapInit with mapFree, so each test releases its pools on the way out.
    NKMOD_STRMAP map;
    Map() { EXPECT_EQ(nk::mapInit(&map), 0); }
    ~Map() { nk::mapFree(&map); }
};

// Turns a number into a pointer-sized token that the map stores and the tests compare but never
// dereference.
void* valueOf(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(StringMap, InitSetsUpBothPools) {
    Map m;
    EXPECT_EQ(m.map.nodes.blockSize, 4000);
    // The alignment is the size of NKMOD_STRMAPNODE, so this also pins the layout of the record at
    // 72 bytes.
    EXPECT_EQ(m.map.nodes.alignment, 72);
    EXPECT_EQ(m.map.keys.blockSize, 4000);
    EXPECT_EQ(m.map.keys.alignment, 1);
    EXPECT_EQ(m.map.tree.root, nullptr);
    EXPECT_EQ(m.map.tree.count, 0u);
}

TEST(StringMap, HashIsTheCrc32OfLittleEndianUnits) {
    const char16_t key[] = u"Ab\x3042";
    // Each unit gives its low byte first, so 0x3042 becomes 0x42, 0x30.
    const unsigned char bytes[] = {'A', 0, 'b', 0, 0x42, 0x30};
    uint32_t length = 0;
    EXPECT_EQ(nk::mapHash(key, &length), static_cast<uint32_t>(::crc32(0, bytes, sizeof bytes)));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(nk::mapHash(u"", &length), 0u);
    EXPECT_EQ(length, 0u);
    // Longer than one internal chunk.
    std::u16string longKey(300, u'z');
    // The 300 units make 600 bytes: four full buffers of 128 and a rest of 88, which checks that
    // the running value carries over between chunks.
    std::vector<unsigned char> longBytes;
    for (char16_t c : longKey) {
        longBytes.push_back(static_cast<unsigned char>(c));
        longBytes.push_back(0);
    }
    EXPECT_EQ(nk::mapHash(longKey.c_str(), nullptr),
              static_cast<uint32_t>(::crc32(0, longBytes.data(), static_cast<uInt>(longBytes.size()))));
}

TEST(StringMap, InsertFindAndCase) {
    Map m;
    EXPECT_EQ(nk::mapInsert(&m.map, u"Clock", valueOf(1)), 0);
    EXPECT_EQ(nk::mapInsert(&m.map, u"clock", valueOf(2)), 0);
    EXPECT_EQ(nk::mapInsert(&m.map, u"", valueOf(3)), 0);
    EXPECT_EQ(nk::mapInsert(&m.map, u"none", nullptr), 0);
    // A refused duplicate must not replace the stored value, as the lookup on the next line
    // confirms.
    EXPECT_EQ(nk::mapInsert(&m.map, u"Clock", valueOf(9)), -2);
    EXPECT_EQ(nk::mapFind(&m.map, u"Clock"), valueOf(1));
    EXPECT_EQ(nk::mapFind(&m.map, u"clock"), valueOf(2));
    EXPECT_EQ(nk::mapFind(&m.map, u"CLOCK"), nullptr);
    EXPECT_EQ(nk::mapFind(&m.map, u""), valueOf(3));
    EXPECT_EQ(nk::mapFind(&m.map, u"Cloc"), nullptr);
    EXPECT_EQ(nk::mapFind(&m.map, u"none"), nullptr);  // a stored null reads as missing
    // Only the node lookup can tell a key stored with null from one that is absent.
    ASSERT_NE(nk::mapFindNode(&m.map, u"none"), nullptr);
    EXPECT_EQ(nk::mapFindNode(&m.map, u"missing"), nullptr);

    // The key is the map's own copy.
    char16_t key[] = u"temporary";
    ASSERT_EQ(nk::mapInsert(&m.map, key, valueOf(5)), 0);
    // Changing the caller's buffer after the insert must not affect the entry.
    key[0] = u'T';
    EXPECT_EQ(nk::mapFind(&m.map, u"temporary"), valueOf(5));
    NKMOD_STRMAPNODE* node = nk::mapFindNode(&m.map, u"temporary");
    EXPECT_NE(node->key, key);
    // The length leaves out the terminator, and the hash is kept as the key of the embedded tree
    // node.
    EXPECT_EQ(node->length, 9u);
    EXPECT_EQ(node->node.key, nk::mapHash(u"temporary", nullptr));
}

// Three 8-unit keys whose UTF-16LE bytes share one CRC-32 (0x0784AB23).
const char16_t* const collidingKeys[] = {u"lfkc0xsv", u"w40wetup", u"(,2d3e2>"};

TEST(StringMap, CollidingHashesChain) {
    // The tests below depend on real collisions, so equality of the hashes is asserted before they
    // are used.
    const uint32_t hash = nk::mapHash(collidingKeys[0], nullptr);
    for (const char16_t* key : collidingKeys) ASSERT_EQ(nk::mapHash(key, nullptr), hash);
    EXPECT_EQ(hash, 0x0784AB23u);

    Map m;
    ASSERT_EQ(nk::mapInsert(&m.map, u"unrelated", valueOf(99)), 0);
    // The first key enters the tree, the second joins behind it, and the third goes between them,
    // giving the order 0, 2, 1.
    for (uintptr_t i = 0; i < 3; ++i) ASSERT_EQ(nk::mapInsert(&m.map, collidingKeys[i], valueOf(10 + i)), 0);
    for (uintptr_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nk::mapFind(&m.map, collidingKeys[i]), valueOf(10 + i));
        // A duplicate must be recognised wherever it sits in the chain, not just at its head.
        EXPECT_EQ(nk::mapInsert(&m.map, collidingKeys[i], valueOf(50)), -2);
    }
    EXPECT_EQ(m.map.tree.count, 2u);  // the tree holds only the first node of a chain
    // Later nodes join right behind the chain's first node.
    NKMOD_STRMAPNODE* head = nk::mapFindNode(&m.map, collidingKeys[0]);
    EXPECT_EQ(nk::treeFind(&m.map.tree, hash), &head->node);
    ASSERT_NE(head->chain, nullptr);
    EXPECT_EQ(head->chain, nk::mapFindNode(&m.map, collidingKeys[2]));
    EXPECT_EQ(head->chain->chain, nk::mapFindNode(&m.map, collidingKeys[1]));
    EXPECT_EQ(head->chain->chain->chain, nullptr);
    EXPECT_EQ(nk::mapFind(&m.map, u"unrelated"), valueOf(99));
}

// The caller supplies nodes and key text, and the map adds only links, hash and length. Two keys
// collide and the fourth repeats the first, so both chaining and refusal are covered.
TEST(StringMap, CallerOwnedNodes) {
    Map m;
    NKMOD_STRMAPNODE nodes[4] = {};
    const char16_t* keys[] = {collidingKeys[0], collidingKeys[1], u"third", collidingKeys[0]};
    for (int i = 0; i < 4; ++i) {
        nodes[i].key = keys[i];
        nodes[i].value = &nodes[i];
        nodes[i].length = 12345;  // set by the insert
    }
    EXPECT_EQ(nk::mapInsertNode(&m.map, &nodes[0]), 0);
    EXPECT_EQ(nk::mapInsertNode(&m.map, &nodes[1]), 0);
    EXPECT_EQ(nk::mapInsertNode(&m.map, &nodes[2]), 0);
    EXPECT_EQ(nk::mapInsertNode(&m.map, &nodes[3]), -2);
    // The arbitrary length set above has been replaced by the real one.
    EXPECT_EQ(nodes[0].length, 8u);
    EXPECT_EQ(nodes[2].length, 5u);
    EXPECT_EQ(nk::mapFindNode(&m.map, u"third"), &nodes[2]);
    EXPECT_EQ(nk::mapFind(&m.map, collidingKeys[1]), &nodes[1]);
    EXPECT_EQ(m.map.nodes.blockCount, 0u);  // nothing came from the pools
    EXPECT_EQ(m.map.keys.blockCount, 0u);
}

TEST(StringMap, AllocationFailuresGiveMinusFour) {
    {
        Map m;
        // Set after mapInit because the map offers no parameter for it. A 72-byte node rounds up
        // to 0x7FFFFFFF, and adding the block size exceeds the largest capacity.
        m.map.nodes.alignment = 0x7FFFFFFF;  // no block can hold a node
        EXPECT_EQ(nk::mapInsert(&m.map, u"key", valueOf(1)), -4);
        EXPECT_EQ(m.map.nodes.error, 1);
        EXPECT_EQ(m.map.tree.count, 0u);
        EXPECT_EQ(nk::mapFind(&m.map, u"key"), nullptr);
    }
    {
        Map m;
        // The nodes pool is untouched this time, so the insert gets past its first allocation
        // before it fails.
        m.map.keys.alignment = 0x7FFFFFFF;  // the node is taken, the key copy fails
        EXPECT_EQ(nk::mapInsert(&m.map, u"key", valueOf(1)), -4);
        EXPECT_EQ(m.map.keys.error, 1);
        EXPECT_EQ(m.map.nodes.allocated, 72u);  // left taken and unlinked
        EXPECT_EQ(m.map.tree.count, 0u);
        EXPECT_EQ(nk::mapFindNode(&m.map, u"key"), nullptr);
    }
}

TEST(StringMap, FreeDetachesAndClears) {
    NKMOD_STRMAP map;
    nk::mapInit(&map);
    // The remainder and the quotient by 26 form a different letter pair for every i, so no insert
    // is refused.
    for (int i = 0; i < 200; ++i) {
        const std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                   std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        ASSERT_EQ(nk::mapInsert(&map, key.c_str(), valueOf(i + 1)), 0);
    }
    // A block of 4000 bytes holds 55 nodes of 72 bytes, so 200 nodes need four.
    EXPECT_GT(map.nodes.blockCount, 1u);
    nk::mapFree(&map);
    EXPECT_EQ(map.tree.root, nullptr);
    EXPECT_EQ(map.tree.count, 200u);  // left as it was
    NKMOD_POOL zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&map.nodes, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&map.keys, &zero, sizeof zero), 0);
    // Initialising again brings back the node alignment and resets the count, both of which
    // mapFree leaves unsuitable for a fresh map.
    nk::mapInit(&map);
    EXPECT_EQ(nk::mapFind(&map, u"kAa"), nullptr);
    ASSERT_EQ(nk::mapInsert(&map, u"kAa", valueOf(7)), 0);
    EXPECT_EQ(nk::mapFind(&map, u"kAa"), valueOf(7));
    nk::mapFree(&map);
}

// Keys have 0 to 3 letters out of six, which allows 1 + 6 + 36 + 216 = 259 different ones. In 5000
// steps duplicates and hits are therefore frequent.
TEST(StringMap, AgreesWithAModel) {
    Map m;
    std::unordered_map<std::u16string, uintptr_t> model;
    std::mt19937 random(99);
    for (int i = 0; i < 5000; ++i) {
        std::u16string key;
        const int length = static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k) key += static_cast<char16_t>(u'a' + random() % 6);
        if (random() % 3) {
            // Adding 1 keeps the stored value from being null, so a null result in this test can
            // only mean a missing key.
            const uintptr_t value = static_cast<uintptr_t>(i) + 1;
            const int32_t result = nk::mapInsert(&m.map, key.c_str(), valueOf(value));
            if (model.count(key)) {
                // The model keeps its first value when the map refuses a key, since a refused
                // insert must not overwrite.
                ASSERT_EQ(result, -2);
            } else {
                ASSERT_EQ(result, 0);
                model[key] = value;
            }
        } else {
            auto found = model.find(key);
            ASSERT_EQ(nk::mapFind(&m.map, key.c_str()), found == model.end() ? nullptr : valueOf(found->second));
        }
    }
    // Counts nodes by following the chain behind every hash in the tree, because the tree's own
    // count covers only the first node of each chain.
    size_t nodes = 0;
    for (uint32_t hash : checkTree(m.map.tree)) {
        for (auto* node = reinterpret_cast<NKMOD_STRMAPNODE*>(nk::treeFind(&m.map.tree, hash)); node;
             node = node->chain) {
            ++nodes;
        }
    }
    EXPECT_EQ(nodes, model.size());
    for (const auto& [key, value] : model) EXPECT_EQ(nk::mapFind(&m.map, key.c_str()), valueOf(value));
}

}  // namespace
