// What every kind of the platform module file shares: the host-services
// table, the way from an embedded interface back to its instance block, the
// release of shape-(a) blocks and bounded UTF-16 text copies.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"
#include "nkmodutil.h"

namespace platform {

// The host-services table handed to nkmod_getModuleInfo; every host call of
// every kind goes through it.
extern const NKMOD_HOST* host;

// From an interface or event embedded in an instance block back to the block.
template <typename Block, typename Member>
inline Block* blockOf(Member* member, size_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(member) - offset);
}

// Release of shape (a): the block starts with the owner word just before the
// instance pair.
void releaseInstanceBlock(NKMOD_INSTANCE* instance);

// Copies at most capacity - 1 units of text and a terminator; a null text
// gives an empty one. Returns the units copied.
size_t copyText(char16_t* out, size_t capacity, const char16_t* text);

// True when two texts are equal, ASCII letters compared without case.
bool sameTextNoCase(const char16_t* a, const char16_t* b);

}  // namespace platform
