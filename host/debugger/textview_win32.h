// The read-only, line-oriented text window of the disassembly and the source
// views: an array of lines with a gutter for breakpoint and program-counter
// marks, optional line numbers, one selected line (the caret), both scroll
// bars, keys and mouse, and painting through a one-line back buffer in which
// only the lines that changed are drawn again. It knows nothing of
// breakpoints or addresses: its owners set the flags of its lines and react
// to a press on a line.
//
// Changes are deferred: operations set pending bits and queue lines, and the
// owner calls flushRedraw (the view does so at the end of its own handlers).
#pragma once

#ifdef _WIN32

#include "framework.h"
#include "textlines.h"
#include "textviewquery.h"

namespace nk {

class CTextViewWnd : public CWindow {
public:
    CTextViewWnd();
    ~CTextViewWnd() override;

    // A press on a line (left: click, right: context menu), after the caret
    // moved there; inGutter when the pointer is left of the gutter's edge.
    virtual void onLineClick(int32_t index, TextViewLine* line, LPARAM point, bool inGutter);
    virtual void onLineContextMenu(int32_t index, TextViewLine* line, LPARAM point, bool inGutter);
    // What kQueryKind and kQueryLineAddress answer.
    virtual int32_t viewKind() const { return 0; }
    virtual int64_t lineAddress(int32_t index) const;

    // The window: a bordered child with both scroll bars, of its own class
    // with the arrow cursor.
    HRESULT createView(HWND parent, UINT id, DWORD extraStyle);

    // A new line array (owned: freed by the view, with a text block of its
    // own when text is not null); caret 0, no program-counter line, all to
    // repaint.
    void setLines(TextViewLine* lines, uint32_t count, bool owned, void* text = nullptr);
    // Reads a file into lines of the view's own: kHrOk, kHrFail, kHrOutOfMemory.
    int32_t loadTextFile(const char16_t* path);
    HFONT setViewFont(HFONT font);
    void setCaretLine(int32_t index);
    void setPcLine(int32_t index);
    // kind 0 enabled mark, 1 disabled mark, 2 none, 3 toggle; index -1 every
    // line. kHrInvalidArg for an index past the lines, an empty view or
    // another kind.
    int32_t setLineMark(int32_t index, int32_t kind);
    void clearText();
    // 1 when nothing was pending.
    int flushRedraw();
    int32_t measureTextWidth();
    // Scrolls so that line index shows (top when above, bottom when below).
    void scrollLineIntoView(int32_t index);
    void setTabLength(uint32_t length) { tabLength = length; }
    void showLineNumbers(bool on);

    int32_t lineCount() const { return static_cast<int32_t>(count); }
    int32_t topLine() const { return vScroll.pos(); }
    int32_t pageLines() const;
    TextViewLine* lineAt(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < count ? &lines[index] : nullptr; }

    enum : uint32_t { kPendingHScroll = 1, kPendingVScroll = 2, kPendingQueued = 4, kPendingAll = 8 };
    uint32_t pending = 0;
    HFONT font = nullptr;
    int32_t digitWidth = 8;
    int32_t lineHeight = 16;
    int32_t gutterWidth = 20;
    int32_t numberWidth = 0;
    int32_t textWidth = 0;
    bool focused = false;
    uint32_t tabLength = 4;
    bool lineNumbers = false;
    bool owned = false;
    uint32_t count = 0;
    TextViewLine* lines = nullptr;
    void* textBlock = nullptr;
    RedrawQueue queue;
    int32_t caret = 0;
    int32_t pcLine = -1;

protected:
    int32_t margin() const;
    void queueLine(int32_t index);
    void updateRanges();
    void paintLines(HDC target, bool everything);
    void drawLine(HDC dc, int32_t index, int32_t width);
    void releaseLines();
    void measureFont();

    static const MESSAGEMAP messageMap[];
    static LRESULT onCreate(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onDestroy(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSize(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSetFocus(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onKillFocus(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onPaint(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onEraseBackground(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onKeyDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onHScroll(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onVScroll(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onLeftDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRightDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onWheel(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRedrawMarks(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onQuery(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onGetDlgCode(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRowText(void* self, WPARAM wParam, LPARAM lParam);

private:
    void hitLine(LPARAM lParam, bool right);
};

}  // namespace nk

#endif  // _WIN32
