// What the platform's CSV databases share (the ROM database of the Z80
// machines and the Famicom's cartridge database): walking the lines of a
// decoded text, records chained by CRC-32 in a host tree, the look-up of a
// CRC's first record, and the title field.
#pragma once

#include <stdint.h>

#include "nkmod.h"
#include "platformcommon.h"

namespace platform {

// Units of a title, terminator included: 39 characters are kept.
constexpr uint32_t kDbTitleUnits = 40;

// True for a line that holds no record: empty after blanks, or a comment
// starting with ';' or '#' (no CRC can start with either).
inline bool isDbFillerLine(const char16_t* line) {
    while (*line == u' ' || *line == u'\t') ++line;
    return *line == 0 || *line == u';' || *line == u'#';
}

// Calls record(line, lineNumber) for each line of a decoded text (lines
// NUL-terminated one after another, as decodeText hands them out) that holds
// a record, numbering lines from 1; stops at the first non-zero answer and
// returns it.
template <typename Fn>
int32_t forEachDbLine(char16_t* text, int32_t lines, Fn record) {
    char16_t* line = text;
    for (int32_t number = 1; number <= lines; ++number) {
        char16_t* next = line;
        while (*next) ++next;
        ++next;
        if (!isDbFillerLine(line)) {
            const int32_t result = record(line, number);
            if (result != 0) return result;
        }
        line = next;
    }
    return 0;
}

// Enters a record (with fields next, node and crc) into the tree under its
// CRC. A CRC already there keeps its first record in the tree, and the new
// one is linked directly behind that first record: a chain reads the first
// line of the CRC, then the later ones from the last back.
template <typename Record>
void chainDbRecord(NKMOD_TREE* tree, Record* record) {
    record->next = nullptr;
    record->node.owner = reinterpret_cast<uintptr_t>(record);
    NKMOD_TREENODE* present = host->treeInsert(tree, &record->node, record->crc);
    if (present) {
        Record* first = reinterpret_cast<Record*>(present->owner);
        record->next = first->next;
        first->next = record;
    }
}

// The first record of a CRC's chain, or null.
template <typename Record>
const Record* findDbChain(const NKMOD_TREE& tree, uint32_t crc) {
    const NKMOD_TREENODE* node = tree.root;
    while (node) {
        if (crc == node->key) return reinterpret_cast<const Record*>(node->owner);
        node = crc < node->key ? node->left : node->right;
    }
    return nullptr;
}

// Zero-filled storage for one record per line, or null (also when the
// size would not fit a host block).
template <typename Record>
Record* allocDbRecords(int32_t lines) {
    const uint64_t bytes = static_cast<uint64_t>(lines) * sizeof(Record);
    if (lines <= 0 || bytes > 0xFFFFFFFFu) return nullptr;
    return static_cast<Record*>(host->memAllocZero(static_cast<uint32_t>(bytes)));
}

// The title field into a record: one pair of enclosing quotes dropped (the
// field reader keeps them), the first 39 characters kept.
inline void copyDbTitle(char16_t* out, const char16_t* field) {
    const char16_t* text = field;
    uint32_t length = 0;
    while (text[length]) ++length;
    if (length >= 2 && text[0] == u'"' && text[length - 1] == u'"') {
        ++text;
        length -= 2;
    }
    uint32_t n = 0;
    for (; n < length && n + 1 < kDbTitleUnits; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace platform
