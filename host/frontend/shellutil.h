// Texts of the front end that need no window system: string references
// resolved through the language and the loaded system, GUIDs as text, the
// program's version, window titles, safely formatted messages and path
// separators.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "settings.h"

namespace nk {

// Ids of the language strings the front end shows.
constexpr uint32_t kStrExitCaption = 0x2800;
constexpr uint32_t kStrExitQuestion = 0x2801;
constexpr uint32_t kStrWarningCaption = 0x2802;
constexpr uint32_t kStrLoadWarning = 0x2803; // format with one text: the name or path
constexpr uint32_t kStrErrorCaption = 0x3800;
constexpr uint32_t kStrNoMemory = 0x3802;
constexpr uint32_t kStrOpenFailed = 0x3803;
constexpr uint32_t kStrLoadFailed = 0x3804; // format with one text: the name or path
constexpr uint32_t kStrNoSuchFile = 0x3850;
constexpr uint32_t kStrNoSystem = 0x3851;   // format with two texts: the name, the systems
constexpr uint32_t kStrCommandFailed = 0x3852; // format with one text: the menu item
constexpr uint32_t kStrFileEmpty = 0x3853;
constexpr uint32_t kStrFileUnreadable = 0x3854;
// Log messages of the shell about files it was given (the argument is the
// path, or its length for a path too long to be opened).
constexpr uint32_t kStrDropNoSlot = 0x3054;     // a dropped file no slot takes (a warning)
constexpr uint32_t kStrNoSlotForFile = 0x3855;  // the command line's file no slot takes
constexpr uint32_t kStrSlotDisabled = 0x3856;   // the command line's file: its menu item is disabled
constexpr uint32_t kStrArgumentTooLong = 0x3857; // characters of a command-line path
constexpr uint32_t kStrDropTooLong = 0x3858;    // characters of a dropped path
// Log messages of the shell about its devices.
constexpr uint32_t kStrSoundNoOutput = 0x3058;    // DirectSound's error: the machine runs silent
constexpr uint32_t kStrSoundClockSlow = 0x3859;   // the machine clock's ticks a second, the output rate
constexpr uint32_t kStrNoVideoDevice = 0x385A;    // Direct3D's error: the player has no device
constexpr uint32_t kStrPictureNotShown = 0x385B;  // Direct3D's error: the screen's picture cannot be shown
constexpr uint32_t kStrOpenTitle = 0x4026;
constexpr uint32_t kStrSaveTitle = 0x4028;

// What a text reads when it cannot be resolved.
extern const char16_t kMissingText[];

// A language's string id (0x60000 + (id & 0xFFFF) in its table), or "???".
const char16_t* languageStringIn(const NKMOD_RESTABLE* language, uint32_t id);
// A UI text: plain texts as they are; a string reference (0x0001, id) looked
// up in the loaded system's strings (when system is not null), else in the
// language; null and missing texts read "???".
const char16_t* resolveUiStringIn(const NKMOD_LANGTABLE* system, const NKMOD_RESTABLE* language,
                                  const char16_t* text);

// "%08x-%04x-%04x-" and the last eight bytes as 16 hex digits: 35
// characters, lower case; out holds at least 36 units.
char16_t* guidToText(const Guid& guid, char16_t* out);
// 0, or kHrInvalidArg (out unchanged) for anything but that form (either
// letter case).
int32_t textToGuid(const char16_t* text, Guid* out);

// Reads "a, b, c, d" into a << 24 | b << 16 | c << 8 | d: 0, or kHrFail
// (out unchanged) when a comma is missing or a part is out of range.
int32_t parseVersionText(const char16_t* text, uint32_t* out);
// "nuvok v%d.%d.%d" from the top three bytes of a version number.
void formatTitlePrefix(uint32_t version, char16_t* out, size_t capacity);
// The window title: the prefix alone without a system, "%s : %s" with one,
// "%s : %s - %s" with an open file too.
void formatWindowTitle(const char16_t* prefix, const char16_t* systemName, const char16_t* filePath,
                       char16_t* out, size_t capacity);

// A message from a format that may come from a language file: the
// conversions must match signature (see formatChecked); the text is cut to
// capacity - 1 units. Returns the units written.
int32_t formatMessage(char16_t* out, size_t capacity, const char16_t* format, const char* signature, ...);
int32_t formatMessageV(char16_t* out, size_t capacity, const char16_t* format, const char* signature,
                       va_list args);

// Why a load failed, for its message: appends to text (a terminated text in
// capacity units) an empty line and the first error (level 3) the log took
// since mark (logWriteIndex() before the load), without its time stamp. An
// error that says what text says already (a module that logged "Cannot load
// X." itself) is no reason: the next one is taken. False, with text as it
// was, when there is none.
bool appendLogReason(char16_t* text, size_t capacity, uint32_t mark);
// What is wrong with a file as a file, for a load that gave no reason of
// its own: kStrNoSuchFile when it does not exist, kStrFileUnreadable when it
// cannot be opened for reading (a folder, a file another program holds or
// that may not be read), kStrFileEmpty when it holds no byte; 0 when it can
// be read and holds data (what it holds was the problem).
uint32_t fileProblem(const char16_t* path);
// Appends an empty line and reason to text (cut to capacity); false when
// not even the empty line fits.
bool appendReason(char16_t* text, size_t capacity, const char16_t* reason);
// What a load that succeeded still has to tell: as appendLogReason, with the
// first warning (level 2) the log took since mark.
bool appendLogWarning(char16_t* text, size_t capacity, uint32_t mark);

// An ASCII capital as its small letter; every other unit as it is.
inline char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Path separators: the program's "/" and the shell's "\".
void slashesToBackslashes(char16_t* path);
void backslashesToSlashes(char16_t* path);

}  // namespace nk
