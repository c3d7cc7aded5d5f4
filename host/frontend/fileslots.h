// File slots: the file selections of the items of a machine's module menus.
// A slot either lets the host load a file itself through the reader and
// target ports it names (a loader slot), or hands the path to the module
// that owns the item (NKCTRL_SELECTMENU). Slot codes are menu << 24 |
// block << 16 | item << 8 | selection; block 0 of a menu is its program
// block, whose loader slots make a file the machine's program.
//
// What needs no window system lives here and is tested natively: extension
// matching and the filter text of the file dialogs, finding the slot of a
// code or of a file's extension, the opened program with its source-file
// list, and closing it again. fileslots_win32.cpp adds the dialogs, the
// message boxes and the notifications of the shell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "settings.h"

namespace nk {

class CBaseWnd;

// ---------------------------------------------------------------------------
// Extensions and filters
// ---------------------------------------------------------------------------

// Whether one of the ";"-separated entries of filter is extension: the same
// length and equal without regard to ASCII letter case. An empty entry
// matches only an empty extension.
bool filterHasExtension(const char16_t* filter, const char16_t* extension);

// The file dialogs' filter text holds at most this many units.
constexpr size_t kFilterTextUnits = 1024;
// The most selections one list may hold (an item counts its own in 8 bits).
constexpr uint32_t kMaxFileSelections = 255;

// Resolves a selection's title (a text or a string reference) for showing.
using TitleResolver = const char16_t* (*)(const char16_t* title, void* context);

// The filter text of a dialog over count selections of the chain starting at
// first (count is cut at the chain's end and at kMaxFileSelections): for each
// selection the pair "title(patterns)" and "patterns", where the patterns
// are its extensions written "*.ext" joined by ";", each string ended by a
// 0; then one more 0. The units written including every 0, or -1 when the
// text does not fit in capacity (at most kFilterTextUnits are used) or there
// is no selection; out is then empty.
int32_t buildFilterText(const NKMOD_FILESELINFO* first, uint32_t count, TitleResolver resolve, void* context,
                        char16_t* out, size_t capacity);
// The extension a save dialog proposes: the first entry of the last of the
// count selections. False (out empty) when there is none or it does not fit.
bool defaultExtension(const NKMOD_FILESELINFO* first, uint32_t count, char16_t* out, size_t capacity);

// ---------------------------------------------------------------------------
// Finding slots
// ---------------------------------------------------------------------------

// The selection at index of the chain of an item's selections, or null when
// the item has no such selection (the index is checked against the item's
// count and against the chain itself).
const NKMOD_FILESELINFO* fileSelectionAt(const NKMOD_MENUITEM* item, uint32_t index);
// Block block of one of the machine's host menus, or null.
NKMOD_MENUINFO* menuBlock(const NKMOD_MACHINE* machine, uint32_t menu, uint32_t block);

// What opening a file in a slot will do.
struct SlotPlan {
    NKMOD_MENUINFO* record;
    NKMOD_MENUITEM* item;
    const NKMOD_FILESELINFO* slot;
    uint32_t selection;
    bool loader;       // the host loads the file (reader and target given)
    bool programBlock; // block 0: the file becomes the machine's program
};

// The plan for opening a file in selection code & 0xFF of item itemIndex of
// the block that code names: kHrOk; kHrAbort when the item or its heading
// is disabled; kHrInvalidArg when the code or item names no selection, or a
// loader slot has no reader.
int32_t planSlotOpen(const NKMOD_MACHINE* machine, uint32_t itemIndex, uint32_t code, SlotPlan* out);

// The first loader selection of the machine's file menu (records, their
// items and each item's selections in order) whose filter takes the
// extension of path; the code to open it with is item->slotCode | selection.
struct SlotMatch {
    NKMOD_MENUINFO* record;
    uint32_t itemIndex;
    uint32_t selection;
    uint32_t code;
};
bool findSlotByExtension(const NKMOD_MACHINE* machine, const char16_t* path, SlotMatch* out);
// The same walk over the selections a module handles itself (its menu item
// is given the path, as the item's own file dialog gives it: a disk drive's
// insert item) that open files (NKFILESEL_OPEN): where a file that no loader
// slot takes can still go.
bool findModuleSlotByExtension(const NKMOD_MACHINE* machine, const char16_t* path, SlotMatch* out);

// ---------------------------------------------------------------------------
// The opened program
// ---------------------------------------------------------------------------

// One source file of the opened program's debug information.
struct SourceFileItem {
    uint32_t flags;                     // kSourceLoadFailed, kSourceViewShown
    char16_t path[NKMOD_PATH_UNITS];    // where the text is read: the debug information's path (file->path)
                                        // until the user locates the file elsewhere
    const NKMOD_SRCFILE* file;
    const char16_t** lines;             // the text as the debugger loaded it (one block), or null
    uint32_t lineCount;
    const char16_t* name;               // after the last "/" of path
    CBaseWnd* sourceView;               // the debugger's view of the file, or null
    void* treeItem;                     // its entry in the debugger's file list
};
constexpr uint32_t kSourceLoadFailed = 1;
constexpr uint32_t kSourceViewShown = 2;

extern SourceFileItem* sourceFiles;
extern uint32_t sourceFileCount;

// Whether a program came in through a loader slot of a program block and has
// not been closed since. It is kept apart from the recent list: a slot
// without "history" opens a program as well, and it must be closed (its
// save file written, the machine reset) before the next one.
extern bool programOpen;

// The debug information's source files as a list: kHrOk (also with none:
// items null, count 0), or kHrOutOfMemory (nothing allocated).
int32_t collectSourceFiles(NKMOD_DEBUGINFO* info, SourceFileItem** items, uint32_t* count);
// Frees a list; destroyView is called for every item with a source view
// before its text is freed.
void freeSourceFiles(SourceFileItem* items, uint32_t count, void (*destroyView)(SourceFileItem* item));

// Loads path as the machine's program through a loader slot and collects its
// source files into sourceFiles: kHrOk; the loader's negative answer (the
// machine's program and the list stay as they were); kHrOutOfMemory when
// the list cannot be allocated (the program is loaded, without a list).
int32_t openProgram(NKMOD_MACHINE* machine, const char16_t* path, const NKMOD_FILESELINFO* slot);
// Lets go of the opened program: writes its save file, drops its path and
// debug information, frees the source-file list (destroyView as above) and
// clears programOpen. True when the machine held a program.
bool releaseProgram(NKMOD_MACHINE* machine, void (*destroyView)(SourceFileItem* item));
// The program a machine runs, held while it is closed for the next file: a
// file the machine refuses leaves the machine's program (the slot's target
// keeps its image), so its path and save path come back with it and its save
// is never written under the refused file's name.
struct HeldProgram {
    bool open = false;
    char16_t path[NKMOD_PATH_UNITS] = {};
    char16_t savePath[NKMOD_PATH_UNITS] = {};
};
HeldProgram holdProgram(const NKMOD_MACHINE* machine);
// After a load that failed: the held program is the machine's again, with its
// path, save path and programOpen. Its debug information does not come back
// (the reader that parsed the refused file may have freed it).
void restoreProgram(NKMOD_MACHINE* machine, const HeldProgram& held);
// The cold reset that follows closing a file: the description's "reset"
// section, NKCTRL_RESETIO and NKCTRL_RESET(1) to every instance unless that
// section failed, the program counter read again, then NKCTRL_UPDATE to
// every instance.
void resetAfterClose(NKMOD_MACHINE* machine);

#ifdef _WIN32
// The reopen entry (IDM_REOPEN) goes when another system is loaded.
void clearReopenEntry();
#endif

}  // namespace nk
