// Start-up, the settings, host start and stop, the language switch, loading
// a system, attaching the main window, and shut-down.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "direct3d.h"
#include "fileslots.h"
#include "framework.h"
#include "hostservices.h"
#include "imagewnd.h"
#include "inputmap.h"
#include "log.h"
#include "nkmodwindow.h"
#include "nullif.h"
#include "pingroup.h"
#include "platform.h"
#include "playerwnd.h"
#include "resource_ids.h"
#include "resources.h"
#include "setupdlg_win32.h"
#include "shellutil.h"
#include "sysdesc.h"
#include "text.h"

namespace nk {

LanguageRecord* languageTable = nullptr;
uint32_t languageCount = 0;
LanguageRecord* languageStrings = nullptr;
SystemEntry* systemRecords = nullptr;
uint32_t systemCount = 0;
SystemEntry* currentSystem = nullptr;

Settings settings;
Settings savedSettings;
FontListEntry* fontList = nullptr;
uint32_t fontCount = 0;
HFONT uiFonts[kFontRoleCount] = {};
HICON windowIcon = nullptr;
HICON largeIcons[3] = {};
int32_t restartRequested = 0;
int32_t debuggerWindowShown = 0;

HWND menuWindow = nullptr;
CPlayerWnd* playerWindow = nullptr;
uint32_t inputKeyCount = 0;
NKMOD_DEBUGINFO* debugInfoOps = nullptr;

namespace {

const wchar_t kFatalCaption[] = L"Fatal error";
const DebuggerHooks* debuggerHooks = nullptr;

void debuggerSystemChanged() {
    if (debuggerHooks && debuggerHooks->systemChanged) debuggerHooks->systemChanged();
}
const char16_t kSettingsFile[] = u"nuvok.ini";

EntryList<LanguageEntry> languageList;
EntryList<ConfigEntry> configList;

// Face names of fontList and the other lists the settings are resolved
// against, in table order.
std::vector<const char16_t*> fontFaceNames;
std::vector<const char16_t*> languageCodes;
std::vector<const char16_t*> systemNames;
std::vector<SettingsMode> settingsModes;

void fatalMessage(const wchar_t* text) { MessageBoxW(nullptr, text, kFatalCaption, MB_OK | MB_ICONERROR); }

// The command line: nuvok.exe [-system NAME] [FILE]. NAME picks the system
// of config/NAME.ini; FILE is opened in the system once its window is up, as
// a file dropped on the window is.
char16_t startupFile[NKMOD_PATH_UNITS];
constexpr size_t kSystemNameUnits = 260;
char16_t startupSystem[kSystemNameUnits];
bool startupSystemGiven = false;

// Read before the program folder becomes the current folder: a relative FILE
// names a file of the folder the program was started from.
void readCommandLine() {
    startupFile[0] = 0;
    startupSystem[0] = 0;
    startupSystemGiven = false;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return;
    for (int i = 1; i < count; ++i) {
        const char16_t* arg = utf16(args[i]);
        if (textCompare(arg, u"-system") == 0) {
            // A missing or overlong name is a name no system has.
            startupSystemGiven = true;
            startupSystem[0] = 0;
            if (i + 1 < count) textCopy(startupSystem, kSystemNameUnits, utf16(args[++i]));
            continue;
        }
        wchar_t full[NKMOD_PATH_UNITS];
        const DWORD units = GetFullPathNameW(args[i], NKMOD_PATH_UNITS, full, nullptr);
        if (units == 0 || units >= NKMOD_PATH_UNITS) {
            // Cutting the path would open another file, or none.
            logMessage(systemStrings(), kStrArgumentTooLong, static_cast<int32_t>(textLength(arg)));
        } else {
            textCopy(startupFile, NKMOD_PATH_UNITS, utf16(full));
            backslashesToSlashes(startupFile);
        }
    }
    LocalFree(args);
}

// The system the command line names becomes the one to load. A name that no
// listed system has is said, with the systems there are, and the program
// ends rather than starting another system in its place: false then.
bool applyStartupSystem() {
    if (!startupSystemGiven) return true;
    for (uint32_t k = 0; k < systemCount; ++k) {
        if (textCompare(systemRecords[k].system->shortName, startupSystem) == 0) {
            settings.system = static_cast<int32_t>(k);
            return true;
        }
    }
    std::u16string names;
    for (uint32_t k = 0; k < systemCount; ++k) {
        if (k) names += u", ";
        names += systemRecords[k].system->shortName;
    }
    NKMOD_LANGTABLE strings{};
    strings.resources = languageStrings ? languageStrings->resources : nullptr;
    logMessage(&strings, kStrNoSystem, startupSystem, names.c_str());
    messageBoxf(nullptr, languageString(kStrNoSystem), languageString(kStrErrorCaption), MB_OK | MB_ICONERROR, "ss",
                startupSystem, names.c_str());
    return false;
}

// The command line's file, opened once in the first main window; a file
// that cannot be opened is said in a message, as a file of the menu is.
//
// A file that no loader slot takes may still be one a module's own item of
// the file menu opens (a disk image for the drive's insert item): it goes
// there, as the item's file dialog would send it.
void openStartupFile() {
    if (!startupFile[0] || !currentMachine()) return;
    NKMOD_MACHINE* machine = currentMachine();
    SlotMatch match;
    const uint32_t logMark = logWriteIndex();
    if (findSlotByExtension(machine, startupFile, &match)) {
        breakMachine();
        closeFile();
        openFileByExtension(startupFile);
    } else if (findModuleSlotByExtension(machine, startupFile, &match)) {
        breakMachine();
        const HRESULT result = openFileInSlot(startupFile, match.itemIndex, match.code);
        if (result == E_ABORT) {
            // Said once the machine is up: its menu item for the file is
            // disabled (a disk drive without the unit that runs it). The
            // refusal's own "Cannot open" line is no reason.
            const uint32_t reasonMark = logWriteIndex();
            logMessage(systemStrings(), kStrSlotDisabled, startupFile);
            loadFailureBox(notifyHwnd(), startupFile, reasonMark, true);
        }
        if (notifyHwnd()) {
            SendMessageW(notifyHwnd(), UM_FILELOADED, result == S_OK ? 1 : 0, reinterpret_cast<LPARAM>(startupFile));
        }
    } else {
        logMessage(systemStrings(), kStrNoSlotForFile, startupFile);
        loadFailureBox(notifyHwnd(), startupFile, logMark, true);
    }
    startupFile[0] = 0;
}

// A machine that was built but logged an error while it was (the MSX
// without its BIOS, a file of its description that cannot be read) may not
// start at all: the first such error is shown, under the system's name.
void startProblemBox(const char16_t* systemName, uint32_t logMark) {
    char16_t text[512] = {0};
    if (!appendLogReason(text, 512, logMark)) return;
    // The reason follows an empty line; alone it needs none.
    const ScreensHeld held;
    MessageBoxW(notifyHwnd() ? notifyHwnd() : GetDesktopWindow(), wide(text + 2), wide(systemName),
                MB_OK | MB_ICONWARNING);
}

SettingsEnvironment settingsEnvironment() {
    SettingsEnvironment env;
    fontFaceNames.clear();
    for (uint32_t i = 0; i < fontCount; ++i) fontFaceNames.push_back(utf16(fontList[i].logFont.lfFaceName));
    env.fontFaces = fontFaceNames.data();
    env.fontCount = fontCount;
    settingsModes.clear();
    for (uint32_t i = 0; i < displayModeCount; ++i) {
        const DisplayMode& m = displayModes[i];
        settingsModes.push_back({m.width, m.height, m.refreshRate, m.depth, m.format});
    }
    env.modes = settingsModes.data();
    env.modeCount = static_cast<uint32_t>(settingsModes.size());
    env.desktopModeIndex = desktopModeIndex;
    env.soundDevices = soundDevices;
    env.soundDeviceCount = soundDeviceCount;
    languageCodes.clear();
    for (uint32_t i = 0; i < languageCount; ++i) languageCodes.push_back(languageTable[i].code);
    env.languageCodes = languageCodes.data();
    env.languageCount = languageCount;
    systemNames.clear();
    for (uint32_t i = 0; i < systemCount; ++i) systemNames.push_back(systemRecords[i].system->shortName);
    env.systemNames = systemNames.data();
    env.systemCount = systemCount;
    env.userLocale = GetUserDefaultLCID();
    return env;
}

// Font families of the display: counted first, then listed.
struct FontEnumeration {
    FontListEntry* entries;
    uint32_t count;
};

int CALLBACK fontFamilyProc(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD, LPARAM context) {
    auto* list = reinterpret_cast<FontEnumeration*>(context);
    if (logFont->lfFaceName[0] == L'@') return 1; // vertical variants
    if (list->entries) {
        FontListEntry& entry = list->entries[list->count];
        entry.logFont = *logFont;
        std::memcpy(entry.metrics, metrics, sizeof(entry.metrics) < sizeof(*metrics) ? sizeof(entry.metrics)
                                                                                       : sizeof(*metrics));
    }
    ++list->count;
    return 1;
}

HRESULT enumerateFonts() {
    HDC dc = GetDC(nullptr);
    LOGFONTW query{};
    query.lfCharSet = ANSI_CHARSET;
    FontEnumeration counting{nullptr, 0};
    EnumFontFamiliesExW(dc, &query, fontFamilyProc, reinterpret_cast<LPARAM>(&counting), 0);
    HRESULT result = S_OK;
    if (counting.count > 0) {
        fontList = static_cast<FontListEntry*>(memAllocZero(counting.count * sizeof(FontListEntry)));
        if (!fontList) {
            result = E_OUTOFMEMORY;
        } else {
            FontEnumeration filling{fontList, 0};
            EnumFontFamiliesExW(dc, &query, fontFamilyProc, reinterpret_cast<LPARAM>(&filling), 0);
            // The display may have changed between the passes.
            fontCount = filling.count < counting.count ? filling.count : counting.count;
        }
    }
    ReleaseDC(nullptr, dc);
    return result;
}

bool hasTemplates(NKMOD_RESTABLE* resources, LanguageRecord* record) {
    static const int kDialogIds[10] = {210, 212, 211, 200, 201, 202, 203, 204, 205, 0};
    for (int i = 0; i < 6; ++i) {
        record->menus[i] = resourceData(resources, 4, 100 + i, nullptr);
        if (!record->menus[i]) return false;
    }
    for (int i = 0; i < 9; ++i) {
        record->dialogs[i] = resourceData(resources, 5, kDialogIds[i], nullptr);
        if (!record->dialogs[i]) return false;
    }
    return true;
}

void freeSystemTables() {
    for (uint32_t i = 0; i < systemCount; ++i) freeMachineStrings(&systemRecords[i].strings);
    memFree(systemRecords);
    systemRecords = nullptr;
    systemCount = 0;
    memFree(languageTable);
    languageTable = nullptr;
    languageCount = 0;
    languageStrings = nullptr;
    freeConfigurations(&configList);
    freeLanguages(&languageList);
}

// The key map of every system: each key's device, read from the text the
// setup file holds; a key whose text is no device goes back to its default.
void buildKeyMap(SystemEntry& entry, KeyMapEntry* keys) {
    NkSystem* system = entry.system;
    entry.keyMap = keys;
    entry.keyCount = system->keyCount;
    for (uint32_t k = 0; k < system->keyCount; ++k) {
        SystemKey& key = system->keys[k];
        KeyMapEntry& map = keys[k];
        map.key = &key;
        if (textToGuid(key.device, &map.device) != kHrOk) {
            key.assignedCode = key.defaultCode;
            std::memset(&map.device, 0, sizeof(map.device));
            // A default key is on the first input device (a keyboard when
            // there is one).
            if (key.assignedCode != 0 && inputDeviceCount > 0) map.device = inputDevices[0].guid;
        }
        guidToText(map.device, map.deviceText);
        key.device = map.deviceText;
    }
}

void resetMachineStrings(SystemEntry& entry) {
    freeMachineStrings(&entry.strings);
    loadMachineStrings(&entry.strings, languageStrings ? languageStrings->resources : nullptr, entry.system);
}

void sendToNotifyWindow(UINT message) {
    if (notifyHwnd()) SendMessageW(notifyHwnd(), message, 0, 0);
}

void broadcastSoundFormat(NKMOD_MACHINE* machine) {
    if (waveSource && hostReady()) {
        broadcastControl(machine, NKCTRL_SETSOUNDFORMAT, static_cast<uint64_t>(settings.frequency), nullptr);
    }
}

// The player without a machine: no picture, 320 x 240, centred.
void showEmptyPlayer() {
    if (!playerWindow) return;
    detachScreenFromPlayer();
    attachScreenToPlayer(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and fonts
// ---------------------------------------------------------------------------

void readSettings() {
    const SettingsEnvironment env = settingsEnvironment();
    readSettingsFile(kSettingsFile, env, &settings, &savedSettings);
    if (settings.language >= 0 && static_cast<uint32_t>(settings.language) < languageCount) {
        languageStrings = &languageTable[settings.language];
        for (uint32_t i = 0; i < systemCount; ++i) resetMachineStrings(systemRecords[i]);
    }
}

HRESULT writeSettings() {
    const SettingsEnvironment env = settingsEnvironment();
    return writeSettingsFile(kSettingsFile, settings, &savedSettings, env);
}

void createUiFonts() {
    for (int role = 0; role < kFontRoleCount; ++role) {
        if (uiFonts[role]) DeleteObject(uiFonts[role]);
        const FontSetting& font = settings.fonts[role];
        const bool known = font.face < fontCount;
        const LOGFONTW* face = known ? &fontList[font.face].logFont : nullptr;
        uiFonts[role] = CreateFontW(font.size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    face ? face->lfCharSet : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                    face ? face->lfPitchAndFamily : DEFAULT_PITCH, face ? face->lfFaceName : L"");
    }
}

void resizeToClientSize(HWND window, int width, int height) {
    RECT outer;
    RECT client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    if (client.right == width && client.bottom == height) return;
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(window, nullptr, 0, 0, (outer.right - outer.left) - (client.right - width),
                 outer.bottom - outer.top, flags);
    // A menu bar that wraps changes the client height once the width changed.
    for (int pass = 0; pass < 2; ++pass) {
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        if (client.right == width && client.bottom == height) return;
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left,
                     (outer.bottom - outer.top) - (client.bottom - height), flags);
    }
}

void keepOnWorkArea(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const WindowOrigin origin = originOnWorkArea({rect.left, rect.top, rect.right, rect.bottom},
                                                 {work.left, work.top, work.right, work.bottom});
    if (origin.x == rect.left && origin.y == rect.top) return;
    SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void centreInWorkArea(HWND window) {
    RECT work;
    RECT rect;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &rect);
    const int left = work.left + ((work.right - work.left) - (rect.right - rect.left)) / 2;
    const int top = work.top + ((work.bottom - work.top) - (rect.bottom - rect.top)) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// Host start and stop, languages
// ---------------------------------------------------------------------------

HRESULT hostStart() {
    menuWindow = nullptr;
    mainMenu = nullptr;
    languageStrings = nullptr;
    currentSystem = nullptr;
    setCurrentMachine(nullptr);
    setNotifyWindow(nullptr);
    languageTable = nullptr;
    languageCount = 0;
    systemRecords = nullptr;
    systemCount = 0;
    debugInfoOps = nullDebugInfo();

    if (buildHostServices() != 0) {
        fatalMessage(L"nuvok_init is missing.");
        return E_FAIL;
    }
    setQuestionHandler(askWithMessageBox, nullptr);
    registerWindowKind();

    // A stray folder in "lang" is no reason to stop while real languages
    // were found.
    listLanguages(&languageList);
    if (languageList.count == 0) {
        fatalMessage(L"Resource file is missing.");
        hostStop();
        return E_FAIL;
    }
    languageTable = static_cast<LanguageRecord*>(memAllocZero(languageList.count * sizeof(LanguageRecord)));
    if (!languageTable) {
        fatalMessage(L"Not enough memory.");
        hostStop();
        return E_FAIL;
    }
    for (LanguageEntry* entry = languageList.first; entry; entry = entry->next) {
        LanguageRecord& record = languageTable[languageCount];
        std::memset(&record, 0, sizeof(record));
        if (!hasTemplates(entry->resources, &record)) continue;
        record.resources = entry->resources;
        record.code = entry->folderName;
        record.displayName = entry->displayName;
        ++languageCount;
    }
    if (languageCount == 0) {
        fatalMessage(L"Resource file is missing.");
        hostStop();
        return E_FAIL;
    }

    ConfigProblem problem;
    if (listConfigurations(&configList, &problem) != 0) {
        if (problem.path[0]) {
            // The descriptions are there, but none can be used: say what is
            // wrong with the first one.
            char16_t what[600];
            describeConfigProblem(problem, what, 600);
            wchar_t text[700];
            formatString(text, 700, L"No usable system description.\n\n%s.", what);
            fatalMessage(text);
        } else {
            fatalMessage(L"Config file is missing.");
        }
        hostStop();
        return E_FAIL;
    }
    uint32_t keys = 0;
    for (ConfigEntry* entry = configList.first; entry; entry = entry->next) keys += entry->system->keyCount;
    const size_t bytes = configList.count * sizeof(SystemEntry) + keys * sizeof(KeyMapEntry);
    systemRecords = static_cast<SystemEntry*>(memAllocZero(static_cast<uint32_t>(bytes)));
    if (!systemRecords) {
        fatalMessage(L"Not enough memory.");
        hostStop();
        return E_FAIL;
    }
    // The key maps follow the system entries in the same block.
    KeyMapEntry* nextKeys = reinterpret_cast<KeyMapEntry*>(systemRecords + configList.count);
    for (ConfigEntry* entry = configList.first; entry; entry = entry->next) {
        SystemEntry& system = systemRecords[systemCount++];
        system.system = entry->system;
        loadMachineStrings(&system.strings, nullptr, nullptr);
        buildKeyMap(system, nextKeys);
        nextKeys += entry->system->keyCount;
    }

    if (startMachineThread() != 0) {
        fatalMessage(L"Thread create failed.");
        hostStop();
        return E_FAIL;
    }
    openSerialPipe();
    return S_OK;
}

int hostStop() {
    stopMachineThread();
    closeSerialPipe();
    unloadSystem();
    for (uint32_t i = 0; i < systemCount; ++i) {
        if (systemRecords[i].setupChanged) writeSetupFile(systemRecords[i].system);
    }
    freeSystemTables();
    return 0;
}

int selectLanguage(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= languageCount) return 0;
    settings.language = index;
    languageStrings = &languageTable[index];
    for (uint32_t i = 0; i < systemCount; ++i) resetMachineStrings(systemRecords[i]);
    return 0;
}

// ---------------------------------------------------------------------------
// Systems and the main window
// ---------------------------------------------------------------------------

HRESULT loadSystem(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= systemCount) return E_FAIL;
    // One machine at a time.
    if (currentMachine()) unloadSystem();
    SystemEntry& entry = systemRecords[index];
    debuggerSystemChanged();

    pinGroupInit(&inputPins, nullptr);
    freeModuleMenuItems();
    loadedFile = nullptr;
    clearReopenEntry();
    waveSource = nullptr;
    waveBlock = nullptr;
    keyboardCaptured = 0;
    inputKeyCount = 0;

    // A failed build's message names the first error the build logged.
    const uint32_t logMark = logWriteIndex();
    NKMOD_MACHINE* machine = buildMachine(&entry.strings, entry.system);
    if (machine) {
        setCurrentMachine(machine);
        debugInfoOps = machine->debugInfo;
        broadcastSoundFormat(machine);
        currentSystem = &entry;
        inputKeyCount = entry.keyCount;
        settings.system = index;
        if (menuWindow) {
            rebuildMainMenu();
            createImageWindows(menuWindow);
            openInputDevices();
            openSoundOutput();
            sendToNotifyWindow(UM_MACHINELOADED);
        }
        if (notifyHwnd()) updateWindowTitle();
        machine->sync = static_cast<uint8_t>(settings.sync);
        startProblemBox(utf16(resolveUiString(entry.system->name)), logMark);
        return S_OK;
    }

    waveSource = nullptr;
    waveBlock = nullptr;
    if (menuWindow) rebuildMainMenu();
    showEmptyPlayer();
    // The name may be one of the system's own strings. The debugger says it
    // too: its log is not where a user looks for why nothing runs.
    const char16_t* name = resolveUiStringIn(&entry.strings, languageStrings ? languageStrings->resources : nullptr,
                                             entry.system->name);
    loadFailureBox(notifyHwnd(), name, logMark);
    return E_FAIL;
}

int unloadSystem() {
    NKMOD_MACHINE* machine = currentMachine();
    if (!machine) return 1;
    breakMachine();
    if (menuWindow) {
        SetWindowTextW(menuWindow, wide(titlePrefix));
        closeInputDevices();
        closeSoundOutput();
        destroyImageWindows();
    }
    // The machine's state is saved as it ran: no reset before it goes.
    closeFile(false);
    setCurrentMachine(nullptr);
    destroyMachine(machine);
    debuggerSystemChanged();
    freeModuleMenuItems();
    currentSystem = nullptr;
    loadedFile = nullptr;
    waveSource = nullptr;
    waveBlock = nullptr;
    debugInfoOps = nullDebugInfo();
    if (menuWindow) {
        if (mainMenu) {
            SetMenu(menuWindow, nullptr);
            DestroyMenu(mainMenu);
            mainMenu = nullptr;
        }
        sendToNotifyWindow(UM_MACHINEUNLOADED);
    }
    return 0;
}

HWND machineWindow() {
    const CNkmodWindow* first = firstScreenWindow();
    if (first && first->windowHandle) return static_cast<HWND>(first->windowHandle);
    return menuWindow;
}

int attachMainWindow(HWND window) {
    menuWindow = window;
    mainMenu = buildMainMenu();
    SetMenu(window, mainMenu);
    NKMOD_MACHINE* machine = currentMachine();
    if (machine && currentSystem) {
        broadcastSoundFormat(machine);
        createImageWindows(window);
        openInputDevices();
        openSoundOutput();
        updateWindowTitle();
        return 0;
    }
    showEmptyPlayer();
    return 1;
}

int detachMainWindow() {
    if (!menuWindow) return 1;
    breakMachine();
    closeInputDevices();
    closeSoundOutput();
    destroyImageWindows();
    if (currentMachine()) SendMessageW(menuWindow, UM_MACHINEUNLOADED, 0, 0);
    if (mainMenu) {
        SetMenu(menuWindow, nullptr);
        DestroyMenu(mainMenu);
        freeModuleMenuItems();
        mainMenu = nullptr;
    }
    menuWindow = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Start-up, the main window loop, shut-down
// ---------------------------------------------------------------------------

HIMAGELIST buildSmallIconList(HINSTANCE module) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, kSmallIconCount, 0);
    if (!list) return nullptr;
    static const int kSmallIcons[kSmallIconCount] = {105, 106, 32515, 32513, 32516, 32514,
                                                     107, 108, 109,   110,   111,   112};
    for (int id : kSmallIcons) {
        HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        if (icon) {
            ImageList_AddIcon(list, icon);
            DestroyIcon(icon);
        }
    }
    return list;
}

HRESULT startUp(HINSTANCE instance) {
    std::memset(uiFonts, 0, sizeof(uiFonts));
    fontList = nullptr;
    fontCount = 0;
    smallIconList = nullptr;
    languageTable = nullptr;
    systemRecords = nullptr;
    restartRequested = 0;

    readCommandLine();
    char16_t folder[NKMOD_PATH_UNITS];
    if (getProgramDirectory(folder, NKMOD_PATH_UNITS) >= 0) setCurrentDirectory(folder);
    makeDirectory(u"state");
    makeDirectory(u"setup");

    initWindowFramework(instance);
    // The main windows' setup command opens the setup dialog.
    installSetupDialog();

    HRESULT result = enumerateFonts();
    if (FAILED(result)) {
        shutDown();
        return result;
    }
    // Without a display-mode list there is no picture: that ends the program.
    result = enumDisplayModes();
    if (FAILED(result)) {
        shutDown();
        fatalMessage(L"Direct3D 9 is not available.");
        return result;
    }
    // Without sound or input devices the program runs silent and without keys.
    enumerateSoundDevices();
    createInputDeviceList();

    result = hostStart();
    if (FAILED(result)) {
        shutDown();
        return result;
    }
    readSettings();
    if (!applyStartupSystem()) {
        shutDown();
        return E_FAIL;
    }

    smallIconList = buildSmallIconList(instance);
    windowIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_NUVOK), IMAGE_ICON, 16, 16, 0));
    for (int i = 0; i < 3; ++i) largeIcons[i] = LoadIconW(instance, MAKEINTRESOURCEW(110 + i));

    createUiFonts();
    selectLanguage(settings.language);
    // The first system is loaded for the main window about to be made.
    debuggerWindowShown = settings.debugger && debuggerHooks && debuggerHooks->createMainWindow ? 1 : 0;
    if (settings.system != -1) loadSystem(settings.system);
    return S_OK;
}

int shutDown() {
    if (languageTable) writeSettings();
    memFree(fontList);
    fontList = nullptr;
    fontCount = 0;
    for (HFONT& font : uiFonts) {
        if (font) DeleteObject(font);
        font = nullptr;
    }
    if (smallIconList) ImageList_Destroy(smallIconList);
    smallIconList = nullptr;
    if (hostReady()) hostStop();
    releaseInputDevices();
    releaseDisplayModes();
    shutdownWindowFramework();
    return 0;
}

void setDebuggerHooks(const DebuggerHooks* hooks) { debuggerHooks = hooks; }

int runApplication(HINSTANCE instance) {
    if (FAILED(startUp(instance))) return 1;
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    int exitCode = 0;
    for (;;) {
        const bool debugger = settings.debugger && debuggerHooks && debuggerHooks->createMainWindow;
        debuggerWindowShown = debugger ? 1 : 0;
        CWindow* window = debugger ? debuggerHooks->createMainWindow() : new (std::nothrow) CPlayerWnd();
        if (!window) {
            // Everything the run changed is still saved before the program ends.
            const std::wstring text = languageString(kStrNoMemory);
            shutDown();
            MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
            return 1;
        }
        // The player sizes itself to its picture; the debugger takes the
        // system's default size.
        const HRESULT created = window->createFrameworkWindow(
            0, nullptr, L"nuvok", debugger ? WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
            CW_USEDEFAULT, debugger ? CW_USEDEFAULT : 32, debugger ? CW_USEDEFAULT : 240, nullptr, nullptr);
        if (created == S_OK) {
            UpdateWindow(window->hwnd);
            ShowWindow(window->hwnd, SW_SHOW);
            openStartupFile();
            window->runMessageLoop(accelerators);
        }
        delete window;
        if (created != S_OK) {
            shutDown();
            fatalMessage(L"The main window cannot be created.");
            exitCode = 1;
            return exitCode;
        }
        const int32_t restart = restartRequested;
        restartRequested = 0;
        if (!restart) break;
    }
    shutDown();
    return exitCode;
}

}  // namespace nk
