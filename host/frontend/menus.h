// The rules behind the main menu that need no window system: command ids of
// module menu items, the open command, numbered items (recent files, image
// windows) and the recent-file list of a system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine.h"
#include "nkmod.h"

namespace nk {

// Command ids.
constexpr uint32_t kIdmFileAnchor = 0x8000;
constexpr uint32_t kIdmEditAnchor = 32769;
constexpr uint32_t kIdmSetupAnchor = 32770;
constexpr uint32_t kIdmDebugAnchor = 32771;
constexpr uint32_t kIdmRecentFirst = 32776;
constexpr uint32_t kIdmWindowFirst = 32800;
constexpr uint32_t kMaxImageWindowItems = 10;
constexpr uint32_t kIdmLanguageFirst = 0x9000;
// Module menu items count down from below this id.
constexpr uint32_t kModuleIdStart = 0xDFFF;

// One item of a module menu record as the menu shows it.
struct ModuleMenuPlanItem {
    uint32_t itemIndex;   // in the record
    uint16_t commandId;   // every item takes one, placeholders included
    bool shown;           // false for placeholders
    bool separator;
    bool popupHeading;    // item 0 of a record of several items
    bool enabled;
    bool checked;
};

// Ids are taken from *nextId downwards (the first item of a menu gets
// *nextId - 1). Fills out with record->itemCount entries (capacity must allow
// that) and returns their number.
uint32_t planModuleRecord(const NKMOD_MENUINFO* record, uint32_t* nextId, ModuleMenuPlanItem* out,
                          uint32_t capacity);
// The state a module item's flags give its menu entry.
inline bool moduleItemEnabled(uint8_t flags) { return (flags & NKMENU_ENABLED) != 0; }
inline bool moduleItemChecked(uint8_t flags) { return (flags & NKMENU_CHECKED) != 0; }
// What IDM_OPEN runs: the first item of the machine's file menu (its first
// sub-item when that record is a popup), 0 when there is no file menu.
uint32_t openCommandId(const NKMOD_MENUINFO* firstFileRecord);

// The number shown before item index: 1 to 9, then 0.
inline uint32_t itemNumber(uint32_t index) { return (index + 1) % 10; }
// "&%d %s" with that number and the text; cut to capacity - 1 units.
void formatNumberedItem(uint32_t index, const char16_t* text, char16_t* out, size_t capacity);
// The command id of image-window item index, or 0 for items past the tenth,
// which have no command and are not listed.
inline uint32_t imageWindowItemId(uint32_t index) {
    return index < kMaxImageWindowItems ? kIdmWindowFirst + index : 0;
}

// Puts {code, path} at the head of the system's recent list: 1 when the list
// changed, 0 when the path led it already (letter case aside), -2 when the
// path does not fit an entry (nothing changes). Full lists drop their oldest.
int32_t addRecentEntry(NkSystem* system, uint32_t code, const char16_t* path);
// Paths compared without regard to letter case.
bool samePath(const char16_t* a, const char16_t* b);

// A slot code of a recent entry: menu << 24 | block << 16 | item << 8 |
// selection.
struct SlotCode {
    uint32_t menu;
    uint32_t block;
    uint32_t item;
    uint32_t selection;
};
inline SlotCode decodeSlotCode(uint32_t code) {
    return {code >> 24, (code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF};
}

}  // namespace nk
