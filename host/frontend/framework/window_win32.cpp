// The three concrete bases: how a window comes to exist, how it is bound to
// its object and unbound again, and where unhandled messages go.
#include "framework.h"

namespace nk {

namespace {

// Routers of WM_NOTIFY, WM_COMMAND and WM_SYSCOMMAND into their own trees;
// each class supplies where a message with no handler goes.
template <class T, LRESULT (*Fallback)(T*, UINT, WPARAM, LPARAM)>
LRESULT routeNotify(void* self, WPARAM wParam, LPARAM lParam) {
    // The template is built once per base class, so the cast here must match the type whose
    // constructor registered the table; self arrives untyped from the dispatcher.
    T* window = static_cast<T*>(self);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    LRESULT result;
    // A null header is tested first because the key is read from its fields. The key combines
    // notification code and sender id, so handlers are looked up in the MM_NOTIFY tree rather than
    // under WM_NOTIFY. result is only read once dispatch has reported a handler.
    if (header != nullptr &&
        window->dispatch(MM_NOTIFY, notifyKey(header->code, header->idFrom), wParam, lParam, &result)) {
        return result;
    }
    // The router itself is the registered handler of WM_NOTIFY, so the window procedure takes its
    // answer as final. Default processing therefore has to be requested here or it would not
    // happen.
    return Fallback(window, WM_NOTIFY, wParam, lParam);
}

template <class T, LRESULT (*Fallback)(T*, UINT, WPARAM, LPARAM)>
LRESULT routeCommand(void* self, WPARAM wParam, LPARAM lParam) {
    T* window = static_cast<T*>(self);
    LRESULT result;
    if (window->dispatch(MM_COMMAND, commandKey(wParam), wParam, lParam, &result)) return result;
    return Fallback(window, WM_COMMAND, wParam, lParam);
}

template <class T, LRESULT (*Fallback)(T*, UINT, WPARAM, LPARAM)>
LRESULT routeSysCommand(void* self, WPARAM wParam, LPARAM lParam) {
    T* window = static_cast<T*>(self);
    LRESULT result;
    if (window->dispatch(MM_SYSCOMMAND, sysCommandKey(wParam), wParam, lParam, &result)) return result;
    return Fallback(window, WM_SYSCOMMAND, wParam, lParam);
}

LRESULT windowFallback(CWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window->hwnd, message, wParam, lParam);
}

// Zero equals the FALSE of a dialog procedure: it tells the dialog manager that the message was
// not handled, so the manager does its own default work. Calling DefWindowProcW from here would
// bypass that.
LRESULT dialogFallback(CDialog*, UINT, WPARAM, LPARAM) { return 0; }

// Goes to the procedure the control had before attach, so its built-in behaviour continues for
// notifications and commands without a handler.
LRESULT subclassFallback(CSubclassWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(window->savedProc, window->hwnd, message, wParam, lParam);
}

const MESSAGEMAP windowMap[] = {
    {MM_MESSAGE, WM_DESTROY, &CWindow::onDestroy},
    {MM_MESSAGE, WM_NCDESTROY, &CWindow::onNcDestroy},
    {MM_MESSAGE, WM_NOTIFY, &routeNotify<CWindow, windowFallback>},
    {MM_MESSAGE, WM_COMMAND, &routeCommand<CWindow, windowFallback>},
    {MM_MESSAGE, WM_SYSCOMMAND, &routeSysCommand<CWindow, windowFallback>},
};

const MESSAGEMAP dialogMap[] = {
    {MM_MESSAGE, WM_DESTROY, &CDialog::onDestroy},
    {MM_MESSAGE, WM_NCDESTROY, &CDialog::onNcDestroy},
    {MM_MESSAGE, WM_NOTIFY, &routeNotify<CDialog, dialogFallback>},
    {MM_MESSAGE, WM_COMMAND, &routeCommand<CDialog, dialogFallback>},
    {MM_MESSAGE, WM_SYSCOMMAND, &routeSysCommand<CDialog, dialogFallback>},
};

// WM_DESTROY has no entry, unlike in the other two tables: the control's own procedure gets it,
// and a subclassed window posts no quit message through this table.
const MESSAGEMAP subclassMap[] = {
    {MM_MESSAGE, WM_NCDESTROY, &CSubclassWindow::onNcDestroy},
    {MM_MESSAGE, WM_NOTIFY, &routeNotify<CSubclassWindow, subclassFallback>},
    {MM_MESSAGE, WM_COMMAND, &routeCommand<CSubclassWindow, subclassFallback>},
    {MM_MESSAGE, WM_SYSCOMMAND, &routeSysCommand<CSubclassWindow, subclassFallback>},
};

// Takes the table by reference so that its length comes from the type; windowMap, for example,
// gives 5. A plain pointer would not compile, which keeps count and table in step.
template <size_t N>
constexpr uint32_t entries(const MESSAGEMAP (&)[N]) {
    return static_cast<uint32_t>(N);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<CWindow*>(GetWindowLongPtrW(hwnd, 0));
    LRESULT result;
    // The object pointer comes from the window's extra bytes, where bindWindowObject put it. A
    // handler's result is final; everything else drops to DefWindowProcW.
    if (window != nullptr && window->dispatch(MM_MESSAGE, message, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    LRESULT result;
    if (dialog != nullptr && dialog->dispatch(MM_MESSAGE, message, wParam, lParam, &result)) return result;
    // FALSE leaves the message to the dialog manager, which is why DefWindowProcW is not called
    // here.
    return FALSE;
}

LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<CSubclassWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result;
    // Without an object there is no savedProc to forward to, so only the system default remains.
    if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (window->dispatch(MM_MESSAGE, message, wParam, lParam, &result)) return result;
    return CallWindowProcW(window->savedProc, hwnd, message, wParam, lParam);
}

// Moves a new window from the initial procedure to the dispatching one. The pointer is stored at
// offset 0 of the extra window memory, so the window class must reserve at least a pointer's size
// there. hwnd must be set before the call.
void bindWindowObject(CWindow* window) {
    window->result = 0;
    window->clientRect = RECT{};
    SetWindowLongPtrW(window->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
    SetWindowLongPtrW(window->hwnd, 0, reinterpret_cast<LONG_PTR>(window));
}

void bindDialogObject(CDialog* dialog) {
    dialog->result = 0;
    dialog->clientRect = RECT{};
    // The style of a dialog comes from its template and not from a create call, so it is read back
    // from the finished window.
    dialog->createStyle = static_cast<uint32_t>(GetWindowLongW(dialog->hwnd, GWL_STYLE));
    SetWindowLongPtrW(dialog->hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&dialogProc));
    SetWindowLongPtrW(dialog->hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
}

}  // namespace

LRESULT CALLBACK initialWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when the object is
    // not yet known; they get default handling.
    if (message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* window = static_cast<CWindow*>(create->lpCreateParams);
    // A window of a framework class made without an object stays unbound.
    if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    window->hwnd = hwnd;
    bindWindowObject(window);
    // WM_NCCREATE is passed on after binding, so the object's own handlers see it too. Its result
    // decides whether creation goes on: FALSE makes CreateWindowExW fail.
    return windowProc(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK initialDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT, carry no object and are left to the
    // dialog manager. The same test keeps the procedure inert when onNcDestroy puts it back.
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr) return FALSE;
    dialog->hwnd = hwnd;
    bindDialogObject(dialog);
    return dialogProc(hwnd, message, wParam, lParam);
}

// CWindow ---------------------------------------------------------------------

CWindow::CWindow() : CBaseWnd(kWindow) { registerMessageMap(this, windowMap, entries(windowMap)); }

// By now the derived part of the object has been destroyed, and DestroyWindow still sends messages
// to what is left. A derived class whose handlers use its own members has to destroy the window in
// its own destructor.
CWindow::~CWindow() { CWindow::destroy(0); }

BOOL CWindow::destroy(int32_t code) {
    if (hwnd == nullptr) return 1;
    // Stored first because DestroyWindow sends WM_DESTROY before it returns, and onDestroy reads
    // the value. For the main window, destroy(3) thus ends in PostQuitMessage(3).
    result = code;
    return DestroyWindow(hwnd);
}

LRESULT CWindow::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HRESULT CWindow::createFrameworkWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title,
                                       DWORD style, int x, int y, int width, int height, HWND parent,
                                       HMENU menuOrId) {
    if (hwnd != nullptr) return 1;
    if (nodeArena.outOfMemory) return E_OUTOFMEMORY;
    // Declared outside the branch so that the buffer still exists when CreateWindowExW reads
    // className.
    wchar_t name[kClassNameUnits];
    if (className == nullptr) {
        className = registerWindowClass(initialWindowProc, CS_DBLCLKS, LoadIconW(nullptr, IDI_APPLICATION),
                                        LoadCursorW(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE),
                                        LoadIconW(nullptr, IDI_APPLICATION), name);
        if (className == nullptr) return E_FAIL;
    }
    if (parent == nullptr) parent = GetDesktopWindow();
    // Set before creation, since messages handled during CreateWindowExW may already ask for the
    // style. The last argument, this, reaches initialWindowProc as lpCreateParams and gets bound
    // there.
    createStyle = style;
    if (CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menuOrId,
                        GetModuleHandleW(nullptr), this) == nullptr) {
        return E_FAIL;
    }
    return 0;
}

LRESULT CWindow::onDestroy(void* self, WPARAM wParam, LPARAM lParam) {
    auto* window = static_cast<CWindow*>(self);
    if (window->hwnd == mainWindowHandle) PostQuitMessage(window->result);
    return DefWindowProcW(window->hwnd, WM_DESTROY, wParam, lParam);
}

LRESULT CWindow::onNcDestroy(void* self, WPARAM wParam, LPARAM lParam) {
    auto* window = static_cast<CWindow*>(self);
    // The object is unhooked first, so later messages to this handle no longer find it through
    // windowProc. hwnd is cleared only after DefWindowProcW has used it, and onFinalMessage runs
    // last, with nothing here touching the object afterwards.
    SetWindowLongPtrW(window->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&initialWindowProc));
    DefWindowProcW(window->hwnd, WM_NCDESTROY, wParam, lParam);
    window->hwnd = nullptr;
    window->onFinalMessage();
    return 0;
}

// CDialog ---------------------------------------------------------------------

CDialog::CDialog() : CBaseWnd(kDialog) { registerMessageMap(this, dialogMap, entries(dialogMap)); }

CDialog::~CDialog() { CDialog::destroy(0); }

BOOL CDialog::destroy(int32_t code) {
    if (hwnd == nullptr) return 1;
    result = code;
    // A modal dialog must end through EndDialog, which also makes code the return value of
    // runModal. DestroyWindow is for modeless ones only.
    if (modal) return EndDialog(hwnd, code);
    return DestroyWindow(hwnd);
}

LRESULT CDialog::defaultProc(UINT, WPARAM, LPARAM) { return 0; }

HRESULT CDialog::createModeless(HWND parent, HINSTANCE, const DLGTEMPLATE* dialogTemplate) {
    if (hwnd != nullptr) return 1;
    if (nodeArena.outOfMemory) return E_OUTOFMEMORY;
    modal = 0;
    if (parent == nullptr) parent = GetDesktopWindow();
    if (CreateDialogIndirectParamW(appInstance, dialogTemplate, parent, initialDialogProc,
                                   reinterpret_cast<LPARAM>(this)) == nullptr) {
        return E_FAIL;
    }
    return 0;
}

INT_PTR CDialog::runModal(HWND parent, HINSTANCE instance, const DLGTEMPLATE* dialogTemplate) {
    // -1 is also what DialogBoxIndirectParamW returns on failure, so callers have one value to
    // test. The call blocks until the dialog ends, and modal is set beforehand so that destroy
    // takes the EndDialog path meanwhile.
    if (hwnd != nullptr || nodeArena.outOfMemory) return -1;
    modal = 1;
    return DialogBoxIndirectParamW(instance != nullptr ? instance : appInstance, dialogTemplate, parent,
                                   initialDialogProc, reinterpret_cast<LPARAM>(this));
}

LRESULT CDialog::onDestroy(void* self, WPARAM, LPARAM) {
    auto* dialog = static_cast<CDialog*>(self);
    if (dialog->hwnd == mainWindowHandle) PostQuitMessage(dialog->result);
    return 0;
}

LRESULT CDialog::onNcDestroy(void* self, WPARAM, LPARAM) {
    auto* dialog = static_cast<CDialog*>(self);
    SetWindowLongPtrW(dialog->hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&initialDialogProc));
    dialog->hwnd = nullptr;
    dialog->onFinalMessage();
    return 0;
}

// CSubclassWindow -------------------------------------------------------------

CSubclassWindow::CSubclassWindow() : CBaseWnd(kSubclass) {
    registerMessageMap(this, subclassMap, entries(subclassMap));
}

// Destroys the control itself if it is still attached; call detach first when the control should
// outlive this object.
CSubclassWindow::~CSubclassWindow() { CSubclassWindow::destroy(0); }

BOOL CSubclassWindow::destroy(int32_t) {
    if (hwnd == nullptr) return 1;
    return DestroyWindow(hwnd);
}

LRESULT CSubclassWindow::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(savedProc, hwnd, message, wParam, lParam);
}

HWND CSubclassWindow::attach(HWND control) {
    // One object serves one control at a time. While attached, a call with another control changes
    // nothing and returns the current handle, so compare the result with the argument.
    if (hwnd != nullptr) return hwnd;
    if (nodeArena.outOfMemory || control == nullptr || !IsWindow(control)) return nullptr;
    hwnd = control;
    savedProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc));
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return control;
}

// Gives the control its former procedure back and leaves the window alive. Returns 1, or 0 when
// nothing was attached.
int CSubclassWindow::detach() {
    if (hwnd == nullptr) return 0;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc));
    hwnd = nullptr;
    savedProc = nullptr;
    return 1;
}

LRESULT CSubclassWindow::onNcDestroy(void* self, WPARAM wParam, LPARAM lParam) {
    auto* window = static_cast<CSubclassWindow*>(self);
    // The control's procedure gets its last message before detach clears both savedProc and hwnd,
    // which this call needs.
    CallWindowProcW(window->savedProc, window->hwnd, WM_NCDESTROY, wParam, lParam);
    window->detach();
    window->onFinalMessage();
    return 0;
}

}  // namespace nk
