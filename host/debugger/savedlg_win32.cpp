// The save dialog: a range of the debug CPU's addresses saved as a listing,
// or a range of a memory space saved as raw bytes. The four fields take
// hexadecimal digits; the up-downs step the dialog's own unsigned values,
// so ranges above 0x7FFFFFFF behave like any other.
#include "dataviews_win32.h"

#include <commdlg.h>

#include <new>

#include "app.h"
#include "debugtext.h"
#include "format.h"
#include "machinecall.h"
#include "numparse.h"
#include "platform.h"
#include "resource_ids.h"
#include "savefiles.h"
#include "text.h"

namespace nk {

namespace {

CSaveDlg* self(void* object) { return static_cast<CSaveDlg*>(object); }

bool hasCpu(const NKMOD_MACHINE* machine) { return machine && machine->cpuctrl && machine->cpuctrl->disassemble; }

CSaveDlg::PathQuestion pathQuestion = nullptr;
void* pathQuestionContext = nullptr;

// Each kind of file remembers where it went last.
wchar_t listingPath[NKMOD_PATH_UNITS];
wchar_t memoryPath[NKMOD_PATH_UNITS];

bool askSystem(HWND owner, bool listing, wchar_t* path) {
    // "caption(*.txt)", 0, "*.txt", 0, "caption(*.*)", 0, "*.*", 0, 0
    wchar_t filter[512] = {};
    size_t at = 0;
    auto add = [&](const wchar_t* text) {
        const size_t n = wcslen(text);
        if (at + n + 2 >= 512) return;
        wcscpy(filter + at, text);
        at += n + 1;
    };
    wchar_t caption[200];
    formatString(caption, 200, L"%s(*.%s)", languageString(listing ? IDS_TEXTFILES : IDS_BINARYFILES),
                 listing ? L"txt" : L"bin");
    add(caption);
    add(listing ? L"*.txt" : L"*.bin");
    formatString(caption, 200, L"%s(*.*)", languageString(IDS_ALLFILES));
    add(caption);
    add(L"*.*");
    wchar_t title[200];
    formatString(title, 200, L"%s (%s)", languageString(IDS_SAVE_TITLE),
                 languageString(listing ? IDS_TAB_DISASM : IDS_TAB_MEMORY));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = NKMOD_PATH_UNITS;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = listing ? L"txt" : L"bin";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    return GetSaveFileNameW(&dialog) != FALSE;
}

bool askPath(HWND owner, bool listing, wchar_t* path) {
    if (pathQuestion) return pathQuestion(owner, listing, path, pathQuestionContext);
    return askSystem(owner, listing, path);
}

struct ListingCall {
    const char16_t* path;
    ListingSource source;
    uint32_t start, end;
    SaveResult result;
};

int32_t saveListingCall(void* context) {
    auto* call = static_cast<ListingCall*>(context);
    call->result = saveListingFile(call->path, call->source, call->start, call->end);
    return 0;
}

struct MemoryCall {
    const char16_t* path;
    NKMOD_MEMORYCTRL* memory;
    uint32_t address;
    uint64_t count;
    SaveResult result;
};

int32_t saveMemoryCall(void* context) {
    auto* call = static_cast<MemoryCall*>(context);
    call->result = saveMemoryFile(call->path, call->memory, call->address, call->count);
    return 0;
}

void reportFailure(HWND owner, SaveResult result, const wchar_t* path) {
    if (result == SaveResult::saved) return;
    const uint32_t text = result == SaveResult::openFailed ? IDS_MSG_OPEN_FAILED : IDS_MSG_WRITE_FAILED;
    messageBoxf(owner, languageString(text), languageString(IDS_ERROR_CAPTION), MB_ICONERROR | MB_OK, "s", path);
}

// The pairs of fields, their up-downs and buttons.
struct Pair {
    int start, end, startSpin, endSpin, button;
};
constexpr Pair kListingPair{IDC_SAVE_LISTSTART, IDC_SAVE_LISTEND, IDC_SAVE_LISTSTARTSPIN, IDC_SAVE_LISTENDSPIN,
                            IDC_SAVE_LISTING};
constexpr Pair kMemoryPair{IDC_SAVE_MEMSTART, IDC_SAVE_MEMEND, IDC_SAVE_MEMSTARTSPIN, IDC_SAVE_MEMENDSPIN,
                           IDC_SAVE_MEMORY};

}  // namespace

const void* saveDialogTemplate() { return languageStrings ? languageStrings->dialogs[0] : nullptr; }

void CSaveDlg::setPathQuestion(PathQuestion question, void* context) {
    pathQuestion = question;
    pathQuestionContext = context;
}

// The fields ----------------------------------------------------------------------

const MESSAGEMAP CSaveDlg::CHexField::messageMap[] = {
    {MM_MESSAGE, WM_CHAR, &CSaveDlg::CHexField::onChar},
};

CSaveDlg::CHexField::CHexField() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

LRESULT CSaveDlg::CHexField::onChar(void* object, WPARAM wParam, LPARAM lParam) {
    auto* field = static_cast<CHexField*>(object);
    const bool hex = (wParam >= L'0' && wParam <= L'9') || (wParam >= L'a' && wParam <= L'f') ||
                     (wParam >= L'A' && wParam <= L'F');
    if (wParam < 256 && (hex || wParam < 0x20)) return field->defaultProc(WM_CHAR, wParam, lParam);
    return 0;
}

// The dialog --------------------------------------------------------------------------

const MESSAGEMAP CSaveDlg::messageMap[] = {
    {MM_MESSAGE, WM_INITDIALOG, &CSaveDlg::onInitDialog},
    {MM_MESSAGE, WM_DESTROY, &CSaveDlg::onDestroyDialog},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(UDN_DELTAPOS), IDC_SAVE_LISTSTARTSPIN), &CSaveDlg::onDeltaPos},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(UDN_DELTAPOS), IDC_SAVE_LISTENDSPIN), &CSaveDlg::onDeltaPos},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(UDN_DELTAPOS), IDC_SAVE_MEMSTARTSPIN), &CSaveDlg::onDeltaPos},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(UDN_DELTAPOS), IDC_SAVE_MEMENDSPIN), &CSaveDlg::onDeltaPos},
    {MM_COMMAND, IDCANCEL, &CSaveDlg::onCancel},
    {MM_COMMAND, IDC_SAVE_SPACE, &CSaveDlg::onSpaceList},
    {MM_COMMAND, IDC_SAVE_LISTSTART, &CSaveDlg::onField},
    {MM_COMMAND, IDC_SAVE_LISTEND, &CSaveDlg::onField},
    {MM_COMMAND, IDC_SAVE_MEMSTART, &CSaveDlg::onField},
    {MM_COMMAND, IDC_SAVE_MEMEND, &CSaveDlg::onField},
    {MM_COMMAND, IDC_SAVE_LISTING, &CSaveDlg::onSaveListing},
    {MM_COMMAND, IDC_SAVE_MEMORY, &CSaveDlg::onSaveMemory},
};

CSaveDlg::CSaveDlg() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

CSaveDlg::~CSaveDlg() {
    CDialog::destroy(0);
    delete[] spaces;
}

INT_PTR CSaveDlg::run(HWND parent) {
    const void* dialogTemplate = saveDialogTemplate();
    if (!dialogTemplate) return -1;
    return runModal(parent, nullptr, static_cast<const DLGTEMPLATE*>(dialogTemplate));
}

void CSaveDlg::setField(int id, uint32_t value, uint32_t digits) {
    wchar_t text[16];
    formatString(text, 16, L"%0*X", static_cast<int>(digits), value);
    updating = true;
    SetDlgItemTextW(hwnd, id, text);
    updating = false;
}

void CSaveDlg::rangeChanged(bool listing) {
    const Pair& pair = listing ? kListingPair : kMemoryPair;
    bool valid;
    if (listing) {
        valid = hasCpu(currentMachine()) && saveRangeValid(listStart, listEnd, listFirst, listLast);
    } else {
        valid = selectedSpace >= 0 && static_cast<uint32_t>(selectedSpace) < spaceCount &&
                saveRangeValid(memStart, memEnd, spaces[selectedSpace].shownFirst, spaces[selectedSpace].shownLast);
    }
    // A field that holds no number counts as no range.
    wchar_t text[256];
    for (int id : {pair.start, pair.end}) {
        GetDlgItemTextW(hwnd, id, text, 256);
        uint32_t value = 0;
        if (parseNumberText(utf16(text), 16, &value) < 0) valid = false;
    }
    EnableWindow(GetDlgItem(hwnd, pair.button), valid ? TRUE : FALSE);
}

void CSaveDlg::fieldChanged(int id) {
    wchar_t text[256] = {};
    GetDlgItemTextW(hwnd, id, text, 256);
    uint32_t value = 0;
    const bool number = parseNumberText(utf16(text), 16, &value) >= 0;
    const bool listing = id == IDC_SAVE_LISTSTART || id == IDC_SAVE_LISTEND;
    if (number) {
        switch (id) {
            case IDC_SAVE_LISTSTART: listStart = value; break;
            case IDC_SAVE_LISTEND: listEnd = value; break;
            case IDC_SAVE_MEMSTART: memStart = value; break;
            default: memEnd = value; break;
        }
    }
    rangeChanged(listing);
}

void CSaveDlg::selectSpace(int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= spaceCount) return;
    selectedSpace = index;
    const SpaceEntry& entry = spaces[index];
    memDigits = addressDigits(entry.shownLast);
    memStart = entry.shownFirst;
    memEnd = entry.shownLast;
    setField(IDC_SAVE_MEMSTART, memStart, memDigits);
    setField(IDC_SAVE_MEMEND, memEnd, memDigits);
    rangeChanged(false);
}

LRESULT CSaveDlg::onInitDialog(void* object, WPARAM, LPARAM) {
    CSaveDlg* d = self(object);
    const int ids[4] = {IDC_SAVE_LISTSTART, IDC_SAVE_LISTEND, IDC_SAVE_MEMSTART, IDC_SAVE_MEMEND};
    for (int i = 0; i < 4; ++i) {
        HWND field = GetDlgItem(d->hwnd, ids[i]);
        SendMessageW(field, EM_LIMITTEXT, 8, 0);
        d->fields[i].attach(field);
    }
    NKMOD_MACHINE* machine = currentMachine();
    if (hasCpu(machine)) {
        d->listFirst = machine->addressRange.first;
        d->listLast = machine->addressRange.last;
    }
    d->listStart = d->listFirst;
    d->listEnd = d->listLast;
    d->listDigits = addressDigits(d->listLast);
    d->setField(IDC_SAVE_LISTSTART, d->listStart, d->listDigits);
    d->setField(IDC_SAVE_LISTEND, d->listEnd, d->listDigits);
    d->rangeChanged(true);

    uint32_t total = 0;
    for (uint32_t i = 0; machine && i < machine->memoryViewCount; ++i) {
        NKMOD_MEMORYCTRL* memory = machine->memoryViews[i];
        const NKMOD_MEMSPACE* rows = nullptr;
        const uint32_t n = memory && memory->getMemorySpaces ? memory->getMemorySpaces(memory, &rows) : 0;
        if (rows) total += n < 256 ? n : 256;
    }
    if (total == 0) return 1;
    d->spaces = new (std::nothrow) SpaceEntry[total];
    if (!d->spaces) return 1;
    HWND list = GetDlgItem(d->hwnd, IDC_SAVE_SPACE);
    for (uint32_t i = 0; i < machine->memoryViewCount && d->spaceCount < total; ++i) {
        NKMOD_MEMORYCTRL* memory = machine->memoryViews[i];
        const NKMOD_MEMSPACE* rows = nullptr;
        uint32_t n = memory && memory->getMemorySpaces ? memory->getMemorySpaces(memory, &rows) : 0;
        if (!rows) continue;
        if (n > 256) n = 256;
        wchar_t interfaceName[128] = L"???";
        const char16_t* name = machine->memoryViewNames ? machine->memoryViewNames[i] : nullptr;
        if (name) textCopy(utf16(interfaceName), 128, utf16(resolveUiString(name)));
        for (uint32_t r = 0; r < n && d->spaceCount < total; ++r) {
            const uint64_t size = memSpaceSize(rows[r]);
            if (size == 0) continue;
            SpaceEntry& entry = d->spaces[d->spaceCount];
            entry.memory = memory;
            entry.first = rows[r].first;
            entry.shownFirst = rows[r].shownFirst;
            const uint64_t last = uint64_t{rows[r].shownFirst} + size - 1;
            entry.shownLast = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(last);
            wchar_t text[256];
            const wchar_t* rowName = rows[r].name ? wide(rows[r].name) : L"";
            if (total > 1) {
                formatString(text, 256, L"%s%s", interfaceName, rowName);
            } else {
                formatString(text, 256, L"%s", rowName);
            }
            const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            if (at >= 0) SendMessageW(list, CB_SETITEMDATA, at, static_cast<LPARAM>(r << 16 | i));
            ++d->spaceCount;
        }
    }
    if (d->spaceCount == 0) return 1;
    EnableWindow(list, d->spaceCount > 1 ? TRUE : FALSE);
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    for (int id : {IDC_SAVE_MEMSTART, IDC_SAVE_MEMSTARTSPIN, IDC_SAVE_MEMEND, IDC_SAVE_MEMENDSPIN, IDC_SAVE_MEMORY}) {
        EnableWindow(GetDlgItem(d->hwnd, id), TRUE);
    }
    d->selectSpace(0);
    return 1;
}

LRESULT CSaveDlg::onDestroyDialog(void*, WPARAM, LPARAM) { return 0; }

LRESULT CSaveDlg::onDeltaPos(void* object, WPARAM, LPARAM lParam) {
    CSaveDlg* d = self(object);
    const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
    const int spin = static_cast<int>(change->hdr.idFrom);
    const bool listing = spin == IDC_SAVE_LISTSTARTSPIN || spin == IDC_SAVE_LISTENDSPIN;
    uint32_t first = d->listFirst, last = d->listLast, digits = d->listDigits;
    if (!listing) {
        if (d->selectedSpace < 0) return TRUE;
        first = d->spaces[d->selectedSpace].shownFirst;
        last = d->spaces[d->selectedSpace].shownLast;
        digits = d->memDigits;
    }
    uint32_t* value = spin == IDC_SAVE_LISTSTARTSPIN ? &d->listStart
                      : spin == IDC_SAVE_LISTENDSPIN ? &d->listEnd
                      : spin == IDC_SAVE_MEMSTARTSPIN ? &d->memStart
                                                      : &d->memEnd;
    // The step in unsigned 64-bit arithmetic, held inside the range.
    int64_t next = static_cast<int64_t>(*value) + change->iDelta;
    if (next < static_cast<int64_t>(first)) next = first;
    if (next > static_cast<int64_t>(last)) next = last;
    *value = static_cast<uint32_t>(next);
    const int field = spin == IDC_SAVE_LISTSTARTSPIN ? IDC_SAVE_LISTSTART
                      : spin == IDC_SAVE_LISTENDSPIN ? IDC_SAVE_LISTEND
                      : spin == IDC_SAVE_MEMSTARTSPIN ? IDC_SAVE_MEMSTART
                                                      : IDC_SAVE_MEMEND;
    d->setField(field, *value, digits);
    d->rangeChanged(listing);
    // The up-down keeps no position of its own.
    SetWindowLongPtrW(d->hwnd, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

LRESULT CSaveDlg::onCancel(void* object, WPARAM, LPARAM) {
    self(object)->destroy(0);
    return 0;
}

LRESULT CSaveDlg::onSpaceList(void* object, WPARAM wParam, LPARAM) {
    CSaveDlg* d = self(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    d->selectSpace(static_cast<int>(SendDlgItemMessageW(d->hwnd, IDC_SAVE_SPACE, CB_GETCURSEL, 0, 0)));
    return 0;
}

LRESULT CSaveDlg::onField(void* object, WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) == EN_CHANGE) self(object)->fieldChanged(LOWORD(wParam));
    return 0;
}

void CSaveDlg::saveListing() {
    NKMOD_MACHINE* machine = currentMachine();
    if (!hasCpu(machine) || !saveRangeValid(listStart, listEnd, listFirst, listLast)) return;
    if (!askPath(hwnd, true, listingPath)) return;
    HWND button = GetDlgItem(hwnd, IDC_SAVE_LISTING);
    EnableWindow(button, FALSE);
    char16_t path[NKMOD_PATH_UNITS];
    textCopy(path, NKMOD_PATH_UNITS, utf16(listingPath));
    ListingCall call{path, ListingSource{machine->cpuctrl, debugInfoOps, sourceFiles, sourceFileCount}, listStart,
                     listEnd, SaveResult::writeFailed};
    // The disassembler reads the CPU's memory: never beside a running command.
    runOnMachine(saveListingCall, &call);
    reportFailure(hwnd, call.result, listingPath);
    EnableWindow(button, TRUE);
}

void CSaveDlg::saveMemory() {
    if (selectedSpace < 0 || static_cast<uint32_t>(selectedSpace) >= spaceCount) return;
    const SpaceEntry entry = spaces[selectedSpace];
    if (!saveRangeValid(memStart, memEnd, entry.shownFirst, entry.shownLast)) return;
    if (!askPath(hwnd, false, memoryPath)) return;
    HWND button = GetDlgItem(hwnd, IDC_SAVE_MEMORY);
    EnableWindow(button, FALSE);
    char16_t path[NKMOD_PATH_UNITS];
    textCopy(path, NKMOD_PATH_UNITS, utf16(memoryPath));
    MemoryCall call{path, entry.memory, memStart - entry.shownFirst + entry.first, saveByteCount(memStart, memEnd),
                    SaveResult::writeFailed};
    runOnMachine(saveMemoryCall, &call);
    reportFailure(hwnd, call.result, memoryPath);
    EnableWindow(button, TRUE);
}

LRESULT CSaveDlg::onSaveListing(void* object, WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) == BN_CLICKED) self(object)->saveListing();
    return 0;
}

LRESULT CSaveDlg::onSaveMemory(void* object, WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) == BN_CLICKED) self(object)->saveMemory();
    return 0;
}

}  // namespace nk
