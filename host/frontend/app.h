// The application shell: start-up and shut-down, the settings, the language
// and system tables, loading a system and attaching the main window, the
// main menu, the command dispatcher and the localised texts. Everything here
// runs on the UI thread unless said otherwise.
//
// The loaded machine and the window that gets machine notifications are the
// run control's (machinethread.h): nk::currentMachine() and
// nk::notifyWindow(), set with nk::setCurrentMachine and nk::setNotifyWindow.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "machine.h"
#include "machinethread.h"
#include "menus.h"
#include "nkmod.h"
#include "settings.h"
#include "shellutil.h"

namespace nk {

class CPlayerWnd;

// ---------------------------------------------------------------------------
// Tables built at host start
// ---------------------------------------------------------------------------

// One accepted language resource file.
struct LanguageRecord {
    NKMOD_RESTABLE* resources;   // owned by the language list
    const char16_t* code;        // the folder name: "en-us", "ja", ...
    const char16_t* displayName; // its string 16386
    const void* menus[6];        // templates 100-105
    const void* dialogs[10];     // templates 210, 212, 211, 200-205
};

// A key of a system with the input device it is assigned to.
struct KeyMapEntry {
    SystemKey* key;
    Guid device;
    char16_t deviceText[36];
};

// One listed system.
struct SystemEntry {
    uint32_t setupChanged; // the setup file is written at host stop
    NkSystem* system;
    NKMOD_LANGTABLE strings; // its own translations and the language's resources
    KeyMapEntry* keyMap;
    uint32_t keyCount;
};

extern LanguageRecord* languageTable;
extern uint32_t languageCount;
extern LanguageRecord* languageStrings; // the current language
extern SystemEntry* systemRecords;
extern uint32_t systemCount;
extern SystemEntry* currentSystem; // the loaded system, or null

// ---------------------------------------------------------------------------
// Settings, fonts, icons
// ---------------------------------------------------------------------------

extern Settings settings;
extern Settings savedSettings;

// One font family the display offers.
struct FontListEntry {
    LOGFONTW logFont;
    uint8_t metrics[60];
};
extern FontListEntry* fontList;
extern uint32_t fontCount;
extern HFONT uiFonts[kFontRoleCount];
extern HICON windowIcon;      // icon 104, 16 x 16
extern HICON largeIcons[3];   // icons 110, 111, 112
// The program's small icons, shared with the framework's tree-list views
// (which define it): icons 105, 106, 32515, 32513, 32516, 32514, 107-112.
extern HIMAGELIST smallIconList;
constexpr int kSmallIconCount = 12;
// The twelve icons of module as a new 16 x 16 list; null without memory.
HIMAGELIST buildSmallIconList(HINSTANCE module);
// Non-zero asks WinMain to create the main window again (mode switch).
extern int32_t restartRequested;
// Whether the main window is the debugger's: runApplication sets it for each
// main window it makes, from the setting `debugger`.
extern int32_t debuggerWindowShown;
inline bool debuggerMode() { return debuggerWindowShown != 0; }

// The debugger, installed by the program's entry before runApplication
// (without it, as in the front end's own tests, every run shows the player).
class CWindow;
struct DebuggerHooks {
    // A new debugger main window object; runApplication makes its window.
    CWindow* (*createMainWindow)();
    // A system is about to be loaded, or was unloaded: the debugger forgets
    // its breakpoints and has no machine.
    void (*systemChanged)();
};
void setDebuggerHooks(const DebuggerHooks* hooks);

// ---------------------------------------------------------------------------
// Windows and menus
// ---------------------------------------------------------------------------

extern HWND menuWindow;          // the attached top window, or null
extern CPlayerWnd* playerWindow; // while the player is the top window
extern HMENU mainMenu;
extern char16_t titlePrefix[64];
// The opened file: an entry of the current system's recent list, or null.
extern const SystemRecentFile* loadedFile;
// The path of the opened file for the title and the player: the recent
// entry's, else that of a program opened through a slot without "history"
// (the kits' sources); null when neither is open.
const char16_t* openedFilePath();
// 1 while opening files is allowed (the debugger clears it while running).
extern int32_t openEnabled;
// The keyboard capture mode the machine asked for (0 none, 1 captured):
// written by modules on the machine thread, read by the UI thread.
extern std::atomic<int32_t> keyboardCaptured;
// The number of key-map entries of the loaded system (0 without one).
extern uint32_t inputKeyCount;
// The debug information of the loaded program (the null table otherwise).
extern NKMOD_DEBUGINFO* debugInfoOps;

// ---------------------------------------------------------------------------
// Start-up and shut-down
// ---------------------------------------------------------------------------

// The whole program: start-up, main windows, shut-down; the exit code.
int runApplication(HINSTANCE instance);
HRESULT startUp(HINSTANCE instance);
int shutDown();
void readSettings();
// 0 written, 1 unchanged, E_FAIL when the file cannot be written.
HRESULT writeSettings();
void createUiFonts();
// Gives a top window a client area of exactly width x height.
void resizeToClientSize(HWND window, int width, int height);
// Moves a top window that sticks out of its monitor's work area (after it
// grew) back onto it, as little as it takes (size and Z order kept).
void keepOnWorkArea(HWND window);
// Centres a top window in the work area (size and Z order kept).
void centreInWorkArea(HWND window);
HRESULT hostStart();
int hostStop();
int selectLanguage(int32_t index);

// ---------------------------------------------------------------------------
// Systems and the main window
// ---------------------------------------------------------------------------

HRESULT loadSystem(int32_t index);
// 0, or 1 when nothing was loaded.
int unloadSystem();
// 0 when a system is loaded, 1 when not.
int attachMainWindow(HWND window);
// 0, or 1 when no window was attached.
int detachMainWindow();

// ---------------------------------------------------------------------------
// Menus and titles
// ---------------------------------------------------------------------------

HMENU buildMainMenu();
void rebuildMainMenu();
void updateRecentMenu(HMENU menu, NkSystem* system);
// 1 when the recent list changed, 0 when the path led it already.
int addRecentFile(uint32_t code, const char16_t* path);
// Sets menuWindow's title for the loaded system and opened file.
void updateWindowTitle();
// The notification every module menu gets (any thread).
int32_t menuNotify(NKMOD_MENUINFO* record, uint32_t index, void* nodes);
// The position of the item with command id in the first submenu of menu
// holding it, with that submenu; -1 when none does.
int findMenuItem(HMENU menu, UINT id, HMENU* submenu);

// A Windows menu item that shows an item of a module menu; the nodes live
// exactly as long as the menu that shows them.
struct ModuleMenuNode {
    NKMOD_TREENODE link; // key: the command id
    NKMOD_MENUINFO* record;
    NKMOD_MENUITEM* item;
    HMENU menu;  // the menu holding the item
    HMENU popup; // the popup a heading opens, else null
    uint32_t slotCode;
    uint16_t commandId;
    uint16_t lastFilter; // the file dialog's last chosen filter
};
extern NKMOD_TREE moduleMenuItems;
ModuleMenuNode* findModuleMenuNode(uint32_t commandId);
void freeModuleMenuItems();
// Inserts a machine menu's records in place of an anchor: their number.
uint32_t insertModuleMenu(HMENU submenu, int position, NKMOD_MENUINFO* first);
// What IDM_OPEN runs for the loaded machine; 0 when nothing.
uint32_t machineOpenCommand();
// The image-window submenu of the main menu, or null.
HMENU imageWindowSubmenu();

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// Every main window routes WM_COMMAND here first; returns 0.
LRESULT dispatchCommand(HWND window, WPARAM wParam, LPARAM lParam);
void onModuleMenuCommand(HWND window, ModuleMenuNode* node);

// ---------------------------------------------------------------------------
// Localised texts
// ---------------------------------------------------------------------------

const wchar_t* languageString(uint32_t id);
const wchar_t* resolveUiString(const char16_t* text);
// The string table messages of the front end are logged through: the loaded
// machine's, the loaded system's, or null (the host takes the language's).
const NKMOD_LANGTABLE* systemStrings();
// A message box whose text is format filled with the arguments; format may
// come from a language file, so its conversions must match signature (see
// formatChecked). At most 511 characters are shown. A null parent is the
// desktop window.
int messageBoxf(HWND parent, const wchar_t* format, const wchar_t* caption, UINT type, const char* signature,
                ...);
// The error message of a failed load: the language's "Cannot load %s." for
// subject (a system's name or a file's path), followed by the first error
// the log took since logMark (logWriteIndex() before the load), which says
// why; for a file (isFile) that the log gives no reason for, that it does
// not exist when it does not. A null owner is the desktop window.
int loadFailureBox(HWND owner, const char16_t* subject, uint32_t logMark, bool isFile = false);
// The warning of a load that succeeded: the language's "%s is loaded, with a
// warning:" for subject, followed by the first warning the log took since
// logMark (a cartridge whose board is not emulated, a debug file left
// out). Shows nothing and answers 0 when the load logged no warning.
int loadWarningBox(HWND owner, const char16_t* subject, uint32_t logMark);
// A machine's menu command (item's text) that failed: an error box with the
// first error logged since logMark; none when nothing was logged (a command
// the user called off).
int commandFailureBox(HWND owner, const char16_t* item, uint32_t logMark);
// The host's questions to the user (a module's askUser), as a message box
// over the notify window: the buttons of the choices with their default
// answer first in focus.
int32_t askWithMessageBox(const char16_t* text, uint32_t choices, void* context);
// 0, 1 without version information, E_OUTOFMEMORY or E_FAIL.
HRESULT readOwnVersion(uint32_t* out);
// Wide formatting with the program's own format strings; a text that does
// not fit is cut, and the result is then -1.
int formatString(wchar_t* out, size_t capacity, const wchar_t* format, ...);

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* utf16(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }

// The window that gets machine notifications (notifyWindow()) as a handle.
inline HWND notifyHwnd() { return static_cast<HWND>(notifyWindow()); }

// ---------------------------------------------------------------------------
// The services the shell calls: sound output (sound.h), input devices
// (input.h), image windows, file slots and the serial pipe.
// ---------------------------------------------------------------------------

// Device lists of start-up: 0, or the error of DirectSound or DirectInput;
// a list stays empty when its device kind is missing, and the program runs
// silent or without keys.
HRESULT enumerateSoundDevices();
HRESULT createInputDeviceList();
// The sound devices the settings may name.
extern Guid* soundDevices;
extern uint32_t soundDeviceCount;
// The window that the input devices and the sound output are opened for:
// the machine's first screen's window, else the main window (a screen whose
// picture could not be shown may have no window of its own).
HWND machineWindow();
// With the loaded machine and its first screen: 0 or the error of the
// device; 1 when the machine has no sound source, no screen or no keys, or
// when no sound device is listed.
HRESULT openSoundOutput();
void closeSoundOutput();
HRESULT openInputDevices();
void closeInputDevices();
// At shut-down: the input devices, their list and DirectInput.
void releaseInputDevices();
// In player mode the first screen goes to the player window.
HRESULT createImageWindows(HWND parent);
void destroyImageWindows();
// File slots. The file dialog answers 0 with a chosen path, 1 when nothing
// was chosen; the reopen entry is null until a file was opened.
HRESULT fileDialog(HWND owner, const NKMOD_MENUITEM* item, uint16_t* filterIndex, char16_t* path);
const SystemRecentFile* reopenEntry();
// Closes the opened program: 0, or 1 when none was open. The machine is
// reset cold afterwards, so that the next program starts from a cold
// machine; a machine that is about to go (unloadSystem) is left as it ran,
// so that its saved state is the running one.
HRESULT closeFile(bool reset = true);
HRESULT openFileInSlot(const char16_t* path, uint32_t item, uint32_t code);
HRESULT openFileByExtension(const char16_t* path);
// The named-pipe serial line.
HRESULT openSerialPipe();
void closeSerialPipe();

}  // namespace nk

#endif  // _WIN32
