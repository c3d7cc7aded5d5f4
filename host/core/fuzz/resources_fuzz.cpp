// Language resource files: the bytes read as a PE file's resources. An
// accepted table holds only resources whose bytes lie in it, and its size is
// bounded by the section's (the reader's stated maximum).
#include <cstdint>

#include "containers.h"
#include "fuzz_support.h"
#include "resources.h"

namespace {

uint32_t visit(const NKMOD_TREENODE* node, uint32_t depth) {
    if (!node) return 0;
    FUZZ_CHECK(depth < 200);
    const auto* resource = reinterpret_cast<const NKMOD_RESNODE*>(node);
    FUZZ_CHECK(resource->size >= 0);
    const auto* bytes = reinterpret_cast<const volatile uint8_t*>(resource->node.owner);
    uint32_t sum = 0;
    for (int32_t i = 0; i < resource->size; ++i) sum += bytes[i];
    if ((node->key >> 16) == 6) {
        // A string: its units and a terminator.
        FUZZ_CHECK(resource->size >= 4 && resource->size % 2 == 0);
        FUZZ_CHECK(bytes[resource->size - 1] == 0 && bytes[resource->size - 2] == 0);
    }
    return sum + visit(node->left, depth + 1) + visit(node->right, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    NKMOD_RESTABLE* table = nullptr;
    const int32_t rc = nk::parseResources(data, static_cast<uint32_t>(size), &table);
    if (rc != 0) {
        FUZZ_CHECK(table == nullptr && (rc == -1 || rc == -4));
        return 0;
    }
    FUZZ_CHECK(table != nullptr);
    visit(table->tree.root, 0);
    for (uint32_t id : {0u, 1u, 16384u, 16385u, 16386u, 65535u}) {
        const char16_t* text = nk::resourceString(table, id);
        FUZZ_CHECK(text != nullptr);
        nk::fuzz::length16(text);
    }
    int32_t bytes = -1;
    nk::resourceData(table, 4, 100, &bytes);
    FUZZ_CHECK(bytes >= 0);
    nk::freeResources(table);
    return 0;
}
