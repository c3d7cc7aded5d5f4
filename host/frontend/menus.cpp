#include "menus.h"

#include <cstring>

#include "format.h"
#include "shellutil.h"
#include "text.h"

namespace nk {

uint32_t planModuleRecord(const NKMOD_MENUINFO* record, uint32_t* nextId, ModuleMenuPlanItem* out,
                          uint32_t capacity) {
    if (!record) return 0;
    uint32_t count = 0;
    const bool popup = record->itemCount > 1;
    for (uint32_t i = 0; i < record->itemCount && count < capacity; ++i) {
        const NKMOD_MENUITEM& item = record->items[i];
        ModuleMenuPlanItem& plan = out[count++];
        plan.itemIndex = i;
        plan.commandId = static_cast<uint16_t>(--*nextId);
        plan.popupHeading = popup && i == 0;
        // The heading of a popup and a single item always show; placeholders
        // among the sub-items keep their ids but take no place.
        plan.shown = i == 0 || (item.flags & NKMENU_PLACEHOLDER) == 0;
        plan.separator = i > 0 && (item.flags & NKMENU_SEPARATOR) != 0;
        plan.enabled = moduleItemEnabled(item.flags);
        plan.checked = moduleItemChecked(item.flags);
    }
    return count;
}

uint32_t openCommandId(const NKMOD_MENUINFO* firstFileRecord) {
    if (!firstFileRecord || firstFileRecord->itemCount == 0) return 0;
    return firstFileRecord->itemCount > 1 ? kModuleIdStart - 2 : kModuleIdStart - 1;
}

void formatNumberedItem(uint32_t index, const char16_t* text, char16_t* out, size_t capacity) {
    formatText(out, capacity, u"&%d %s", static_cast<int32_t>(itemNumber(index)), text ? text : u"");
}

bool samePath(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (foldAscii(*a) != foldAscii(*b)) return false;
        if (*a == 0) return true;
    }
}

int32_t addRecentEntry(NkSystem* system, uint32_t code, const char16_t* path) {
    if (!system || !path || textLength(path) >= NKMOD_PATH_UNITS) return NKRESULT_BADARG;
    int32_t found = -1;
    const int32_t count = system->recentCount > kMaxRecentFiles ? kMaxRecentFiles : system->recentCount;
    for (int32_t i = 0; i < count; ++i) {
        if (samePath(system->recent[i].path, path)) {
            found = i;
            break;
        }
    }
    if (found == 0) return 0;
    int32_t moved; // entries 0 .. moved - 1 move down one place
    if (found > 0) {
        moved = found;
    } else {
        moved = count < kMaxRecentFiles ? count : kMaxRecentFiles - 1;
        system->recentCount = static_cast<uint8_t>(count < kMaxRecentFiles ? count + 1 : kMaxRecentFiles);
    }
    for (int32_t i = moved; i > 0; --i) system->recent[i] = system->recent[i - 1];
    system->recent[0].slotCode = code;
    textCopy(system->recent[0].path, NKMOD_PATH_UNITS, path);
    return 1;
}

}  // namespace nk
