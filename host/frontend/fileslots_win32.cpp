// Opening and closing files through the machine's file slots, the open and
// save dialogs, and the reopen entry.
#include <windows.h>
#include <commdlg.h>

#include "app.h"
#include "builder.h"
#include "fileslots.h"
#include "framework.h"
#include "imagewnd.h"
#include "log.h"
#include "messages.h"
#include "nkmodwindow.h"
#include "nullif.h"
#include "program.h"
#include "text.h"

namespace nk {

namespace {

// The last program opened through a program block, for IDM_REOPEN.
SystemRecentFile reopen{};
bool reopenSet = false;

const char16_t* resolveTitle(const char16_t* title, void*) { return utf16(resolveUiString(title)); }

// The message names the first error logged since logMark, the loader's
// reason.
void reportFailure(const char16_t* path, uint32_t logMark) {
    loadFailureBox(notifyHwnd(), path, logMark, true);
    logMessage(systemStrings(), kStrOpenFailed, path);
}

void destroySourceView(SourceFileItem* item) {
    if (item->sourceView && item->sourceView->hwnd) DestroyWindow(item->sourceView->hwnd);
}

// The dialog over count selections of the chain at first; true when a file
// was chosen (path then holds it with "/" separators).
bool showFileDialog(HWND owner, const NKMOD_FILESELINFO* first, uint32_t count, uint16_t* filterIndex,
                    char16_t* path) {
    if (!first || !filterIndex || !path) return false;
    char16_t filter[kFilterTextUnits];
    if (buildFilterText(first, count, resolveTitle, nullptr, filter, kFilterTextUnits) < 0) {
        logMessage(systemStrings(), kStrNoMemory);
        return false;
    }
    char16_t extension[64];
    const bool hasExtension = defaultExtension(first, count, extension, 64);

    wchar_t file[NKMOD_PATH_UNITS] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = wide(filter);
    dialog.nFilterIndex = static_cast<DWORD>(*filterIndex) + 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = NKMOD_PATH_UNITS;
    dialog.lpstrDefExt = hasExtension ? wide(extension) : nullptr;
    const bool open = (first->flags & NKFILESEL_OPEN) != 0;
    dialog.lpstrTitle = languageString(open ? kStrOpenTitle : kStrSaveTitle);
    if (open) {
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!(first->flags & NKFILESEL_SAVE)) dialog.Flags |= OFN_FILEMUSTEXIST;
    } else {
        dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    }

    enableImageWindows(false);
    const BOOL chosen = open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    enableImageWindows(true);

    if (chosen && dialog.nFilterIndex > 0) *filterIndex = static_cast<uint16_t>(dialog.nFilterIndex - 1);
    backslashesToSlashes(utf16(file));
    textCopy(path, NKMOD_PATH_UNITS, utf16(file));
    return chosen != FALSE;
}

// The "window" kind's selectFile: the module hands a chain of selections.
int32_t selectFileForScreen(void* owner, const NKMOD_FILESELINFO* first, uint16_t* filterIndex, char16_t* path) {
    return showFileDialog(static_cast<HWND>(owner), first, kMaxFileSelections, filterIndex, path) ? 1 : 0;
}

// The hook is a plain pointer of the window kind, constant-initialised there,
// so setting it while the program starts is safe.
[[maybe_unused]] const bool screenDialogHooked = [] {
    setScreenFileDialog(&selectFileForScreen);
    return true;
}();

}  // namespace

const NKMOD_LANGTABLE* systemStrings() {
    if (NKMOD_MACHINE* machine = currentMachine()) return machine->langTable;
    if (currentSystem) return &currentSystem->strings;
    // No system: the language's own strings (UI thread only).
    static NKMOD_LANGTABLE language{};
    language.resources = languageStrings ? languageStrings->resources : nullptr;
    return &language;
}

HRESULT fileDialog(HWND owner, const NKMOD_MENUITEM* item, uint16_t* filterIndex, char16_t* path) {
    if (!item) return 1;
    return showFileDialog(owner, item->fileSels, item->fileSelCount, filterIndex, path) ? 0 : 1;
}

const SystemRecentFile* reopenEntry() { return reopenSet ? &reopen : nullptr; }

const char16_t* openedFilePath() {
    if (loadedFile) return loadedFile->path;
    const NKMOD_MACHINE* machine = currentMachine();
    if (programOpen && machine && machine->programPath[0]) return machine->programPath;
    return nullptr;
}

void clearReopenEntry() {
    reopenSet = false;
    reopen = SystemRecentFile{};
}

HRESULT closeFile(bool reset) {
    if (!loadedFile && !programOpen) return 1;
    NKMOD_MACHINE* machine = currentMachine();
    // The closed path is the recent entry's or the program's; both go below.
    char16_t closed[NKMOD_PATH_UNITS] = {};
    if (loadedFile) {
        textCopy(closed, NKMOD_PATH_UNITS, loadedFile->path);
    } else if (machine) {
        textCopy(closed, NKMOD_PATH_UNITS, machine->programPath);
    }
    if (menuWindow) {
        const char16_t* name = machine && currentSystem ? utf16(resolveUiString(currentSystem->system->name)) : nullptr;
        char16_t title[600];
        formatWindowTitle(titlePrefix, name, nullptr, title, 600);
        SetWindowTextW(menuWindow, wide(title));
    }
    releaseProgram(machine, destroySourceView);
    debugInfoOps = nullDebugInfo();
    if (notifyHwnd()) SendMessageW(notifyHwnd(), UM_FILECLOSED, 0, reinterpret_cast<LPARAM>(closed));
    if (reset) resetAfterClose(machine);
    loadedFile = nullptr;
    return 0;
}

HRESULT openFileInSlot(const char16_t* path, uint32_t itemIndex, uint32_t code) {
    NKMOD_MACHINE* machine = currentMachine();
    if (!machine || !path) return E_INVALIDARG;
    // A path that does not fit would be cut on its way into the machine, the
    // reopen entry or the recent list, and could then name another file.
    if (textLength(path) >= NKMOD_PATH_UNITS) {
        logMessage(systemStrings(), kStrOpenFailed, path);
        return E_INVALIDARG;
    }
    SlotPlan plan;
    const int32_t planned = planSlotOpen(machine, itemIndex, code, &plan);
    if (planned == kHrAbort) {
        logMessage(systemStrings(), kStrOpenFailed, path);
        return E_ABORT;
    }
    if (planned != kHrOk) {
        // A code past the item's selections names no slot at all.
        if (!plan.slot) logMessage(systemStrings(), kStrOpenFailed, path);
        return E_INVALIDARG;
    }
    NKMOD_MENUITEM* item = plan.item;
    const uint32_t logMark = logWriteIndex();
    // Modules get a copy: the caller's text stays as it was.
    char16_t selected[NKMOD_PATH_UNITS];
    textCopy(selected, NKMOD_PATH_UNITS, path);

    if (plan.loader) {
        if (!plan.programBlock) {
            if (loadIntoMachineNoSave(machine, path, plan.slot) < 0) {
                reportFailure(path, logMark);
                return E_FAIL;
            }
        } else {
            // The program the machine runs stays its program when the file
            // is refused: the slot keeps its image, and with it the
            // program's path, save file and place in the title.
            const HeldProgram held = holdProgram(machine);
            const SystemRecentFile* heldFile = loadedFile;
            closeFile();
            const bool wasEmpty = !reopenSet;
            reopen.slotCode = code;
            textCopy(reopen.path, NKMOD_PATH_UNITS, path);
            reopenSet = true;
            if (wasEmpty && notifyHwnd()) SendMessageW(notifyHwnd(), UM_REOPENENABLED, 0, 0);
            const int32_t opened = openProgram(machine, path, plan.slot);
            debugInfoOps = machine->debugInfo;
            if (opened == kHrOutOfMemory) {
                const ScreensHeld held;
                MessageBoxW(notifyHwnd(), languageString(kStrNoMemory), languageString(kStrErrorCaption),
                            MB_OK | MB_ICONERROR);
                logMessage(systemStrings(), kStrOpenFailed, path);
                return E_OUTOFMEMORY;
            }
            if (opened < 0) {
                restoreProgram(machine, held);
                if (programOpen) loadedFile = heldFile;
                updateWindowTitle();
                reportFailure(path, logMark);
                return E_FAIL;
            }
        }
        if (item->target) {
            item->target->control(item->target, NKCTRL_SELECTMENU, static_cast<uint64_t>(item->command), selected);
        }
    } else {
        const int32_t answer = item->target ? item->target->control(item->target, NKCTRL_SELECTMENU,
                                                                    static_cast<uint64_t>(item->command), selected)
                                            : NKRESULT_UNSUPPORTED;
        if (answer != 0) {
            reportFailure(path, logMark);
            // Callers tell failure by the sign: a module's positive refusal
            // must not read as success.
            return answer < 0 ? answer : E_FAIL;
        }
    }
    if (plan.slot->flags & NKFILESEL_HISTORY) {
        addRecentFile(code, path);
    } else {
        // A program opened without a recent entry is named in the title all
        // the same.
        updateWindowTitle();
    }
    if (plan.slot->flags & NKFILESEL_RESET) resetMachine(machine, 1);
    // A load that worked may still have something to say (a cartridge
    // board that is not emulated): once, before the machine runs it.
    loadWarningBox(notifyHwnd(), path, logMark);
    return S_OK;
}

HRESULT openFileByExtension(const char16_t* path) {
    SlotMatch match;
    if (!findSlotByExtension(currentMachine(), path, &match)) return 1;
    const HRESULT result = openFileInSlot(path, match.itemIndex, match.code);
    if (notifyHwnd()) {
        SendMessageW(notifyHwnd(), UM_FILELOADED, result == S_OK ? 1 : 0, reinterpret_cast<LPARAM>(path));
    }
    return result;
}

}  // namespace nk
