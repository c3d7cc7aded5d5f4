// The setup dialog: a modal frame (template 200) with a page list and five
// pages (templates 201-205) created inside it: the system and its keys, the
// file paths, display and sound, the main-window mode and the role fonts,
// and a page about the program. Everything is edited on copies and stored at
// OK (setupdlg.h); runSetupDialog then reloads the system, reopens input and
// sound, or lets the main window be made again in the other mode.
//
// The key list captures assignments from the dialog's own opened input
// devices: while the list has the focus, a 30 ms timer polls them and the
// first pressed code goes to the selected row, which then moves on.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "framework.h"
#include "inputmap.h"
#include "settings.h"
#include "setupdlg.h"

namespace nk {

constexpr uint32_t kSetupPageCount = 5;
// The key-capture timer on the frame.
constexpr UINT_PTR kCaptureTimerId = 1000;
constexpr UINT kCaptureTimerMs = 30;

class CSetupDlg : public CDialog {
public:
    // The capture devices are opened through backend, from the program's
    // input-device list.
    explicit CSetupDlg(InputBackend* backend);
    CSetupDlg();
    ~CSetupDlg() override;

    // The frame's and the pages' message maps; the frame handles them all.
    void registerMaps();

    InputDeviceSet inputSet;
    CDialog pages[kSetupPageCount];
    HWND pageList = nullptr;
    HWND pageWindows[kSetupPageCount] = {};
    int32_t shownPage = -1;

    // Page 0
    HWND systemCombo = nullptr;
    HWND keyList = nullptr;
    // Page 1
    HWND pathEdits[kMaxFileSlots] = {};
    HWND slotTitles[kMaxFileSlots] = {};
    HWND browseButtons[kMaxFileSlots] = {};
    // Page 2
    HWND modeCombo = nullptr;
    HWND soundCombo = nullptr;
    HWND latencyEdit = nullptr;
    HWND latencySpin = nullptr;
    HWND rateCombo = nullptr;
    HWND volumeBar = nullptr;
    // Page 3
    HWND debuggerCheck = nullptr;
    HWND roleCombo = nullptr;
    HWND faceCombo = nullptr;
    HWND sizeCombo = nullptr;
    HWND preview = nullptr;

    UINT_PTR captureTimer = 0;
    SetupCopies* keyCopies = nullptr;  // made and freed by runSetupDialog
    int32_t lastCaptured = -1;
    FontSetting fontChoices[kFontRoleCount] = {};
    int32_t currentRole = 0;
    int32_t previewFace = -1;
    int32_t previewSize = -1;
    HFONT previewFont = nullptr;
    int32_t shownSystem = -1;
};

// The page the next dialog opens on: the one shown when the last one closed.
extern int32_t lastSetupPage;

// Runs the dialog modally over parent and acts on its result flags (see
// setupdlg.h): returns them, or 0 when the working copies could not be made
// or the dialog could not be shown (nothing is then stored).
uint32_t runSetupDialog(CSetupDlg* dialog, HWND parent);

// What the main windows' IDM_SETUP runs: a dialog with its maps, run over
// owner; its result flags.
uint32_t openSetupDialog(HWND owner);

// Makes the player's setup command open the dialog.
void installSetupDialog();

}  // namespace nk

#endif  // _WIN32
