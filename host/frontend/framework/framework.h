// The window framework: every window of the program is an object whose class
// hands message maps to its base instead of writing a window procedure.
//
//   CBaseWnd          window handle, message maps, client rectangle, scroll bars
//   CWindow           an ordinary top-level or child window
//   CDialog           a dialog from an in-memory template, modeless or modal
//   CSubclassWindow   an existing control whose window procedure is replaced
//
// A derived constructor registers its own table after its base's; for one
// message every registered handler runs, the derived class's first, and the
// oldest registration's (the base's) result is returned.
#pragma once

#include "classname.h"
#include "memalloc.h"
#include "messagemap.h"
#include "scrollbar.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace nk {

static_assert(sizeof(WParam) == sizeof(WPARAM) && sizeof(LParam) == sizeof(LPARAM) &&
                  sizeof(LResult) == sizeof(LRESULT),
              "message-map types must match the window system's");

// Globals of the framework (UI thread only).
extern HINSTANCE appInstance;      // for class registration and dialogs
extern HWND mainWindowHandle;      // the window that runs the message loop
extern HFONT defaultFonts;         // the default UI font (the menu font)

// Starts the framework before any window exists: common controls, the default
// UI font, GDI+. A null instance means the program's own. Returns 1.
int initWindowFramework(HINSTANCE instance);
// After every window is gone.
void shutdownWindowFramework();

// The window procedure of every framework window class; binds the object
// given as the creation parameter at WM_NCCREATE.
LRESULT CALLBACK initialWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog procedure that binds the object given as the init parameter.
INT_PTR CALLBACK initialDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CBaseWnd {
public:
    enum : int32_t { kWindow = 0, kDialog = 1, kSubclass = 4 };
    using SCROLLBAR = ScrollBar;

    explicit CBaseWnd(int32_t kind);

    CBaseWnd(const CBaseWnd&) = delete;
    CBaseWnd& operator=(const CBaseWnd&) = delete;

    // Called by the message loop whenever the queue is empty.
    virtual void onIdle();
    // Called after WM_NCDESTROY, once the object no longer belongs to a window.
    virtual void onFinalMessage();
    virtual ~CBaseWnd();
    // Destroys the window with a result code; 1 when there is none.
    virtual BOOL destroy(int32_t code);
    // What to do with a message nobody handled.
    virtual LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Adds count entries of table (handlers called with object). 0, or -1 when
    // a node could not be allocated; the window then refuses to be created.
    int registerMessageMap(void* object, const MESSAGEMAP* table, uint32_t count);

    // Registers (once) the class of these attributes under its generated name,
    // written into name; returns name, or null (name empty) when registration
    // failed. procedure is not used: every class runs initialWindowProc.
    const wchar_t* registerWindowClass(WNDPROC procedure, UINT classStyle, HICON icon,
                                       HCURSOR cursor, HBRUSH background, HICON smallIcon,
                                       wchar_t name[kClassNameUnits]);

    // Runs the thread's messages until WM_QUIT and returns its code. The
    // accelerators (or null) always go to this window.
    int32_t runMessageLoop(HACCEL accelerators);

    // For WM_SIZE handlers: stores the client rectangle; 1 when the scroll
    // bars were fitted (not minimised, neither extent 0).
    int onSize(WPARAM wParam, LPARAM lParam);
    // The WS_HSCROLL and WS_VSCROLL bits whose visibility changes.
    uint32_t updateScrollBars(int apply);
    // For WM_VSCROLL and WM_HSCROLL handlers: 1 when the position moved.
    int onVScroll(WPARAM wParam, LPARAM lParam);
    int onHScroll(WPARAM wParam, LPARAM lParam);

    // Runs the handlers of key in the tree of kind; false when there are none.
    bool dispatch(uint32_t kind, uint32_t key, WPARAM wParam, LPARAM lParam, LRESULT* result);

    HWND getHwnd() const { return hwnd; }

    int32_t kind;
    HWND hwnd = nullptr;
    uint32_t createStyle = 0;
    CMemAlloc nodeArena;
    MessageTree messageTrees[MM_KINDS];
    RECT clientRect{};
    SCROLLBAR hScroll;
    SCROLLBAR vScroll;
};

class CWindow : public CBaseWnd {
public:
    CWindow();
    ~CWindow() override;

    BOOL destroy(int32_t code) override;
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // 0; 1 when the object has a window already (nothing done); E_OUTOFMEMORY
    // when its maps are incomplete; E_FAIL when the class cannot be registered
    // or the window cannot be created. A null class is the default framework
    // class, a null parent the desktop window.
    HRESULT createFrameworkWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title,
                                  DWORD style, int x, int y, int width, int height, HWND parent,
                                  HMENU menuOrId);

    static LRESULT onDestroy(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onNcDestroy(void* self, WPARAM wParam, LPARAM lParam);

    int32_t result = 0;  // the code given to destroy; 0 when bound
};

class CDialog : public CBaseWnd {
public:
    CDialog();
    ~CDialog() override;

    BOOL destroy(int32_t code) override;
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // 0; 1 when the dialog exists; E_OUTOFMEMORY when the maps are incomplete;
    // E_FAIL when the dialog cannot be created. The instance is not used (the
    // dialog belongs to appInstance); a null parent is the desktop window.
    HRESULT createModeless(HWND parent, HINSTANCE instance, const DLGTEMPLATE* dialogTemplate);
    // The value given to EndDialog; -1 when the dialog exists already or the
    // maps are incomplete, or the dialog box's own failure value.
    INT_PTR runModal(HWND parent, HINSTANCE instance, const DLGTEMPLATE* dialogTemplate);

    static LRESULT onDestroy(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onNcDestroy(void* self, WPARAM wParam, LPARAM lParam);

    int32_t result = 0;
    int32_t modal = 0;  // 1 while running through runModal
};

class CSubclassWindow : public CBaseWnd {
public:
    CSubclassWindow();
    ~CSubclassWindow() override;

    BOOL destroy(int32_t code) override;
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The control's handle; the one held already when attached (nothing
    // changes); null when the maps are incomplete or control is no window.
    HWND attach(HWND control);
    // 1 after the control's own procedure is back; 0 when not attached.
    int detach();

    static LRESULT onNcDestroy(void* self, WPARAM wParam, LPARAM lParam);

    WNDPROC savedProc = nullptr;
};

}  // namespace nk

#endif  // _WIN32
