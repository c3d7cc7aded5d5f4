// Block pools, lists, red-black trees and string maps (host slots 53-69).
#pragma once

#include "nkmod.h"

namespace nk {

int32_t poolInit(NKMOD_POOL* pool, int32_t blockSize, int32_t alignment);
void poolFreeAll(NKMOD_POOL* pool);
void* poolAlloc(NKMOD_POOL* pool, uint32_t size);
void* poolAllocZero(NKMOD_POOL* pool, uint32_t size);
void* poolAllocCopy(NKMOD_POOL* pool, const void* source, uint32_t size);
char16_t* poolStrDup(NKMOD_POOL* pool, const char16_t* text);
int32_t poolRead(const NKMOD_POOL* pool, uint32_t offset, uint32_t size, void* out);

NKMOD_LISTNODE* listNth(const NKMOD_LIST* list, uint32_t index);

NKMOD_TREENODE* treeInsert(NKMOD_TREE* tree, NKMOD_TREENODE* node, uint32_t key);
// The name the debugger's breakpoint store uses for the same operation.
inline NKMOD_TREENODE* treeInsertKey(NKMOD_TREE* tree, NKMOD_TREENODE* node, uint32_t key) {
    return treeInsert(tree, node, key);
}
void treeRemove(NKMOD_TREE* tree, NKMOD_TREENODE* node);
void treeClear(NKMOD_TREE* tree, NKMOD_TREEVISITOR visitor, uintptr_t context);
// Lifts node above its parent, exchanging their colours.
void treeRotate(NKMOD_TREE* tree, NKMOD_TREENODE* node);
// Exact-key lookup; null when absent. Inline: CPU cores look breakpoints up
// with it after every instruction.
inline NKMOD_TREENODE* treeFind(const NKMOD_TREE* tree, uint32_t key) {
    NKMOD_TREENODE* node = tree->root;
    while (node && node->key != key) node = key < node->key ? node->left : node->right;
    return node;
}

int32_t mapInit(NKMOD_STRMAP* map);
void mapFree(NKMOD_STRMAP* map);
int32_t mapInsertNode(NKMOD_STRMAP* map, NKMOD_STRMAPNODE* node);
int32_t mapInsert(NKMOD_STRMAP* map, const char16_t* key, void* value);
NKMOD_STRMAPNODE* mapFindNode(const NKMOD_STRMAP* map, const char16_t* key);
void* mapFind(const NKMOD_STRMAP* map, const char16_t* key);
// The key hash of the string maps (CRC-32 of the UTF-16LE bytes); stores the
// length in units when length is not null.
uint32_t mapHash(const char16_t* key, uint32_t* length);

}  // namespace nk
