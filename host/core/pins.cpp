#include "pins.h"

#include <cstddef>

namespace nk {

namespace {

// Handlers receive the cell, which always sits inside an NKMOD_PIN at a fixed
// place; stepping back from it gives the pin without a lookup.
inline NKMOD_PIN* pinOf(NKMOD_PININPUT* cell) {
    return reinterpret_cast<NKMOD_PIN*>(reinterpret_cast<char*>(cell) - offsetof(NKMOD_PIN, input));
}

inline int32_t levelOf(int32_t value) { return value > 0 ? 1 : 0; }

void ignoreValue(NKMOD_PININPUT*, int32_t) {}

// Read-only like the other null tables: one shared cell for every unwired
// output of every machine.
const NKMOD_PININPUT nullInputCell = {ignoreValue, 0};

inline NKMOD_PININPUT* nullCell() { return const_cast<NKMOD_PININPUT*>(&nullInputCell); }

void ignoreLevel(NKMOD_PIN*, int32_t) {}

// Pins without a callback only keep the level for the module to read.
void storeLevel(NKMOD_PININPUT* cell, int32_t value) { pinOf(cell)->level = levelOf(value); }

void onEveryDrive(NKMOD_PININPUT* cell, int32_t value) {
    NKMOD_PIN* pin = pinOf(cell);
    const int32_t level = levelOf(value);
    pin->level = level;
    pin->callback(pin, level);
}

// The two-level modes: only a change of level counts; which edges reach the
// callback, and whether it hears the level inverted, is the mode's choice.
template <bool OnRise, bool OnFall, bool Invert>
void onEdge(NKMOD_PININPUT* cell, int32_t value) {
    NKMOD_PIN* pin = pinOf(cell);
    const int32_t level = levelOf(value);
    if (level == pin->level) return;
    pin->level = level;
    if (level ? OnRise : OnFall) pin->callback(pin, level ^ int32_t{Invert});
}

// Analog lines and multi-level signals keep the value itself.
void onValueChange(NKMOD_PININPUT* cell, int32_t value) {
    NKMOD_PIN* pin = pinOf(cell);
    if (value == pin->level) return;
    pin->level = value;
    pin->callback(pin, value);
}

constexpr NKMOD_PINHANDLER modeHandlers[8] = {
    onEveryDrive,
    onEdge<true, true, false>,   // change
    onEdge<true, false, false>,  // rise
    onEdge<false, true, false>,  // fall
    onEdge<true, true, true>,    // change, inverted
    onEdge<true, false, true>,   // rise, heard as low
    onEdge<false, true, true>,   // fall, heard as high
    onValueChange,
};

inline bool validMode(int32_t mode) { return mode >= 0 && mode < 8; }

}  // namespace

NKMOD_PININPUT* pinInit(NKMOD_PIN* pin, int32_t mode, NKMOD_PINCALLBACK callback, int32_t level) {
    pin->level = level;
    if (callback) {
        pin->callback = callback;
        // A mode the table does not have would index past it; such a pin
        // reports every drive instead.
        pin->input.handler = modeHandlers[validMode(mode) ? mode : NKPIN_ALWAYS];
    } else {
        pin->callback = ignoreLevel;
        pin->input.handler = storeLevel;
    }
    pin->output = nullCell();
    return nullCell();
}

NKMOD_PINHANDLER pinSetMode(NKMOD_PIN* pin, int32_t mode) {
    // An unknown mode leaves the pin as it was rather than indexing past the
    // table.
    if (validMode(mode)) pin->input.handler = modeHandlers[mode];
    return pin->input.handler;
}

NKMOD_PININPUT* nullPin() { return nullCell(); }

}  // namespace nk
