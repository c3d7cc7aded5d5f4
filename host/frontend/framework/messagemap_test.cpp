/*
 * Checks that handlers run newest first with the oldest one's result returned, that a failed
 * allocation keeps earlier entries, and that the trees stay valid red-black trees. Several tests
 * register Recorder objects through Maps, run a key and compare the shared log with the expected
 * call order. The random test instead registers bare tags and compares the tree with a std::map
 * model, using checkTree to walk links, colours and chains.
 */
#include "messagemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace nk {
namespace {

// A window's trees and arena, as a framework window holds them.
struct Maps {
    MessageTree trees[MM_KINDS];
    CMemAlloc arena{4096, 1};

    int add(void* object, const std::vector<MESSAGEMAP>& table) {
        return registerMessageEntries(trees, arena, object, table.data(), static_cast<uint32_t>(table.size()));
    }
    bool run(uint32_t kind, uint32_t key, LResult* result, WParam w = 0, LParam l = 0) {
        return dispatchMessageTree(trees[kind], key, w, l, result);
    }
};

// Handler objects log their calls; each returns its own value.
struct Recorder {
    std::string name;
    LResult value;
    std::vector<std::string>* log;
    WParam lastW = 0;
    LParam lastL = 0;
};

LResult record(void* object, WParam w, LParam l) {
    auto* r = static_cast<Recorder*>(object);
    r->log->push_back(r->name);
    r->lastW = w;
    r->lastL = l;
    return r->value;
}

TEST(MessageMap, DerivedRunsFirstAndTheBasesResultIsReturned) {
    struct Case {
        uint32_t kind;
        uint32_t id;
    };
    const Case cases[] = {
        {MM_MESSAGE, 0x0111},                       // WM_COMMAND as a message
        {MM_NOTIFY, notifyKey(0u - 551u, 0x1000)},  // TCN_SELCHANGE from 0x1000
        {MM_COMMAND, 2},                            // IDCANCEL
        {MM_SYSCOMMAND, 0xF060},                    // SC_CLOSE
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        Recorder base{"base", 10, &log};
        Recorder middle{"middle", 20, &log};
        Recorder derived{"derived", 30, &log};
        Maps maps;
        // Constructors register from the root class down.
        ASSERT_EQ(maps.add(&base, {{c.kind, c.id, record}, {c.kind, c.id + 1, record}}), 0);
        // Each later add takes over the tree node and pushes the earlier object behind it, so the
        // chain ends as derived, middle, base and the result is the base's 10.
        ASSERT_EQ(maps.add(&middle, {{c.kind, c.id, record}}), 0);
        ASSERT_EQ(maps.add(&derived, {{c.kind, c.id, record}}), 0);
        LResult result = -1;
        ASSERT_TRUE(maps.run(c.kind, c.id, &result, 7, -9));
        EXPECT_EQ(result, 10) << c.kind;
        EXPECT_EQ(log, (std::vector<std::string>{"derived", "middle", "base"})) << c.kind;
        EXPECT_EQ(base.lastW, 7u);
        EXPECT_EQ(base.lastL, -9);
        EXPECT_EQ(maps.trees[c.kind].count, 2u);  // one tree node per key
        // The other kinds know nothing of this key.
        for (uint32_t other = 0; other < MM_KINDS; ++other) {
            if (other != c.kind) {
                EXPECT_FALSE(maps.run(other, c.id, &result)) << other;
            }
        }
        log.clear();
        ASSERT_TRUE(maps.run(c.kind, c.id + 1, &result));
        EXPECT_EQ(result, 10);
        EXPECT_EQ(log, std::vector<std::string>{"base"});
    }
}

TEST(MessageMap, UnknownKeyIsNotHandled) {
    Maps maps;
    std::vector<std::string> log;
    Recorder r{"r", 1, &log};
    ASSERT_EQ(maps.add(&r, {{MM_MESSAGE, 5, record}}), 0);
    // 99 is a marker: dispatch must not write the result when it finds no handler, whether the key
    // is missing or registered under another kind.
    LResult result = 99;
    EXPECT_FALSE(maps.run(MM_MESSAGE, 6, &result));
    EXPECT_FALSE(maps.run(MM_COMMAND, 5, &result));
    EXPECT_EQ(result, 99);
    EXPECT_TRUE(log.empty());
}

// Registration does not look for duplicates, so the same object and handler get a second chain
// entry. After two passes 0x82 has a chain of two, while the tree still has two nodes, one for
// each key.
TEST(MessageMap, SameTableTwiceRunsEveryHandlerTwice) {
    Maps maps;
    std::vector<std::string> log;
    Recorder a{"a", 1, &log};
    const std::vector<MESSAGEMAP> table = {{MM_MESSAGE, 0x2, record}, {MM_MESSAGE, 0x82, record}};
    ASSERT_EQ(maps.add(&a, table), 0);
    ASSERT_EQ(maps.add(&a, table), 0);
    LResult result;
    ASSERT_TRUE(maps.run(MM_MESSAGE, 0x82, &result));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(maps.trees[MM_MESSAGE].count, 2u);
}

// The result 1 comes from the entry registered first, which runs last. The 0 in the middle neither
// stops the chain nor replaces that result.
TEST(MessageMap, EveryHandlerRunsWhateverTheOthersReturn) {
    Maps maps;
    std::vector<std::string> log;
    Recorder zero{"zero", 0, &log};
    Recorder one{"one", 1, &log};
    ASSERT_EQ(maps.add(&one, {{MM_MESSAGE, 1, record}}), 0);
    ASSERT_EQ(maps.add(&zero, {{MM_MESSAGE, 1, record}}), 0);
    ASSERT_EQ(maps.add(&one, {{MM_MESSAGE, 1, record}}), 0);
    LResult result = -1;
    ASSERT_TRUE(maps.run(MM_MESSAGE, 1, &result));
    EXPECT_EQ(log, (std::vector<std::string>{"one", "zero", "one"}));
    EXPECT_EQ(result, 1);
}

// 0u - 551u is 0xFFFFFDD9; shifted left by 16 in 32 bits it becomes 0xFDD90000, and the control id
// fills the low half. In the same way 0x00012345 and 0x7FFF2345 both shift to 0x23450000, and both
// ids reduce to 0x1000.
TEST(MessageMap, Keys) {
    // TCN_SELCHANGE from control 0x1000, as message tables write it.
    EXPECT_EQ(notifyKey(0u - 551u, 0x1000), 0xFDD91000u);
    // Codes and ids that agree in their low 16 bits share one key.
    EXPECT_EQ(notifyKey(0x00012345, 0x21000), notifyKey(0x7FFF2345, 0x1000));
    EXPECT_NE(notifyKey(0x2345, 0x1000), notifyKey(0x2346, 0x1000));
    EXPECT_EQ(commandKey(0x00010005), 5u);  // notification code in the high word
    EXPECT_EQ(commandKey(0xFFFFFFFFFFFF1234ull), 0x1234u);
    EXPECT_EQ(sysCommandKey(0xF012), 0xF010u);  // SC_MOVE with its hit-test bits
    EXPECT_EQ(sysCommandKey(0xF060), 0xF060u);
}

TEST(MessageMap, EntriesOfUnknownKindsAreSkipped) {
    Maps maps;
    std::vector<std::string> log;
    Recorder a{"a", 3, &log};
    // Kind 7 is past MM_KINDS. The call still reports success, and the valid entry after it is
    // registered.
    ASSERT_EQ(maps.add(&a, {{7, 1, record}, {MM_COMMAND, 1, record}}), 0);
    LResult result;
    ASSERT_TRUE(maps.run(MM_COMMAND, 1, &result));
    EXPECT_EQ(log.size(), 1u);
}

int heapCalls = 0;
// The first two blocks come from malloc and the third request fails. The count is a global because
// a plain function has no object to keep it in, so the test resets it before use.
void* failThirdBlock(size_t bytes) { return ++heapCalls == 3 ? nullptr : std::malloc(bytes); }

TEST(MessageMap, RunningOutOfNodesKeepsEarlierEntries) {
    heapCalls = 0;
    MessageTree trees[MM_KINDS];
    CMemAlloc arena(sizeof(MESSAGENODE), 1);  // one node per block
    arena.setBlockAllocator(failThirdBlock, std::free);
    std::vector<std::string> log;
    Recorder a{"a", 4, &log};
    const MESSAGEMAP table[] = {{MM_MESSAGE, 1, record}, {MM_MESSAGE, 2, record}, {MM_MESSAGE, 3, record}};
    // With one node to a block, the third entry is the one that fails. Keys 1 and 2 are linked in
    // before it and must still dispatch.
    EXPECT_EQ(registerMessageEntries(trees, arena, &a, table, 3), -1);
    EXPECT_EQ(arena.outOfMemory, 1);
    LResult result;
    EXPECT_TRUE(dispatchMessageTree(trees[MM_MESSAGE], 1, 0, 0, &result));
    EXPECT_TRUE(dispatchMessageTree(trees[MM_MESSAGE], 2, 0, 0, &result));
    EXPECT_FALSE(dispatchMessageTree(trees[MM_MESSAGE], 3, 0, 0, &result));
}

// The last handler of a chain may free the nodes (a window deleting itself
// from its final-message handler).
struct SelfFreeing {
    Maps* maps;
    bool freed = false;
};
LResult freeMaps(void* object, WParam, LParam) {
    auto* s = static_cast<SelfFreeing*>(object);
    s->maps->arena.freeAll();
    s->freed = true;
    return 5;
}
LResult returnOne(void*, WParam, LParam) { return 1; }

TEST(MessageMap, LastHandlerMayReleaseTheNodes) {
    Maps maps;
    SelfFreeing s{&maps};
    ASSERT_EQ(maps.add(&s, {{MM_MESSAGE, 0x82, freeMaps}}), 0);
    // Registered second, so it runs first and freeMaps is last in the chain. Dispatch reads the
    // null next link before that call and must not touch a node after it returns.
    ASSERT_EQ(maps.add(&s, {{MM_MESSAGE, 0x82, returnOne}}), 0);
    LResult result = 0;
    ASSERT_TRUE(maps.run(MM_MESSAGE, 0x82, &result));  // ASan catches a use after free
    EXPECT_TRUE(s.freed);
    EXPECT_EQ(result, 5);
}

// Red-black invariants -----------------------------------------------------

struct TreeCheck {
    uint32_t nodes = 0;
    std::map<uint32_t, std::vector<void*>> chains;  // key -> objects, newest first
};

// Black height of the subtree, or -1 after a failed expectation.
int checkNode(const MESSAGENODE* node, const MESSAGENODE* parent, uint8_t side, int64_t low, int64_t high,
              TreeCheck& check) {
    // An empty subtree counts as one black level, so a valid tree has a height of at least 1 and
    // the random test can ask for more than 0.
    if (node == nullptr) return 1;
    EXPECT_EQ(node->parent, parent);
    if (parent != nullptr) {
        EXPECT_EQ(node->side, side) << node->key;
    }
    // low and high are exclusive limits inherited from the ancestors, so a key is checked against
    // its whole path and not just its parent. They are 64-bit so that -1 and 2^32 can enclose
    // every 32-bit key, including 0 and 0xFFFFFFFF.
    EXPECT_GT(int64_t(node->key), low);
    EXPECT_LT(int64_t(node->key), high);
    EXPECT_TRUE(node->colour == 0 || node->colour == 1);
    if (node->colour == 0) {
        EXPECT_TRUE(node->left == nullptr || node->left->colour == 1) << "red under red at " << node->key;
        EXPECT_TRUE(node->right == nullptr || node->right->colour == 1) << "red under red at " << node->key;
    }
    ++check.nodes;
    auto& chain = check.chains[node->key];
    for (const MESSAGENODE* n = node; n != nullptr; n = n->next) chain.push_back(n->object);
    const int left = checkNode(node->left, node, 0, low, node->key, check);
    const int right = checkNode(node->right, node, 1, node->key, high, check);
    EXPECT_EQ(left, right) << "black heights differ under " << node->key;
    // left < 0 is tested on its own because two failed subtrees both return -1 and would compare
    // equal.
    if (left < 0 || left != right) return -1;
    return left + (node->colour == 1 ? 1 : 0);
}

int checkTree(const MessageTree& tree, TreeCheck& check) {
    if (tree.root != nullptr) {
        EXPECT_EQ(tree.root->colour, 1) << "red root";
        EXPECT_EQ(tree.root->parent, nullptr);
    }
    const int height = checkNode(tree.root, nullptr, 0, -1, int64_t(1) << 32, check);
    EXPECT_EQ(tree.count, check.nodes);
    return height;
}

int depth(const MESSAGENODE* node) {
    if (node == nullptr) return 0;
    return 1 + std::max(depth(node->left), depth(node->right));
}

LResult noop(void*, WParam, LParam) { return 0; }

TEST(MessageMap, RandomRegistrationsKeepTheRedBlackInvariants) {
    std::mt19937 random(2024);
    // Objects are only tags here: the addresses of this array's elements.
    static char tags[4096];
    for (int round = 0; round < 20; ++round) {
        Maps maps;
        std::map<uint32_t, std::vector<void*>> expected;  // key -> objects, newest first
        const int entries = 1 + static_cast<int>(random() % 1500);
        // Odd rounds fold keys into 0 to 63, so entries pile up in chains. Rounds 3 and 5 then
        // replace the key with a running sequence, which gives distinct keys and rotations in one
        // direction only.
        const uint32_t keySpace = round % 2 ? 64 : 0xFFFFFFFFu;  // many duplicates, or few
        for (int i = 0; i < entries; ++i) {
            uint32_t key = random();
            if (keySpace != 0xFFFFFFFFu) key %= keySpace;
            if (round == 3) key = static_cast<uint32_t>(i);      // ascending
            if (round == 5) key = 0xFFFFFFFFu - uint32_t(i);     // descending
            // A round makes at most 1500 entries and there are 4096 tags, so the tags in a round
            // are distinct and a wrong chain order shows up.
            void* object = &tags[i % sizeof tags];
            const MESSAGEMAP entry{MM_NOTIFY, key, noop};
            ASSERT_EQ(registerMessageEntries(maps.trees, maps.arena, object, &entry, 1), 0);
            auto& chain = expected[key];
            chain.insert(chain.begin(), object);
        }
        TreeCheck check;
        ASSERT_GT(checkTree(maps.trees[MM_NOTIFY], check), 0) << "round " << round;
        EXPECT_EQ(check.chains, expected) << "round " << round;
        // A red-black tree with n keys is at most 2 * log2(n + 1) deep. For 64 keys that is about
        // 12.04, so a depth of 13 fails.
        const double bound = 2 * std::log2(double(expected.size()) + 1);
        EXPECT_LE(depth(maps.trees[MM_NOTIFY].root), bound) << "round " << round;
        for (const auto& [key, chain] : expected) {
            const MESSAGENODE* node = findMessageNode(maps.trees[MM_NOTIFY], key);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->key, key);
        }
    }
}

}  // namespace
}  // namespace nk
