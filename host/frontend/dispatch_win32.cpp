// The command dispatcher that both main windows route WM_COMMAND through
// first; the windows' own command entries run after it for the same id.
#include <windows.h>

#include "app.h"
#include "builder.h"
#include "fileslots.h"
#include "hostservices.h"
#include "imagewnd.h"
#include "log.h"
#include "messages.h"
#include "nkmodwindow.h"
#include "resource_ids.h"
#include "text.h"

namespace nk {


namespace {

bool rightAltDown() { return (GetKeyState(VK_RMENU) & 0x8000) != 0; }

// The machine has the keyboard: its first screen is focused while capture
// mode 1 is on.
bool keyboardTakenByMachine() {
    if (keyboardCaptured != 1) return false;
    const CNkmodWindow* first = firstScreenWindow();
    return first && first->windowHandle && GetFocus() == static_cast<HWND>(first->windowHandle);
}

void setCheck(HMENU menu, UINT id, bool on) {
    if (menu) CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void onLanguageCommand(uint32_t index) {
    if (index >= languageCount || static_cast<int32_t>(index) == settings.language) return;
    // String tables and menus change only while the machine stands.
    NKMOD_MACHINE* machine = currentSystem ? currentMachine() : nullptr;
    const bool wasRunning = machine && pauseMachine();
    selectLanguage(static_cast<int32_t>(index));
    rebuildMainMenu();
    if (menuWindow) SendMessageW(menuWindow, UM_LANGCHANGED, 0, 0);
    if (machine) {
        if (hostReady()) {
            machine->langTable = &currentSystem->strings;
            broadcastControl(machine, NKCTRL_CHANGELANG, 0, machine->langTable);
        }
        updateWindowTitle();
        if (wasRunning) resumeMachine();
    }
}

// Recent entry or reopen entry: open the path in the slot its code names.
void onRecentCommand(HWND window, const SystemRecentFile* entry) {
    NKMOD_MACHINE* machine = currentMachine();
    if (!entry || !machine) return;
    const bool wasRunning = pauseMachine();
    const SlotCode slot = decodeSlotCode(entry->slotCode);
    NKMOD_MENUINFO* record = menuBlock(machine, slot.menu, slot.block);
    if (record && slot.item < record->itemCount && slot.selection < record->items[slot.item].fileSelCount) {
        char16_t path[NKMOD_PATH_UNITS];
        if (textCopy(path, NKMOD_PATH_UNITS, entry->path)) {
            const HRESULT result = openFileInSlot(path, slot.item, entry->slotCode);
            SendMessageW(window, UM_FILELOADED, result == 0 ? 1 : 0, reinterpret_cast<LPARAM>(path));
            // A failed load leaves the machine stopped.
            if (FAILED(result)) return;
        }
    }
    if (wasRunning) resumeMachine();
}

void onExit() {
    if (pauseMachine()) {
        int answer = IDOK;
        {
            const ScreensHeld held;
            answer = MessageBoxW(notifyHwnd(), languageString(kStrExitQuestion), languageString(kStrExitCaption),
                                 MB_OKCANCEL | MB_ICONQUESTION);
        }
        if (answer == IDCANCEL) {
            resumeMachine();
            return;
        }
    }
    if (notifyHwnd()) DestroyWindow(notifyHwnd());
}

void onReset(bool cold) {
    NKMOD_MACHINE* machine = currentMachine();
    if (!machine) return;
    const bool wasRunning = pauseMachine();
    resetMachine(machine, cold ? 1 : 0);
    if (wasRunning) {
        resumeMachine();
    } else if (notifyHwnd()) {
        SendMessageW(notifyHwnd(), UM_MACHINESTOPPED, 0, static_cast<LPARAM>(-1));
    }
}

void onScale(UINT id, WPARAM wParam, LPARAM lParam) {
    const uint32_t mag = id - IDM_SCALE50;
    if (mag != settings.mag) {
        setCheck(mainMenu, IDM_SCALE50 + settings.mag, false);
        setCheck(mainMenu, id, true);
        settings.mag = mag;
        settings.scale = mag == 0 ? 1 : mag * 2;
    }
    if (menuWindow) SendMessageW(menuWindow, UM_SCALECHANGED, wParam, lParam);
}

// Toggles one draw-mode bit; stretch and integer multiples exclude each
// other.
void onDrawMode(uint32_t bit) {
    const UINT ids[3] = {IDM_STRETCH, IDM_SMOOTH, IDM_INTEGERSCALE};
    auto idOf = [&](uint32_t b) { return b == kDrawStretch ? ids[0] : b == kDrawSmooth ? ids[1] : ids[2]; };
    settings.draw_mode ^= bit;
    setCheck(mainMenu, idOf(bit), (settings.draw_mode & bit) != 0);
    const uint32_t other = bit == kDrawStretch ? kDrawInteger : bit == kDrawInteger ? kDrawStretch : 0;
    if (other && (settings.draw_mode & bit) && (settings.draw_mode & other)) {
        settings.draw_mode &= ~other;
        setCheck(mainMenu, idOf(other), false);
    }
    if (notifyHwnd()) SendMessageW(notifyHwnd(), UM_DRAWMODECHANGED, bit, 0);
}

void onImageWindow(UINT id) {
    if (!mainMenu) return;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_DATA;
    if (!GetMenuItemInfoW(mainMenu, id, FALSE, &info) || !info.dwItemData) return;
    auto* screen = reinterpret_cast<CNkmodWindow*>(info.dwItemData);
    HWND window = static_cast<HWND>(screen->windowHandle);
    if (!window) return;
    const bool show = screen->window.shown == 0;
    ShowWindow(window, show ? SW_SHOW : SW_HIDE);
    screen->window.shown = show ? 1 : 0;
    setCheck(mainMenu, id, show);
}

void onSync() {
    settings.sync = settings.sync ? 0 : 1;
    if (NKMOD_MACHINE* machine = currentMachine()) machine->sync = static_cast<uint8_t>(settings.sync);
    HMENU submenu = nullptr;
    const int position = findMenuItem(mainMenu, IDM_SYNC, &submenu);
    if (position >= 0) {
        CheckMenuItem(submenu, static_cast<UINT>(position), MF_BYPOSITION | (settings.sync ? MF_CHECKED : MF_UNCHECKED));
    }
}

}  // namespace

void onModuleMenuCommand(HWND window, ModuleMenuNode* node) {
    const bool wasRunning = pauseMachine();
    NKMOD_MENUITEM* item = node->item;
    bool opened = false;
    char16_t path[NKMOD_PATH_UNITS] = {0};
    if (item->fileSelCount == 0) {
        if (item->target) {
            const uint32_t logMark = logWriteIndex();
            char16_t empty[1] = {0};
            if (item->target->control(item->target, NKCTRL_SELECTMENU, static_cast<uint64_t>(item->command), empty) < 0) {
                commandFailureBox(window, item->text, logMark);
            }
        }
    } else if (item->fileSels && (item->fileSels[0].flags & (NKFILESEL_OPEN | NKFILESEL_SAVE))) {
        if (menuWindow) SendMessageW(menuWindow, UM_FULLSCREENMENU, 1, 0);
        uint16_t filter = node->lastFilter;
        const HRESULT chosen = fileDialog(window, item, &filter, path);
        if (menuWindow) SendMessageW(menuWindow, UM_FULLSCREENMENU, 0, 0);
        if (chosen == 0) {
            node->lastFilter = filter;
            const uint32_t itemIndex = static_cast<uint32_t>(item - node->record->items);
            const HRESULT result = openFileInSlot(path, itemIndex, node->slotCode | filter);
            if (FAILED(result)) {
                SendMessageW(window, UM_FILELOADED, 0, reinterpret_cast<LPARAM>(path));
            } else {
                opened = true;
            }
        }
    }
    if (wasRunning && readMachineBusy() == 0) resumeMachine();
    if (opened) SendMessageW(window, UM_FILELOADED, 1, reinterpret_cast<LPARAM>(path));
}

LRESULT dispatchCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    const bool accelerator = HIWORD(wParam) != 0;
    if (accelerator && keyboardTakenByMachine() && !(id == IDM_SYNC && rightAltDown())) return 0;

    if (id == IDM_OPEN) {
        if (accelerator && !openEnabled) return 0;
        id = machineOpenCommand();
        if (id == 0) return 0;
    }
    if (ModuleMenuNode* node = findModuleMenuNode(id)) {
        if (node->item) {
            onModuleMenuCommand(window, node);
            return 0;
        }
    }
    if (id >= kIdmLanguageFirst && id < kIdmLanguageFirst + 0x1000) {
        onLanguageCommand(id - kIdmLanguageFirst);
        return 0;
    }

    switch (id) {
    case IDM_REOPEN:
        onRecentCommand(window, reopenEntry());
        break;
    case IDM_EXIT:
        onExit();
        break;
    case IDM_RESET:
    case IDM_COLDRESET:
        onReset(id == IDM_COLDRESET);
        break;
    case IDM_SCALE50:
    case IDM_SCALE100:
    case IDM_SCALE200:
    case IDM_SCALE300:
    case IDM_SCALE400:
        onScale(id, wParam, lParam);
        break;
    case IDM_STRETCH:
        onDrawMode(kDrawStretch);
        break;
    case IDM_SMOOTH:
        onDrawMode(kDrawSmooth);
        break;
    case IDM_INTEGERSCALE:
        onDrawMode(kDrawInteger);
        break;
    case IDM_SYNC:
        onSync();
        break;
    default:
        if (id >= IDM_RECENT0 && id <= IDM_RECENT9) {
            const uint32_t index = id - IDM_RECENT0;
            if (currentSystem && index < currentSystem->system->recentCount) {
                onRecentCommand(window, &currentSystem->system->recent[index]);
            }
        } else if (id >= IDM_WINDOW0 && id <= IDM_WINDOW9) {
            onImageWindow(id);
        }
        break;
    }
    return 0;
}

}  // namespace nk
