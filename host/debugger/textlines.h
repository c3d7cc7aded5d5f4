// The line model of the debugger's text views (the disassembly and the
// source views) without the window system: line records, splitting a text
// into lines, loading a source file into one block of lines, and the caret,
// scroll and repaint arithmetic of the views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"

namespace nk {

// Line flags. A code line can carry a breakpoint mark; flags & 7 is 1 (no
// mark), 3 (enabled breakpoint) or 5 (disabled breakpoint).
constexpr uint32_t kLineCode = 1;
constexpr uint32_t kLineEnabledMark = 2;
constexpr uint32_t kLineDisabledMark = 4;
constexpr uint32_t kLineSecondary = 8; // drawn in the shadow colour (source rows of the disassembly)
constexpr uint32_t kLineMarks = kLineEnabledMark | kLineDisabledMark;

struct TextViewLine {
    uint32_t flags;
    const char16_t* text; // terminated
    uintptr_t tag;        // the owner's: an address, or an NKMOD_SRCLINE
};

// Splits units of text into lines: a line ends at LF or CR, and LF CR or CR
// LF end one line together. Writes the lines' texts into out (each ended by
// a 0, then the unit 3 as end mark; out needs units + 2 units) and, when
// lines is not null, one record per line (flags 0, tag 0). Returns the
// number of lines; an empty text has none, and a last line without an end
// counts.
uint32_t splitTextLines(const char16_t* text, size_t units, char16_t* out, TextViewLine* lines);

// Reads a whole file, detects its encoding (ASCII, Shift-JIS, EUC-JP, UTF-8,
// UTF-16LE, UTF-16BE), decodes and splits it into one heap block: count line
// records followed by the text, freed with memFree. kHrOk; kHrFail for a
// missing, empty or unreadable file or text that no encoding reads;
// kHrOutOfMemory when the block cannot be had (nothing is returned then).
int32_t loadTextLines(const char16_t* path, TextViewLine** lines, uint32_t* count);
// The same for bytes already in memory.
int32_t splitTextBytes(const void* bytes, uint32_t size, TextViewLine** lines, uint32_t* count);

// Digits of the line-number column: 4 up to 1000 lines, else the digits of
// count + 1.
uint32_t lineNumberDigits(uint32_t count);

// The caret of a view with count lines: index clamped to the lines, 0 when
// there are none.
int32_t clampCaret(int32_t index, uint32_t count);
// The program-counter line: -1 stays -1 (none), others are clamped to the
// last line; none when there are no lines.
int32_t clampPcLine(int32_t index, uint32_t count);

// Breakpoint marks on a code line's flags: kind 0 sets the enabled mark, 1
// the disabled mark, 2 clears both, 3 toggles the enabled mark (clearing a
// disabled one). Lines without kLineCode are returned unchanged.
uint32_t applyLineMark(uint32_t flags, int32_t kind);

// Keyboard navigation of a text view: where the caret and the top line go.
enum class ViewKey { up, down, pageUp, pageDown, home, end };
struct CaretScroll {
    int32_t caret;
    int32_t top;
};
// page is the number of whole lines the window shows (at least 1).
CaretScroll navigateKey(ViewKey key, int32_t caret, int32_t top, int32_t page, uint32_t count);

// The top line that brings target into view: unchanged when it is visible,
// target when it lies above, the line that makes it the bottom row when it
// lies below.
int32_t scrollToShow(int32_t target, int32_t top, int32_t page);

// The lines a view repaints after a change: at most eight queued lines, more
// turn into one full repaint.
class RedrawQueue {
public:
    static constexpr uint32_t kCapacity = 8;
    // Queues a line shown between top and top + page (the partly shown line
    // below included); others, -1, and lines while a full repaint is due are
    // not queued.
    void queue(int32_t index, int32_t top, int32_t page);
    void queueAll() { full_ = true; count_ = 0; }
    bool full() const { return full_; }
    uint32_t count() const { return count_; }
    int32_t at(uint32_t i) const { return lines_[i]; }
    bool empty() const { return !full_ && count_ == 0; }
    void clear() {
        full_ = false;
        count_ = 0;
    }

private:
    int32_t lines_[kCapacity] = {};
    uint32_t count_ = 0;
    bool full_ = false;
};

// Tab stops of a source file by its extension: 8 for assembler sources
// ("asm", "inc", "s", "a51", "a52", any letter case), else 4.
uint32_t sourceTabLength(const char16_t* path);

}  // namespace nk
