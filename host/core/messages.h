// Message numbers shared by the front end, the debugger and the machine
// thread: window messages (UM_*) that tell windows about machine, file and
// view changes, and the thread messages of the render threads (RTM_*) and of
// the machine thread (TM_*). All lie from WM_APP upwards; WM_APP + 19, + 21
// and + 22 are thread messages only and never reach a window.
#pragma once

#include <cstdint>

namespace nk {

constexpr uint32_t kMessageBase = 0x8000; // WM_APP

// Window messages.
constexpr uint32_t UM_REFRESH = kMessageBase + 0;
constexpr uint32_t UM_FONTCHANGED = kMessageBase + 1;
constexpr uint32_t UM_LANGCHANGED = kMessageBase + 2;
constexpr uint32_t UM_REDRAWMARKS = kMessageBase + 3;
constexpr uint32_t UM_OPENSOURCE = kMessageBase + 4;
constexpr uint32_t UM_BREAKPOINTADDED = kMessageBase + 5;
constexpr uint32_t UM_BREAKPOINTREMOVED = kMessageBase + 6;
constexpr uint32_t UM_SHOWADDRESS = kMessageBase + 7;
constexpr uint32_t UM_CLOSESOURCE = kMessageBase + 8;
constexpr uint32_t UM_SCREENRESIZE = kMessageBase + 9;
constexpr uint32_t UM_SCALECHANGED = kMessageBase + 10;
constexpr uint32_t UM_DRAWMODECHANGED = kMessageBase + 11;
constexpr uint32_t UM_MACHINELOADED = kMessageBase + 12;
constexpr uint32_t UM_MACHINEUNLOADED = kMessageBase + 13;
constexpr uint32_t UM_FILELOADED = kMessageBase + 14;
constexpr uint32_t UM_FILECLOSED = kMessageBase + 15;
constexpr uint32_t UM_REOPENENABLED = kMessageBase + 16;
constexpr uint32_t UM_FULLSCREENMENU = kMessageBase + 17;
constexpr uint32_t UM_CAPTUREMODE = kMessageBase + 18;
constexpr uint32_t UM_DEVICELOST = kMessageBase + 20;
// wParam: the finished machine-thread command (0 after a reset from the
// dispatcher); lParam: the stop code, sign-extended (-1 after that reset).
constexpr uint32_t UM_MACHINESTOPPED = kMessageBase + 27;

// Thread messages of a screen's render thread.
constexpr uint32_t RTM_DIALOGMODE = kMessageBase + 19; // lParam 1 or 0
constexpr uint32_t RTM_RESUME = kMessageBase + 21;
constexpr uint32_t RTM_PAUSE = kMessageBase + 22;

// Thread messages of the machine thread: its commands.
constexpr uint32_t TM_RUN = kMessageBase + 21;          // run until stopped
constexpr uint32_t TM_STEPIN = kMessageBase + 23;       // one instruction
constexpr uint32_t TM_STEPINLINE = kMessageBase + 24;   // until an instruction starts a source line
constexpr uint32_t TM_STEPOVER = kMessageBase + 25;     // one instruction, a call-like one to its return
constexpr uint32_t TM_STEPOVERLINE = kMessageBase + 26; // step over until a source line starts

}  // namespace nk
