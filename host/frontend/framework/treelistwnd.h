// CTreeListViewWnd: the framework's tree control with columns. Column 0 shows
// the tree (indentation, lines, expand buttons, an icon and the item's text),
// the other columns further texts of the same item. The view paints itself
// through a one-row strip, moves its caret with keys and the mouse, resizes
// columns by their dividers and edits cells in place. The data side lives in
// TreeListModel (treelist.h); this is its window.
#pragma once

#include "framework.h"
#include "treelist.h"

#ifdef _WIN32

#include <commctrl.h>
#include <uxtheme.h>

namespace nk {

// The program's shared small icons (filled by the start-up); the views take
// their expand buttons (0 expanded, 1 collapsed) and item icons from it.
extern HIMAGELIST smallIconList;

class CTreeListViewWnd : public CWindow, public TreeListModel {
public:
    static constexpr UINT_PTR kEditTimerId = 1000;
    static constexpr UINT kEditDelay = 500;  // milliseconds from release to editor

    CTreeListViewWnd();
    ~CTreeListViewWnd() override;

    // An item left the view (children are reported before their parent).
    virtual void onItemRemoved(ITEM* item);
    // The text (128 units) is what the editor will show; non-zero vetoes.
    virtual int onBeginEdit(ITEM* item, int32_t column, wchar_t* text);
    // 0 lets the view store the text in the cell; non-zero keeps the cell.
    virtual int onEndEdit(ITEM* item, int32_t column, const wchar_t* text);
    // A key on the caret row; non-zero when handled (the view then ignores it).
    virtual int onKeyDown(ITEM* item, int32_t row, LPARAM lParam, UINT key);
    virtual void onRightButtonDown(ITEM* item, int32_t column, LPARAM lParam);
    virtual void onRightButtonUp(ITEM* item, int32_t column, LPARAM lParam);

    // The extended style and the id are not used. 0; 1 when the view has a
    // window already; E_INVALIDARG for fewer than one column; E_OUTOFMEMORY;
    // or the error of createFrameworkWindow.
    HRESULT create(DWORD exStyle, const wchar_t* title, DWORD style, int x, int y, int width,
                   int height, HWND parent, UINT_PTR id, int32_t columnCount);

    // Null is the framework's default UI font. Returns the previous font.
    HFONT setFont(HFONT font);
    // Takes the shared smallIconList; returns the previous list.
    HIMAGELIST attachImageList();
    HIMAGELIST attachImageList(HIMAGELIST list);

    HFONT getFont() const { return font; }
    // The in-place editor while a cell is edited, else null.
    HWND getEditor() const { return editor; }

protected:
    ScrollBar& horzBar() override { return hScroll; }
    ScrollBar& vertBar() override { return vScroll; }
    uint32_t viewStyle() const override;
    uint32_t viewCreateStyle() const override { return createStyle; }
    bool readClientRect(int32_t& width, int32_t& height) override;
    void storedClientSize(int32_t& width, int32_t& height) const override;
    uint32_t fitBars(bool apply) override;
    void applyBars(uint32_t flags) override;
    void paintView(uint32_t flags) override;
    int32_t measureText(const char16_t* text) override;
    void refreshHover() override;
    void dropPointerState() override;
    void itemRemoved(ITEM* item) override;

    HTHEME theme = nullptr;
    HCURSOR sizeCursor = nullptr;
    HFONT font = nullptr;
    TEXTMETRICW textMetrics{};
    UINT_PTR editTimer = 0;

private:
    struct PaintContext;

    void paint(HDC target, uint32_t flags);
    void drawHeader(PaintContext& context);
    void drawRow(PaintContext& context, int32_t row);
    void drawCell(PaintContext& context, int32_t row, int32_t column);
    void drawTreeLines(PaintContext& context, const ITEM* item, int32_t x0);
    // Paints the given flags into the window now.
    void paintNow(uint32_t flags);
    void killEditTimer();
    void endDrag(int32_t x, int32_t y);
    bool overCaretCell() const;
    void beginEdit(int32_t row, int32_t column, const wchar_t* start);
    HDC measuringDc();

    static const MESSAGEMAP treeListMessageMap[20];

    static LRESULT onCreate(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onDestroyView(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSizeView(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onFocusChange(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onEnable(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onPaint(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSetCursor(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onKey(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onChar(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onTimer(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onHScrollView(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onVScrollView(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onMouseMove(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onLButtonDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onLButtonUp(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onLButtonDblClk(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRButtonDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRButtonUp(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onMouseWheel(void* self, WPARAM wParam, LPARAM lParam);

    HDC measureDc = nullptr;
    HGDIOBJ measureDcFont = nullptr;  // the DC's own font, selected back at the end
    HWND editor = nullptr;
    ITEM* editItem = nullptr;   // the item under the editor
    bool editItemGone = false;  // it was removed while the editor ran
};

}  // namespace nk

#endif  // _WIN32
