// The setup dialog's windows: the frame, its pages and their controls.
#include "setupdlg_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <imm.h>

#include <cstring>
#include <vector>

#include "app.h"
#include "direct3d.h"
#include "format.h"
#include "imagewnd.h"
#include "input.h"
#include "log.h"
#include "machinethread.h"
#include "nkmodwindow.h"
#include "playerwnd.h"
#include "resource_ids.h"
#include "sound.h"
#include "sysdesc.h"
#include "text.h"

namespace nk {

int32_t lastSetupPage = 0;

namespace {

const uint32_t kPageTitles[kSetupPageCount] = {IDS_SETUP_PAGE_SYSTEM, IDS_SETUP_PAGE_FILES, IDS_SETUP_PAGE_DISPLAY,
                                               IDS_SETUP_PAGE_MODE, IDS_SETUP_PAGE_ABOUT};
// The key list's first column, in pixels.
constexpr int kKeyColumnWidth = 216;
// Where the frame and its pages sit in a language's dialog templates (210,
// 212, 211, then 200-205).
constexpr int kFrameTemplate = 3;

CSetupDlg* self(void* object) { return static_cast<CSetupDlg*>(object); }

const NKMOD_RESTABLE* languageResources() { return languageStrings ? languageStrings->resources : nullptr; }

// A text of a system (its own strings first, then the language's).
const wchar_t* systemText(int32_t system, const char16_t* text) {
    const NKMOD_LANGTABLE* strings =
        system >= 0 && static_cast<uint32_t>(system) < systemCount ? &systemRecords[system].strings : nullptr;
    return wide(resolveUiStringIn(strings, languageResources(), text));
}

const wchar_t* notAssignedText(int32_t system) {
    static const char16_t kReference[3] = {0x0001, static_cast<char16_t>(IDS_SETUP_NOTASSIGNED), 0};
    return systemText(system, kReference);
}

int32_t comboSelection(HWND combo) {
    return combo ? static_cast<int32_t>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
}

void addComboText(HWND combo, const wchar_t* text) {
    if (combo) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void setCaretAtEnd(HWND edit) {
    const LRESULT length = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
}

SettingsEnvironment dialogEnvironment(std::vector<SettingsMode>* modes) {
    SettingsEnvironment env;
    modes->clear();
    for (uint32_t i = 0; i < displayModeCount; ++i) {
        const DisplayMode& m = displayModes[i];
        modes->push_back({m.width, m.height, m.refreshRate, m.depth, m.format});
    }
    env.modes = modes->data();
    env.modeCount = static_cast<uint32_t>(modes->size());
    env.desktopModeIndex = desktopModeIndex;
    env.soundDevices = soundDevices;
    env.soundDeviceCount = soundDeviceCount;
    env.fontCount = fontCount;
    env.systemCount = systemCount;
    return env;
}

// The key list wants every key for itself and lets none of them through:
// keys are assignments while it has the focus, read from the input devices.
LRESULT CALLBACK keyListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            return 0;
        case WM_DESTROY:
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            break;
        default:
            break;
    }
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

KeyCopy* rowCopy(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<KeyCopy*>(item.lParam);
}

// The assignment column of a row of system's key list.
void showAssignment(HWND list, int row, const KeyCopy& copy, int32_t system) {
    char16_t name[kKeyNameUnits];
    const wchar_t* text = notAssignedText(system);
    uint32_t code = 0;
    if (assignedKeyCode(copy, inputDevices, inputDeviceCount, &code)) {
        keyName(code, name);
        text = wide(name);
    }
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void storeShownPaths(CSetupDlg* d) {
    if (!d->keyCopies || d->shownSystem < 0 || static_cast<uint32_t>(d->shownSystem) >= d->keyCopies->systemCount) {
        return;
    }
    SystemCopy& copy = d->keyCopies->systems[d->shownSystem];
    const NkSystem* system = systemRecords[d->shownSystem].system;
    for (int slot = 0; slot < kMaxFileSlots && slot < system->fileSlotCount; ++slot) {
        if (d->pathEdits[slot]) GetWindowTextW(d->pathEdits[slot], wide(copy.paths[slot]), NKMOD_PATH_UNITS);
    }
}

// The keys and path rows of a system.
void showSystem(CSetupDlg* d, int32_t index) {
    const bool valid = index >= 0 && static_cast<uint32_t>(index) < systemCount && d->keyCopies &&
                       static_cast<uint32_t>(index) < d->keyCopies->systemCount;
    if (d->keyList) {
        SendMessageW(d->keyList, LVM_DELETEALLITEMS, 0, 0);
        if (valid) {
            SystemCopy& copy = d->keyCopies->systems[index];
            const SystemEntry& entry = systemRecords[index];
            for (uint32_t k = 0; k < copy.keyCount && k < entry.keyCount; ++k) {
                LVITEMW item{};
                item.mask = LVIF_TEXT | LVIF_PARAM;
                item.iItem = static_cast<int>(k);
                item.pszText = const_cast<wchar_t*>(systemText(index, entry.keyMap[k].key->label));
                item.lParam = reinterpret_cast<LPARAM>(&copy.keys[k]);
                const auto row =
                    static_cast<int>(SendMessageW(d->keyList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
                if (row >= 0) showAssignment(d->keyList, row, copy.keys[k], index);
            }
        }
    }
    if (index != d->shownSystem) {
        storeShownPaths(d);
        d->shownSystem = index;
    }
    const NkSystem* system = valid ? systemRecords[index].system : nullptr;
    const int slots = system ? (system->fileSlotCount < kMaxFileSlots ? system->fileSlotCount : kMaxFileSlots) : 0;
    for (int slot = 0; slot < kMaxFileSlots; ++slot) {
        const int show = slot < slots ? SW_SHOW : SW_HIDE;
        if (slot < slots) {
            if (d->slotTitles[slot])
                SetWindowTextW(d->slotTitles[slot], systemText(index, system->fileSlots[slot].title));
            if (d->pathEdits[slot]) {
                SetWindowTextW(d->pathEdits[slot], wide(d->keyCopies->systems[index].paths[slot]));
                setCaretAtEnd(d->pathEdits[slot]);
            }
        }
        if (d->slotTitles[slot]) ShowWindow(d->slotTitles[slot], show);
        if (d->pathEdits[slot]) ShowWindow(d->pathEdits[slot], show);
        if (d->browseButtons[slot]) ShowWindow(d->browseButtons[slot], show);
    }
    // A page without rows says why it is empty.
    if (slots == 0 && d->slotTitles[0]) {
        SetWindowTextW(d->slotTitles[0], languageString(IDS_SETUP_NOFILESLOTS));
        ShowWindow(d->slotTitles[0], SW_SHOW);
    }
}

// The about page's first line: the program's name and version.
void showVersion(CSetupDlg* d) {
    HWND line = GetDlgItem(d->pageWindows[4], IDC_SETUP_VERSION);
    if (!line) return;
    uint32_t version = 0xFFFFFFFF;
    readOwnVersion(&version);
    char16_t text[64];
    formatTitlePrefix(version, text, 64);
    SetWindowTextW(line, wide(text));
}

void updatePreview(CSetupDlg* d) {
    const FontSetting& choice = d->fontChoices[d->currentRole];
    if (choice.face >= fontCount || !d->preview) return;
    if (d->previewFont && d->previewFace == choice.face && d->previewSize == choice.size) return;
    LOGFONTW font = fontList[choice.face].logFont;
    font.lfHeight = choice.size;
    font.lfWidth = 0;
    HFONT made = CreateFontIndirectW(&font);
    if (!made) return;
    if (d->previewFont) DeleteObject(d->previewFont);
    d->previewFont = made;
    d->previewFace = choice.face;
    d->previewSize = choice.size;
    SendMessageW(d->preview, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
}

void showRoleFont(CSetupDlg* d) {
    const FontSetting& choice = d->fontChoices[d->currentRole];
    if (d->faceCombo) SendMessageW(d->faceCombo, CB_SETCURSEL, choice.face < fontCount ? choice.face : WPARAM(-1), 0);
    if (d->sizeCombo) SendMessageW(d->sizeCombo, CB_SETCURSEL, static_cast<WPARAM>(choice.size - kFontSizeMin), 0);
    updatePreview(d);
}

void showPage(CSetupDlg* d, int32_t page) {
    if (page < 0 || page >= static_cast<int32_t>(kSetupPageCount)) return;
    const auto target = reinterpret_cast<HWND>(SendMessageW(d->pageList, LB_GETITEMDATA, static_cast<WPARAM>(page), 0));
    if (!target || target == reinterpret_cast<HWND>(LB_ERR)) return;
    if (d->shownPage >= 0 && d->pageWindows[d->shownPage]) ShowWindow(d->pageWindows[d->shownPage], SW_HIDE);
    ShowWindow(target, SW_SHOW);
    d->shownPage = page;
    lastSetupPage = page;
}

void lookUpControls(CSetupDlg* d) {
    HWND* p = d->pageWindows;
    d->systemCombo = GetDlgItem(p[0], IDC_SETUP_SYSTEM);
    d->keyList = GetDlgItem(p[0], IDC_SETUP_KEYLIST);
    for (int slot = 0; slot < kMaxFileSlots; ++slot) {
        d->pathEdits[slot] = GetDlgItem(p[1], IDC_SETUP_PATH0 + slot);
        d->slotTitles[slot] = GetDlgItem(p[1], IDC_SETUP_SLOTTITLE0 + slot);
        d->browseButtons[slot] = GetDlgItem(p[1], IDC_SETUP_BROWSE0 + slot);
        if (d->pathEdits[slot]) SendMessageW(d->pathEdits[slot], EM_LIMITTEXT, NKMOD_PATH_UNITS - 1, 0);
    }
    d->modeCombo = GetDlgItem(p[2], IDC_SETUP_SCREENMODE);
    d->soundCombo = GetDlgItem(p[2], IDC_SETUP_SOUNDDEVICE);
    d->latencyEdit = GetDlgItem(p[2], IDC_SETUP_LATENCY);
    d->latencySpin = GetDlgItem(p[2], IDC_SETUP_LATENCYSPIN);
    d->rateCombo = GetDlgItem(p[2], IDC_SETUP_SAMPLERATE);
    d->volumeBar = GetDlgItem(p[2], IDC_SETUP_VOLUME);
    d->debuggerCheck = GetDlgItem(p[3], IDC_SETUP_DEBUGGER);
    d->roleCombo = GetDlgItem(p[3], IDC_SETUP_FONTROLE);
    d->faceCombo = GetDlgItem(p[3], IDC_SETUP_FONTFACE);
    d->sizeCombo = GetDlgItem(p[3], IDC_SETUP_FONTSIZE);
    d->preview = GetDlgItem(p[3], IDC_SETUP_FONTPREVIEW);
}

bool createPages(CSetupDlg* d) {
    HWND area = GetDlgItem(d->hwnd, IDC_SETUP_PAGEAREA);
    RECT rect{};
    if (area) {
        GetWindowRect(area, &rect);
        MapWindowPoints(HWND_DESKTOP, d->hwnd, reinterpret_cast<POINT*>(&rect), 2);
    }
    for (uint32_t i = 0; i < kSetupPageCount; ++i) {
        const auto* page = static_cast<const DLGTEMPLATE*>(languageStrings->dialogs[kFrameTemplate + 1 + i]);
        if (!page || d->pages[i].createModeless(d->hwnd, appInstance, page) != S_OK) return false;
        d->pageWindows[i] = d->pages[i].hwnd;
        SetWindowPos(d->pageWindows[i], nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        const auto item =
            SendMessageW(d->pageList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(languageString(kPageTitles[i])));
        SendMessageW(d->pageList, LB_SETITEMDATA, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(d->pageWindows[i]));
    }
    return true;
}

void initKeyList(CSetupDlg* d) {
    if (!d->keyList) return;
    SendMessageW(d->keyList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    SetWindowLongPtrW(d->keyList, GWLP_USERDATA, GetWindowLongPtrW(d->keyList, GWLP_WNDPROC));
    SetWindowLongPtrW(d->keyList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&keyListProc));
    RECT client{};
    GetClientRect(d->keyList, &client);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = kKeyColumnWidth;
    column.pszText = const_cast<wchar_t*>(languageString(IDS_SETUP_KEYCOLUMN));
    SendMessageW(d->keyList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL) - kKeyColumnWidth;
    column.pszText = const_cast<wchar_t*>(languageString(IDS_SETUP_ASSIGNCOLUMN));
    column.iSubItem = 1;
    SendMessageW(d->keyList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

void initDisplayAndSound(CSetupDlg* d) {
    std::vector<SettingsMode> modes;
    const SettingsEnvironment env = dialogEnvironment(&modes);
    const SetupValues values = setupValuesFrom(settings, env);
    char16_t text[64];
    for (uint32_t i = 0; i < env.modeCount; ++i) {
        formatModeText(env.modes[i], i == desktopModeIndex, text, 64);
        addComboText(d->modeCombo, wide(text));
    }
    if (d->modeCombo) SendMessageW(d->modeCombo, CB_SETCURSEL, static_cast<WPARAM>(values.screenMode), 0);
    for (uint32_t i = 0; i < soundDeviceCount; ++i) addComboText(d->soundCombo, wide(soundDeviceDescription(i)));
    if (d->soundCombo) SendMessageW(d->soundCombo, CB_SETCURSEL, static_cast<WPARAM>(values.soundDevice), 0);

    if (d->latencySpin) {
        SendMessageW(d->latencySpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(d->latencyEdit), 0);
        SendMessageW(d->latencySpin, UDM_SETRANGE32, kLatencyMin, kLatencyMax);
        SendMessageW(d->latencySpin, UDM_SETPOS32, 0, values.latency);
    }
    for (int32_t rate : kSampleRates) {
        formatText(text, 64, u"%d", rate);
        addComboText(d->rateCombo, wide(text));
    }
    if (d->rateCombo) SendMessageW(d->rateCombo, CB_SETCURSEL, static_cast<WPARAM>(values.sampleRate), 0);
    if (d->volumeBar) {
        SendMessageW(d->volumeBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, kVolumeMax));
        SendMessageW(d->volumeBar, TBM_SETTICFREQ, 10, 0);
        SendMessageW(d->volumeBar, TBM_SETPOS, TRUE, values.volume);
    }
    if (d->debuggerCheck) {
        SendMessageW(d->debuggerCheck, BM_SETCHECK, settings.debugger ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void initFonts(CSetupDlg* d) {
    for (uint32_t role = 0; role < kFontRoleCount; ++role) {
        addComboText(d->roleCombo, languageString(IDS_FONTROLE_FILELIST + role));
    }
    if (d->roleCombo) SendMessageW(d->roleCombo, CB_SETCURSEL, 0, 0);
    for (uint32_t i = 0; i < fontCount; ++i) addComboText(d->faceCombo, fontList[i].logFont.lfFaceName);
    char16_t text[8];
    for (int32_t size = kFontSizeMin; size <= kFontSizeMax; ++size) {
        formatText(text, 8, u"%d", size);
        addComboText(d->sizeCombo, wide(text));
    }
    showRoleFont(d);
}

// Message handlers -------------------------------------------------------------------

LRESULT onInitDialog(void* object, WPARAM, LPARAM) {
    CSetupDlg* d = self(object);
    d->captureTimer = 0;
    d->previewFont = nullptr;
    d->previewFace = d->previewSize = -1;
    d->lastCaptured = -1;
    d->shownSystem = settings.system;
    std::memcpy(d->fontChoices, settings.fonts, sizeof(d->fontChoices));
    d->currentRole = 0;
    d->shownPage = -1;

    d->pageList = GetDlgItem(d->hwnd, IDC_SETUP_PAGELIST);
    if (!languageStrings || !d->pageList || !createPages(d)) {
        logPrintf(u"\003setup : the dialog's pages could not be made");
        EndDialog(d->hwnd, -1);
        return 0;
    }
    const int32_t page =
        lastSetupPage >= 0 && lastSetupPage < static_cast<int32_t>(kSetupPageCount) ? lastSetupPage : 0;
    SendMessageW(d->pageList, LB_SETCURSEL, static_cast<WPARAM>(page), 0);
    showPage(d, page);
    lookUpControls(d);

    if (d->systemCombo && systemCount > 0) {
        EnableWindow(d->systemCombo, TRUE);
        for (uint32_t i = 0; i < systemCount; ++i) {
            const auto item = SendMessageW(
                d->systemCombo, CB_ADDSTRING, 0,
                reinterpret_cast<LPARAM>(systemText(static_cast<int32_t>(i), systemRecords[i].system->name)));
            SendMessageW(d->systemCombo, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
        }
        SendMessageW(d->systemCombo, CB_SETCURSEL, static_cast<WPARAM>(settings.system), 0);
    }
    initKeyList(d);
    showSystem(d, d->shownSystem);
    showVersion(d);
    initDisplayAndSound(d);
    initFonts(d);

    if (inputDevices && inputDeviceCount > 0 && d->inputSet.openCount() == 0) {
        d->inputSet.open(d->hwnd, inputDevices, inputDeviceCount, nullptr, 0);
    }
    ImmAssociateContextEx(d->hwnd, nullptr, IACE_CHILDREN);
    if (d->systemCombo) SetFocus(d->systemCombo);
    return 0;
}

LRESULT onDestroy(void* object, WPARAM, LPARAM) {
    CSetupDlg* d = self(object);
    if (d->captureTimer) {
        KillTimer(d->hwnd, d->captureTimer);
        d->captureTimer = 0;
    }
    if (d->previewFont) {
        if (d->preview) SendMessageW(d->preview, WM_SETFONT, 0, FALSE);
        DeleteObject(d->previewFont);
        d->previewFont = nullptr;
    }
    d->inputSet.close();
    return 0;
}

LRESULT onTimer(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (wParam != kCaptureTimerId || !d->keyList) return 0;
    d->inputSet.pollAll();
    const int32_t captured = firstPressedCode(d->inputSet);
    const int row = static_cast<int>(SendMessageW(d->keyList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    KeyCopy* selected = row >= 0 ? rowCopy(d->keyList, row) : nullptr;
    const CaptureStep step = captureKey(captured, &d->lastCaptured, selected, inputDevices, inputDeviceCount);
    if (!step.taken) return 0;
    if (step.changed) showAssignment(d->keyList, row, *selected, d->shownSystem);
    const int rows = static_cast<int>(SendMessageW(d->keyList, LVM_GETITEMCOUNT, 0, 0));
    const int next = rows > 0 ? (row + 1) % rows : 0;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    SendMessageW(d->keyList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(d->keyList, LVM_SETITEMSTATE, static_cast<WPARAM>(next), reinterpret_cast<LPARAM>(&state));
    SendMessageW(d->keyList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
    return 0;
}

LRESULT onCaptureStart(void* object, WPARAM, LPARAM) {
    CSetupDlg* d = self(object);
    if (!d->captureTimer) d->captureTimer = SetTimer(d->hwnd, kCaptureTimerId, kCaptureTimerMs, nullptr);
    d->lastCaptured = 0;
    return 0;
}

LRESULT onCaptureStop(void* object, WPARAM, LPARAM) {
    CSetupDlg* d = self(object);
    if (d->captureTimer) {
        KillTimer(d->hwnd, d->captureTimer);
        d->captureTimer = 0;
    }
    return 0;
}

LRESULT onSystemChosen(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    const int32_t index = comboSelection(d->systemCombo);
    if (index >= 0) showSystem(d, index);
    return 0;
}

LRESULT onPageChosen(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (HIWORD(wParam) != LBN_SELCHANGE) return 0;
    showPage(d, static_cast<int32_t>(SendMessageW(d->pageList, LB_GETCURSEL, 0, 0)));
    return 0;
}

LRESULT onBrowse(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    const int slot = LOWORD(wParam) - IDC_SETUP_BROWSE0;
    if (slot < 0 || slot >= kMaxFileSlots || !d->pathEdits[slot]) return 0;
    wchar_t title[NKMOD_PATH_UNITS] = {};
    if (d->slotTitles[slot]) GetWindowTextW(d->slotTitles[slot], title, NKMOD_PATH_UNITS);
    char16_t filter[NKMOD_PATH_UNITS + 16];
    browseFilter(utf16(title), filter, NKMOD_PATH_UNITS + 16);
    char16_t path[NKMOD_PATH_UNITS] = {};
    GetWindowTextW(d->pathEdits[slot], wide(path), NKMOD_PATH_UNITS);
    slashesToBackslashes(path);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = d->hwnd;
    dialog.lpstrFilter = wide(filter);
    dialog.lpstrFile = wide(path);
    dialog.nMaxFile = NKMOD_PATH_UNITS;
    dialog.lpstrTitle = languageString(IDS_ALLFILES);
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) return 0;
    backslashesToSlashes(path);
    SetWindowTextW(d->pathEdits[slot], wide(path));
    setCaretAtEnd(d->pathEdits[slot]);
    return 0;
}

LRESULT onRoleChosen(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    const int32_t role = comboSelection(d->roleCombo);
    if (role < 0 || role >= kFontRoleCount) return 0;
    d->currentRole = role;
    showRoleFont(d);
    return 0;
}

LRESULT onFaceChosen(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    const int32_t face = comboSelection(d->faceCombo);
    if (face < 0 || static_cast<uint32_t>(face) >= fontCount) return 0;
    d->fontChoices[d->currentRole].face = static_cast<uint16_t>(face);
    updatePreview(d);
    return 0;
}

LRESULT onSizeChosen(void* object, WPARAM wParam, LPARAM) {
    CSetupDlg* d = self(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    const int32_t entry = comboSelection(d->sizeCombo);
    if (entry < 0 || entry > kFontSizeMax - kFontSizeMin) return 0;
    d->fontChoices[d->currentRole].size = static_cast<uint16_t>(entry + kFontSizeMin);
    updatePreview(d);
    return 0;
}

LRESULT onOk(void* object, WPARAM, LPARAM) {
    CSetupDlg* d = self(object);
    storeShownPaths(d);
    if (d->keyCopies) {
        SystemEntry* loaded = currentMachine() ? currentSystem : nullptr;
        applySetupCopies(systemRecords, systemCount, *d->keyCopies, loaded, loaded ? currentMachine() : nullptr,
                         writeSetupFile);
    }

    std::vector<SettingsMode> modes;
    const SettingsEnvironment env = dialogEnvironment(&modes);
    SetupValues values = setupValuesFrom(settings, env);
    values.system = comboSelection(d->systemCombo);
    values.screenMode = comboSelection(d->modeCombo);
    values.soundDevice = comboSelection(d->soundCombo);
    if (d->latencySpin) {
        BOOL failed = FALSE;
        const auto latency =
            static_cast<int32_t>(SendMessageW(d->latencySpin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
        // An edit the up-down cannot read keeps the latency as it was.
        if (!failed) values.latency = latency;
    }
    values.sampleRate = comboSelection(d->rateCombo);
    if (d->volumeBar) values.volume = static_cast<int32_t>(SendMessageW(d->volumeBar, TBM_GETPOS, 0, 0));
    if (d->debuggerCheck) values.debugger = SendMessageW(d->debuggerCheck, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    std::memcpy(values.fonts, d->fontChoices, sizeof(values.fonts));
    const uint32_t flags = applySetupValues(values, env, &settings, &restartRequested);
    EndDialog(d->hwnd, static_cast<INT_PTR>(flags));
    return 0;
}

LRESULT onCancel(void* object, WPARAM, LPARAM) {
    EndDialog(self(object)->hwnd, 0);
    return 0;
}

const MESSAGEMAP kFrameMap[] = {
    {MM_MESSAGE, WM_INITDIALOG, &onInitDialog}, {MM_MESSAGE, WM_DESTROY, &onDestroy},
    {MM_MESSAGE, WM_TIMER, &onTimer},           {MM_COMMAND, IDOK, &onOk},
    {MM_COMMAND, IDCANCEL, &onCancel},          {MM_COMMAND, IDC_SETUP_PAGELIST, &onPageChosen},
};

// The systems combo sits on page 0, whose dialog is the one that hears of
// its selection.
const MESSAGEMAP kSystemPageMap[] = {
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_SETFOCUS), IDC_SETUP_KEYLIST), &onCaptureStart},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_KILLFOCUS), IDC_SETUP_KEYLIST), &onCaptureStop},
    {MM_COMMAND, IDC_SETUP_SYSTEM, &onSystemChosen},
};

const MESSAGEMAP kFilesPageMap[] = {
    {MM_COMMAND, IDC_SETUP_BROWSE0, &onBrowse}, {MM_COMMAND, IDC_SETUP_BROWSE1, &onBrowse},
    {MM_COMMAND, IDC_SETUP_BROWSE2, &onBrowse}, {MM_COMMAND, IDC_SETUP_BROWSE3, &onBrowse},
    {MM_COMMAND, IDC_SETUP_BROWSE4, &onBrowse}, {MM_COMMAND, IDC_SETUP_BROWSE5, &onBrowse},
    {MM_COMMAND, IDC_SETUP_BROWSE6, &onBrowse}, {MM_COMMAND, IDC_SETUP_BROWSE7, &onBrowse},
};

const MESSAGEMAP kFontsPageMap[] = {
    {MM_COMMAND, IDC_SETUP_FONTROLE, &onRoleChosen},
    {MM_COMMAND, IDC_SETUP_FONTFACE, &onFaceChosen},
    {MM_COMMAND, IDC_SETUP_FONTSIZE, &onSizeChosen},
};

template <size_t N>
constexpr uint32_t entries(const MESSAGEMAP (&)[N]) {
    return static_cast<uint32_t>(N);
}

}  // namespace

CSetupDlg::CSetupDlg(InputBackend* backend) : inputSet(backend) {}

CSetupDlg::CSetupDlg() : CSetupDlg(inputBackend()) {}

CSetupDlg::~CSetupDlg() { inputSet.close(); }

void CSetupDlg::registerMaps() {
    registerMessageMap(this, kFrameMap, entries(kFrameMap));
    pages[0].registerMessageMap(this, kSystemPageMap, entries(kSystemPageMap));
    pages[1].registerMessageMap(this, kFilesPageMap, entries(kFilesPageMap));
    pages[3].registerMessageMap(this, kFontsPageMap, entries(kFontsPageMap));
}

uint32_t runSetupDialog(CSetupDlg* dialog, HWND parent) {
    dialog->keyCopies = makeSetupCopies(systemRecords, systemCount);
    if (!dialog->keyCopies) {
        logPrintf(u"\003setup : not enough memory for the dialog");
        return 0;
    }
    closeInputDevices();
    closeSoundOutput();
    enableImageWindows(false);

    const auto* frame =
        languageStrings ? static_cast<const DLGTEMPLATE*>(languageStrings->dialogs[kFrameTemplate]) : nullptr;
    const INT_PTR result = frame ? dialog->runModal(parent, appInstance, frame) : -1;

    enableImageWindows(true);
    freeSetupCopies(dialog->keyCopies);
    dialog->keyCopies = nullptr;

    // A dialog that could not be shown stored nothing: as if cancelled.
    uint32_t flags = 0;
    if (result < 0) {
        logPrintf(u"\003setup : the dialog could not be shown");
    } else {
        flags = static_cast<uint32_t>(result);
    }

    if (flags & kSetupDebuggerChanged) {
        if (flags & kSetupSystemChanged) {
            unloadSystem();
            loadSystem(settings.system);
        }
        if (parent) DestroyWindow(parent);
    } else if (flags & kSetupSystemChanged) {
        unloadSystem();
        loadSystem(settings.system);
    } else {
        openInputDevices();
        openSoundOutput();
    }
    return flags;
}

uint32_t openSetupDialog(HWND owner) {
    CSetupDlg dialog;
    dialog.registerMaps();
    return runSetupDialog(&dialog, owner);
}

void installSetupDialog() { setSetupDialogRunner(&openSetupDialog); }

}  // namespace nk
