// Message maps: each class hands a table of (kind, id, handler) entries to its
// window; the entries land in one red-black tree per kind, keyed by id, and a
// message runs every handler registered for its key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memalloc.h"

namespace nk {

// The same types as WPARAM, LPARAM and LRESULT on 64-bit Windows.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// (handler object, wParam, lParam) -> result. The message number is not
// passed: a handler is registered for one key.
using MessageHandler = LResult (*)(void* object, WParam wParam, LParam lParam);

enum : uint32_t {
    MM_MESSAGE = 0,     // key: the window message number
    MM_NOTIFY = 1,      // key: WM_NOTIFY code << 16 | control id (low 16 bits each)
    MM_COMMAND = 2,     // key: WM_COMMAND LOWORD(wParam)
    MM_SYSCOMMAND = 3,  // key: WM_SYSCOMMAND wParam & 0xFFF0
    MM_KINDS = 4,
};

struct MESSAGEMAP {
    uint32_t kind;
    uint32_t id;
    MessageHandler handler;
};

struct MESSAGENODE {
    MESSAGENODE* parent;
    MESSAGENODE* left;
    MESSAGENODE* right;
    uint32_t key;
    uint8_t colour;  // 1 black, 0 red
    uint8_t side;    // 1 when the node is its parent's right child
    MESSAGENODE* next;  // the next (older) handler of the same key; not in the tree
    void* object;
    MessageHandler handler;
};

struct MessageTree {
    MESSAGENODE* root = nullptr;
    uint32_t count = 0;  // nodes in the tree (one per key)
};

// Keys of the routed kinds.
constexpr uint32_t notifyKey(uint32_t code, uintptr_t idFrom) {
    return (code << 16) | static_cast<uint32_t>(idFrom & 0xFFFF);
}
constexpr uint32_t commandKey(WParam wParam) { return static_cast<uint32_t>(wParam & 0xFFFF); }
constexpr uint32_t sysCommandKey(WParam wParam) { return static_cast<uint32_t>(wParam & 0xFFF0); }

// Adds count entries of table, in table order, to trees[entry.kind]; nodes
// come from arena. 0, or -1 when a node cannot be allocated (the arena's
// outOfMemory is then set; the entries before stay registered). An entry of
// an unknown kind is skipped.
int registerMessageEntries(MessageTree trees[MM_KINDS], CMemAlloc& arena, void* object,
                           const MESSAGEMAP* table, uint32_t count);

// The tree node of key, or null.
MESSAGENODE* findMessageNode(const MessageTree& tree, uint32_t key);

// Runs every handler of key's chain, newest registration first, and stores
// the last (oldest) handler's result. False when no handler is registered.
bool dispatchMessageTree(const MessageTree& tree, uint32_t key, WParam wParam, LParam lParam,
                         LResult* result);

}  // namespace nk
