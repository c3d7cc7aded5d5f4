// Localised texts, message boxes and the program's own version.
#include <windows.h>

#include <vector>

#include "app.h"
#include "format.h"
#include "imagewnd.h"
#include "platform.h"

namespace nk {

const wchar_t* languageString(uint32_t id) {
    return wide(languageStringIn(languageStrings ? languageStrings->resources : nullptr, id));
}

const wchar_t* resolveUiString(const char16_t* text) {
    const NKMOD_RESTABLE* language = languageStrings ? languageStrings->resources : nullptr;
    const NKMOD_MACHINE* machine = currentMachine();
    if (machine && currentSystem) return wide(resolveUiStringIn(&currentSystem->strings, language, text));
    return wide(resolveUiStringIn(nullptr, language, text));
}

int messageBoxf(HWND parent, const wchar_t* format, const wchar_t* caption, UINT type, const char* signature, ...) {
    char16_t text[512];
    va_list args;
    va_start(args, signature);
    formatMessageV(text, 512, utf16(format), signature, args);
    va_end(args);
    const ScreensHeld held;
    return MessageBoxW(parent ? parent : GetDesktopWindow(), wide(text), caption, type);
}

int loadFailureBox(HWND owner, const char16_t* subject, uint32_t logMark, bool isFile) {
    char16_t text[512];
    formatMessage(text, 512, utf16(languageString(kStrLoadFailed)), "s", subject);
    // A reader that only said it could not load the file: what is wrong
    // with the file itself, on every system alike.
    if (!appendLogReason(text, 512, logMark) && isFile) {
        if (const uint32_t problem = fileProblem(subject)) appendReason(text, 512, utf16(languageString(problem)));
    }
    const ScreensHeld held;
    return MessageBoxW(owner ? owner : GetDesktopWindow(), wide(text), languageString(kStrErrorCaption),
                       MB_OK | MB_ICONERROR);
}

int loadWarningBox(HWND owner, const char16_t* subject, uint32_t logMark) {
    char16_t text[512];
    formatMessage(text, 512, utf16(languageString(kStrLoadWarning)), "s", subject);
    if (!appendLogWarning(text, 512, logMark)) return 0;
    const ScreensHeld held;
    return MessageBoxW(owner ? owner : GetDesktopWindow(), wide(text), languageString(kStrWarningCaption),
                       MB_OK | MB_ICONWARNING);
}

int commandFailureBox(HWND owner, const char16_t* item, uint32_t logMark) {
    // The item as the menu shows it, without its mnemonic marks and keys.
    char16_t name[128];
    size_t at = 0;
    for (const char16_t* p = utf16(resolveUiString(item)); *p && *p != u'\t' && at + 1 < 128; ++p) {
        if (*p == u'&' && p[1] != u'&') continue;
        name[at++] = *p == u'&' ? *++p : *p;
    }
    name[at] = 0;
    char16_t text[512];
    formatMessage(text, 512, utf16(languageString(kStrCommandFailed)), "s", name);
    if (!appendLogReason(text, 512, logMark)) return 0;
    return MessageBoxW(owner ? owner : GetDesktopWindow(), wide(text), languageString(kStrErrorCaption),
                       MB_OK | MB_ICONERROR);
}

int32_t askWithMessageBox(const char16_t* text, uint32_t choices, void*) {
    const uint32_t buttons = choices & 0xFF;
    const uint32_t answer = (choices >> 8) & 0xFF;
    UINT type = MB_OK | MB_ICONINFORMATION;
    if (buttons == NKASK_YESNO || buttons == NKASK_YESNOCANCEL) {
        type = (buttons == NKASK_YESNO ? MB_YESNO : MB_YESNOCANCEL) | MB_ICONQUESTION;
        if (answer == NKASK_NO) type |= MB_DEFBUTTON2;
        if (answer == NKASK_CANCEL) type |= MB_DEFBUTTON3;
    }
    HWND owner = notifyHwnd();
    return MessageBoxW(owner ? owner : GetDesktopWindow(), wide(text), languageString(kStrWarningCaption), type);
}

HRESULT readOwnVersion(uint32_t* out) {
    *out = 0xFFFFFFFF;
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return E_FAIL;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return 1;
    std::vector<uint8_t> block;
    try {
        block.resize(size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return E_FAIL;
    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\041104b0\\FileVersion", &value, &valueLength) ||
        !value || valueLength == 0) {
        return E_FAIL;
    }
    // The value is terminated inside the block; keep a bounded copy anyway.
    std::vector<char16_t> text(static_cast<const char16_t*>(value), static_cast<const char16_t*>(value) + valueLength);
    text.push_back(0);
    uint32_t version = 0;
    if (parseVersionText(text.data(), &version) != kHrOk) return E_FAIL;
    *out = version;
    return S_OK;
}

int formatString(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
    if (!out || capacity == 0) return -1;
    // One unit more than the caller's room tells a text that was cut.
    std::vector<char16_t> buffer(capacity + 1);
    va_list args;
    va_start(args, format);
    const int32_t units = formatTextV(buffer.data(), capacity + 1, utf16(format), args);
    va_end(args);
    const bool cut = static_cast<size_t>(units) >= capacity;
    const size_t kept = cut ? capacity - 1 : static_cast<size_t>(units);
    for (size_t i = 0; i < kept; ++i) out[i] = static_cast<wchar_t>(buffer[i]);
    out[kept] = 0;
    return cut ? -1 : units;
}

}  // namespace nk
