/*
 * Calls the operations of the shared null tables directly and expects refusals, zeros or untouched
 * buffers, then tests the fixed-size breakpoint list and the bus slot. The list tests start from
 * memory filled with junk and look inside the structure as well as at results: a tree of used
 * nodes, and a stack whose part from the tree's count upwards names the free ones. A long random
 * run compares the list with a std::set. The bus tests swap a slot's current table and check that
 * its own defaults survive.
 */
#include "nullif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Null tables ------------------------------------------------------------------

TEST(NullInterfaces, ModuleAnswersMinus3ToEveryCode) {
    NKMOD_INSTANCE* m = nk::nullModule();
    m->release(m);
    int32_t inout = 7;
    // The null control operation ignores its code, so known codes, a code with a pin number packed
    // in, zero and all ones must give the same answer.
    for (uint32_t code : {uint32_t(NKCTRL_RESET), uint32_t(NKCTRL(NKCTRL_CODE(NKCTRL_GETPIN), 3)),
                          uint32_t(NKCTRL_BUILDCOMPLETE), uint32_t(NKCTRL_DESTROY), 0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(m->control(m, code, 0x123456789ull, &inout), NKRESULT_UNSUPPORTED) << std::hex << code;
    }
    // The data pointer may carry a result for some codes, so a refusal has to leave what it points
    // at alone.
    EXPECT_EQ(inout, 7);
}

TEST(NullInterfaces, PropertyRefusesBothWays) {
    NKMOD_PROPERTY* p = nk::nullProperty();
    // A filled-in value goes through both calls, so a refused get that cleared or retyped its
    // output would show up below.
    NKMOD_PROPVALUE value{};
    value.type = NKPROP_SIGNED;
    value.s32 = 42;
    EXPECT_EQ(p->get(p, &value), NKRESULT_UNSUPPORTED);
    EXPECT_EQ(p->set(p, &value), NKRESULT_UNSUPPORTED);
    EXPECT_EQ(value.s32, 42);
    EXPECT_EQ(value.type, NKPROP_SIGNED);
}

// Registered as a notify callback purely to fail the test if the null menu ever calls it.
int32_t failIfNotified(NKMOD_MENUINFO*, uint32_t, void*) {
    ADD_FAILURE() << "the null menu notified";
    return 0;
}

TEST(NullInterfaces, MenuIgnoresEverything) {
    NKMOD_MENU* menu = nk::nullMenu();
    EXPECT_EQ(menu->setEnabled(menu, 3, 1), 0);
    EXPECT_EQ(menu->setChecked(menu, 0, 0), 0);
    menu->setNotify(menu, failIfNotified, nullptr);
    // Runs after the callback is registered: a table that had stored it could notify from here.
    EXPECT_EQ(menu->setEnabled(menu, 1, 1), 0);
}

TEST(NullInterfaces, AddressBusReadsZeroAndDropsWrites) {
    NKMOD_ADDRESSBUS* bus = nk::nullAddressBus();
    // Non-zero values are written first, so the zero read back at 0x10 proves that nothing was
    // stored and not merely that nothing was written.
    bus->write8(bus, 0x10, 0xAB);
    bus->write16(bus, 0x10, 0xABCD);
    bus->write32(bus, 0x10, 0xDEADBEEF);
    for (uint32_t address : {0u, 0x10u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(bus->read(bus, address), 0u);
}

// The three enumeration callbacks fail when called. A return of 0 alone could not tell an empty
// enumeration from one that visited entries.
int32_t failSourceFile(const NKMOD_SRCFILE*, void*) {
    ADD_FAILURE() << "enumerated a source file";
    return 0;
}
int32_t failSymbol(const NKMOD_SYMBOL*, void*) {
    ADD_FAILURE() << "enumerated a symbol";
    return 0;
}
int32_t failLine(const NKMOD_SRCLINE*, void*) {
    ADD_FAILURE() << "enumerated a line";
    return 0;
}

TEST(NullInterfaces, DebugInfoHasNothing) {
    NKMOD_DEBUGINFO* info = nk::nullDebugInfo();
    NKMOD_SCOPE scope{};
    NKMOD_SRCFILE file{};
    EXPECT_EQ(info->enumSourceFiles(info, failSourceFile, nullptr), 0);
    EXPECT_EQ(info->enumScopeSymbols(info, &scope, failSymbol, nullptr), 0);
    EXPECT_EQ(info->enumFileLines(info, &file, failLine, nullptr), 0);
    EXPECT_EQ(info->findSymbol(info, 0x100), nullptr);
    EXPECT_EQ(info->findLine(info, 0x100), nullptr);
    EXPECT_EQ(info->findScope(info, 0x100), nullptr);
    // Dropping it (as the host does before the next program) leaves it usable.
    info->destroy(info);
    // The table is shared, so destroy must not tear anything down: other holders of the same
    // pointer keep calling through it.
    EXPECT_EQ(info->findLine(info, 0), nullptr);
}

TEST(NullInterfaces, WindowCancelsFileSelectionAndIsNotShown) {
    NKMOD_WINDOW* w = nk::nullWindow();
    char16_t path[NKMOD_PATH_UNITS];
    // The whole buffer is filled with a visible pattern, so even a lone terminator written on
    // cancel would be caught.
    std::fill(std::begin(path), std::end(path), u'x');
    uint16_t filterIndex = 5;
    NKMOD_FILESELINFO slot{};
    // 1 is the cancelled answer; the path and the filter index must both keep the values they had
    // before the call.
    EXPECT_EQ(w->selectFile(w, &slot, &filterIndex, path), 1);
    EXPECT_TRUE(std::all_of(std::begin(path), std::end(path), [](char16_t c) { return c == u'x'; }));
    EXPECT_EQ(filterIndex, 5);

    w->setSize(w, 320, 240);
    EXPECT_EQ(w->mapPoint(w, 10, 20), 0u);
    w->setEventTable(w, nullptr);
    w->attachDrawList(w, nullptr);
    w->startTimer(w, 16);
    w->stopTimer(w);
    // These are plain fields that modules read without a call, so the table itself has to hold
    // zeros in them.
    EXPECT_EQ(w->shown, 0);
    EXPECT_EQ(w->mouseButtons, 0);
    EXPECT_EQ(w->mouseX, 0);
    EXPECT_EQ(w->mouseY, 0);
}

TEST(NullInterfaces, PictureTargetAcceptsAndDrawsNothing) {
    NKMOD_PICSRC* pic = nk::nullPicsrc();
    EXPECT_EQ(pic->setSize(pic, 256, 192, NKPIC_16BIT), 0);
    pic->setView(pic, 512, 192, 0, 0, 256, 192, 0);
    const uint16_t pixels[4] = {1, 2, 3, 4};
    pic->draw(pic, 0, 0, 2, 2, 4, pixels);
}

TEST(NullInterfaces, WaveSourceLeavesTheSamplePair) {
    NKMOD_WAVESRC* wave = nk::nullWavesrc();
    // Both samples are non-zero and differ in sign, so a source that wrote silence instead of
    // leaving the pair alone would be noticed.
    int16_t pair[2] = {1234, -4321};
    wave->getSample(wave, pair);
    EXPECT_EQ(pair[0], 1234);
    EXPECT_EQ(pair[1], -4321);
}

TEST(NullInterfaces, InputHasNoKeyPressed) {
    NKMOD_INPUT* input = nk::nullInput();
    input->poll(input);
    input->setCapture(input, 1);
    for (uint32_t word : input->bits) EXPECT_EQ(word, 0u);
}

TEST(NullInterfaces, DeviceNeverAnswers) {
    NKMOD_DEVICE* device = nk::nullDevice();
    // The two start bytes differ only in bit 0; neither is acknowledged, and 1 stands for no
    // answer.
    EXPECT_EQ(device->start(device, 0xA0), 1);
    EXPECT_EQ(device->start(device, 0xA1), 1);
    // Starts away from 0xFF, so the check passes only if fetchByte really stores the floating-high
    // value.
    uint8_t byte = 0x12;
    device->fetchByte(device, &byte);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(device->storeByte(device, 0x55), 1);
    EXPECT_EQ(device->next, nullptr);
    // The slot named unused still holds a callable function, so a call through it does not hit a
    // null pointer.
    ASSERT_NE(device->unused, nullptr);
}

TEST(NullInterfaces, GettersHandOutOneSharedTable) {
    // Each getter returns the address of one constant table, so repeated calls give equal pointers
    // and nobody owns or frees the result.
    EXPECT_EQ(nk::nullModule(), nk::nullModule());
    EXPECT_EQ(nk::nullAddressBus(), nk::nullAddressBus());
    EXPECT_EQ(nk::nullWindow(), nk::nullWindow());
    EXPECT_EQ(nk::nullDevice(), nk::nullDevice());
}

TEST(NullInterfaces, ReservedOperations) {
    nk::reservedNoOp();
    EXPECT_EQ(nk::reservedReturnZero(), 0u);
}

// The breakpoint list -------------------------------------------------------------

// The node of the list's tree that holds key.
const NKMOD_TREENODE* heldNode(const NKMOD_BPLIST& list, uint32_t key) {
    // Descends by key, smaller to the left and larger to the right, and ends at null when the key
    // is absent. It exposes the node itself, which smallTreeFind does not, so a test can follow
    // one node through removal and reuse.
    const NKMOD_TREENODE* node = list.tree.root;
    while (node && node->key != key) node = key < node->key ? node->left : node->right;
    return node;
}

// Gives each test a list of its own, initialised over junk bytes.
class BreakpointList : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&list, 0xCD, sizeof list);  // init must not rely on zeroed memory
        nk::smallTreeInit(&list);
    }
    NKMOD_BPLIST list;
};

TEST_F(BreakpointList, StartsEmpty) {
    EXPECT_EQ(list.tree.count, 0u);
    EXPECT_EQ(list.tree.root, nullptr);
    uintptr_t value = 99;
    // Init leaves key 0 in the cleared nodes, yet a search for 0 must miss, because only nodes
    // linked from the root count as held.
    EXPECT_EQ(nk::smallTreeFind(&list, 0, &value), NKRESULT_NOTHING);
    EXPECT_EQ(nk::smallTreeFind(&list, 0x1234, nullptr), NKRESULT_NOTHING);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(nk::smallTreeRemove(&list, 0x1234), NKRESULT_BADARG);
    // With nothing held, the whole stack is free and entry i points at node i.
    for (uint32_t i = 0; i < NKMOD_BPLIST_SIZE; ++i) EXPECT_EQ(list.stack[i], &list.nodes[i]);
}

TEST_F(BreakpointList, HoldsThirtyTwoAddresses) {
    // Keys run from 0x8000 to 0x805D in steps of 3, which leaves gaps such as 0x8001 for the
    // misses below. The list has 32 nodes, so this fills it.
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(nk::smallTreeInsert(&list, 0x8000 + i * 3, 1000 + i), 0) << i;
    EXPECT_EQ(list.tree.count, 32u);
    EXPECT_EQ(nk::smallTreeInsert(&list, 0x9000, 1), NKRESULT_UNSUPPORTED);
    // 0x800F is held already. The duplicate test comes before the capacity test, so even a full
    // list answers BADARG here and not UNSUPPORTED.
    EXPECT_EQ(nk::smallTreeInsert(&list, 0x8000 + 5 * 3, 7), NKRESULT_BADARG);
    EXPECT_EQ(list.tree.count, 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        uintptr_t value = 0;
        EXPECT_EQ(nk::smallTreeFind(&list, 0x8000 + i * 3, &value), 0) << i;
        EXPECT_EQ(value, 1000 + i) << "a refused duplicate must not change the value";
    }
    EXPECT_EQ(nk::smallTreeFind(&list, 0x8001, nullptr), NKRESULT_NOTHING);
    EXPECT_EQ(nk::smallTreeFind(&list, 0x9000, nullptr), NKRESULT_NOTHING);
}

TEST_F(BreakpointList, RemovedNodeIsReused) {
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(nk::smallTreeInsert(&list, i * 16, i), 0);
    // Remembers the node itself, since the point is which node the next insert picks. 0x50 is the
    // key added at i = 5.
    const NKMOD_TREENODE* freed = heldNode(list, 0x50);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(nk::smallTreeRemove(&list, 0x50), 0);
    EXPECT_EQ(nk::smallTreeRemove(&list, 0x50), NKRESULT_BADARG);
    EXPECT_EQ(nk::smallTreeRemove(&list, 0x51), NKRESULT_BADARG);
    EXPECT_EQ(list.tree.count, 31u);
    EXPECT_EQ(nk::smallTreeFind(&list, 0x50, nullptr), NKRESULT_NOTHING);

    EXPECT_EQ(nk::smallTreeInsert(&list, 0xBEEF, 77), 0);
    // Removal brings the count to 31 and puts the freed node in stack[31]. The next insert takes
    // stack[count], which is that same node, and fills the list again.
    EXPECT_EQ(heldNode(list, 0xBEEF), freed);
    EXPECT_EQ(freed->owner, 77u);
    EXPECT_EQ(nk::smallTreeInsert(&list, 0xBEF0, 1), NKRESULT_UNSUPPORTED);
}

TEST_F(BreakpointList, ExtremeAddresses) {
    // Both ends of the 32-bit range are ordinary keys; neither is reserved to mark an empty node.
    EXPECT_EQ(nk::smallTreeInsert(&list, 0, 1), 0);
    EXPECT_EQ(nk::smallTreeInsert(&list, 0xFFFFFFFFu, 2), 0);
    uintptr_t value = 0;
    EXPECT_EQ(nk::smallTreeFind(&list, 0xFFFFFFFFu, &value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(nk::smallTreeFind(&list, 0, &value), 0);
    EXPECT_EQ(value, 1u);
}

// Checks the tree's order and parent links and that the free part of the stack
// holds exactly the nodes that are not in the tree.
void checkStructure(const NKMOD_BPLIST& list, const std::set<uint32_t>& model) {
    // Walks the tree in key order with an explicit stack instead of recursion. The ASSERT macros
    // return from this function only, so a caller that loops has to test for a fatal failure
    // itself.
    std::vector<uint32_t> inOrder;
    std::vector<const NKMOD_TREENODE*> inTree;
    std::vector<const NKMOD_TREENODE*> pending;
    const NKMOD_TREENODE* node = list.tree.root;
    if (node) {
        ASSERT_EQ(node->parent, nullptr);
    }
    while (node || !pending.empty()) {
        while (node) {
            // Both child links are checked on the way down, before the walk relies on them.
            if (node->left) {
                ASSERT_EQ(node->left->parent, node);
            }
            if (node->right) {
                ASSERT_EQ(node->right->parent, node);
            }
            pending.push_back(node);
            node = node->left;
        }
        node = pending.back();
        pending.pop_back();
        inOrder.push_back(node->key);
        inTree.push_back(node);
        node = node->right;
    }
    // A std::set iterates in ascending order, so equality proves the keys, their order and the
    // absence of duplicates in one step.
    ASSERT_EQ(inOrder, std::vector<uint32_t>(model.begin(), model.end()));
    ASSERT_EQ(list.tree.count, model.size());

    // Used nodes plus the stack entries from count upwards must make up the 32 nodes exactly once.
    // After sorting by address, entry i has to be nodes[i]; a node lost or listed twice would
    // break the match.
    std::vector<const NKMOD_TREENODE*> all(inTree);
    for (uint32_t i = list.tree.count; i < NKMOD_BPLIST_SIZE; ++i) all.push_back(list.stack[i]);
    std::sort(all.begin(), all.end());
    for (uint32_t i = 0; i < NKMOD_BPLIST_SIZE; ++i) ASSERT_EQ(all[i], &list.nodes[i]);
}

TEST_F(BreakpointList, RandomOperationsMatchASet) {
    // The fixed seed repeats the same sequence on each run with the same library, so a reported
    // step number can be reached again.
    std::mt19937 random(20240611);
    std::set<uint32_t> model;
    std::uniform_int_distribution<int> operation(0, 2);
    // A small key range makes duplicates, misses and a full list common.
    std::uniform_int_distribution<uint32_t> key(0, 47);
    for (int step = 0; step < 20000; ++step) {
        // Spreads the 48 possible keys out, from 0 up to 47 * 0x1001 = 0x2F02F. With 32 nodes for
        // 48 keys, the list can fill up.
        const uint32_t address = key(random) * 0x1001u;
        const bool held = model.count(address) != 0;
        switch (operation(random)) {
            case 0: {
                // Mirrors the order of tests in the insert: a held key is reported as such even
                // when the list is full.
                const int32_t expected = held ? NKRESULT_BADARG : model.size() == 32 ? NKRESULT_UNSUPPORTED : 0;
                // The value is computed from the key, so a later find can be checked without
                // storing values in the model.
                ASSERT_EQ(nk::smallTreeInsert(&list, address, address ^ 0x5A5A), expected) << "step " << step;
                if (expected == 0) model.insert(address);
                break;
            }
            case 1:
                ASSERT_EQ(nk::smallTreeRemove(&list, address), held ? 0 : NKRESULT_BADARG) << "step " << step;
                model.erase(address);
                break;
            default: {
                uintptr_t value = 0;
                ASSERT_EQ(nk::smallTreeFind(&list, address, &value), held ? 0 : NKRESULT_NOTHING) << "step " << step;
                if (held) {
                    ASSERT_EQ(value, address ^ 0x5A5Au);
                }
            }
        }
        if (step % 64 == 0) {
            checkStructure(list, model);
            // Stops at the first broken structure, since further steps would only pile up
            // failures.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // The last check inside the loop falls on step 19968, so this one covers the remaining 31
    // steps.
    checkStructure(list, model);
}

// Bus slots -------------------------------------------------------------------------

TEST(BusSlot, FreshSlotIsANullBus) {
    NKMOD_BUSSLOT slot;
    std::memset(&slot, 0xCD, sizeof slot);
    nk::busSlotInit(&slot);
    // The slot points into itself, so a bytewise copy of it would still refer to the original's
    // defaults.
    EXPECT_EQ(slot.bus, &slot.defaults);
    slot.bus->write8(slot.bus, 0x20, 0x12);
    slot.bus->write16(slot.bus, 0x20, 0x1234);
    slot.bus->write32(slot.bus, 0x20, 0x12345678);
    EXPECT_EQ(slot.bus->read(slot.bus, 0x20), 0u);
    // The three write widths share one default function, as writes are dropped whatever their
    // size.
    EXPECT_EQ(slot.defaults.read, &nk::busReadDefault);
    EXPECT_EQ(slot.defaults.write8, &nk::busWriteDefault);
    EXPECT_EQ(slot.defaults.write16, &nk::busWriteDefault);
    EXPECT_EQ(slot.defaults.write32, &nk::busWriteDefault);
}

// The table has to be the first member, because echoWrite casts the table pointer back to the
// whole object.
struct EchoBus {
    NKMOD_ADDRESSBUS ops;
    uint32_t lastWrite;
};

// Answers the address plus one, which cannot be confused with the null bus's 0 for the address
// used below.
uint32_t echoRead(NKMOD_ADDRESSBUS*, uint32_t address) { return address + 1; }
void echoWrite(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    reinterpret_cast<EchoBus*>(bus)->lastWrite = value;
}

TEST(BusSlot, AccessesFollowTheCurrentBus) {
    NKMOD_BUSSLOT slot;
    nk::busSlotInit(&slot);
    EchoBus echo{{echoRead, echoWrite, echoWrite, echoWrite}, 0};
    slot.bus = &echo.ops;  // what the module does on NKCTRL_SETADDRESSBUS
    EXPECT_EQ(slot.bus->read(slot.bus, 0x41), 0x42u);
    slot.bus->write8(slot.bus, 0, 0x99);
    EXPECT_EQ(echo.lastWrite, 0x99u);
    // The slot's own operations stay the defaults for going back.
    EXPECT_EQ(slot.defaults.read(&slot.defaults, 0x41), 0u);
}

}  // namespace
