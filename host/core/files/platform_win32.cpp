// The operating-system layer for Windows: the wide-character Win32 calls.
// Paths arrive with "/" separators and are handed to Windows with "\".

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include "platform.h"
#include "platform_os.h"

#include <cstring>
#include <string>
#include <vector>

namespace nk {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are WCHARs on Windows");

std::wstring winPath(const char16_t* path)
{
    std::wstring out;
    if (!path)
        return out;
    for (const char16_t* p = path; *p; ++p)
        out += *p == u'/' ? L'\\' : static_cast<wchar_t>(*p);
    return out;
}

HANDLE asHandle(NKMOD_FILE handle)
{
    return static_cast<HANDLE>(handle);
}

int32_t notFoundOr(DWORD error, int32_t other)
{
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 1 : other;
}

int32_t attributeFlags(DWORD attributes)
{
    int32_t flags = 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        flags |= NKFILE_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        flags |= NKFILE_READONLY_ATTR;
    return flags;
}

// Windows refuses to write to or replace a read-only file; the attribute is
// checked here as well so that the rule holds whatever the privileges of the
// account the program runs under.
bool isReadOnlyFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDotEntry(const WIN32_FIND_DATAW& data)
{
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const wchar_t* n = data.cFileName;
    return (n[0] == L'.' && n[1] == 0) || (n[0] == L'.' && n[1] == L'.' && n[2] == 0);
}

void fillFindData(const WIN32_FIND_DATAW& data, NKMOD_FINDDATA* out)
{
    out->flags = attributeFlags(data.dwFileAttributes);
    out->size = data.nFileSizeLow;
    const size_t capacity = sizeof(out->name) / sizeof(out->name[0]);
    size_t n = 0;
    while (n + 1 < capacity && data.cFileName[n]) {
        out->name[n] = static_cast<char16_t>(data.cFileName[n]);
        ++n;
    }
    out->name[n] = 0;
}

// The next entry of a search that is not "." or ".."; false at the end.
bool nextEntry(HANDLE search, NKMOD_FINDDATA* out)
{
    WIN32_FIND_DATAW data;
    while (FindNextFileW(search, &data)) {
        if (!isDotEntry(data)) {
            fillFindData(data, out);
            return true;
        }
    }
    return false;
}

int32_t copyOut(std::wstring text, char16_t* out, int32_t capacity)
{
    if (!out || capacity <= 0 || text.size() > static_cast<size_t>(capacity - 1))
        return -1;
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] == L'\\' ? u'/' : static_cast<char16_t>(text[i]);
    out[text.size()] = 0;
    return static_cast<int32_t>(text.size());
}

// Seconds since 1970-01-01 00:00:00 of a FILETIME-style count of 100 ns.
int64_t unixSeconds(const FILETIME& ft)
{
    ULARGE_INTEGER value;
    value.LowPart = ft.dwLowDateTime;
    value.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>(value.QuadPart / 10000000ull) - 11644473600ll;
}

// The current UTC time and the local calendar time of that same moment, by
// the rules of the zone in force for that date (daylight saving included).
bool localNow(FILETIME& utc, SYSTEMTIME& local)
{
    GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME utcTime;
    return FileTimeToSystemTime(&utc, &utcTime) && SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &local);
}


}  // namespace

// --- Memory -----------------------------------------------------------------------

void* memAlloc(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}

void* memAllocZero(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
}

void memFree(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

// --- Time -----------------------------------------------------------------------------

int64_t localTimeNow()
{
    FILETIME utc;
    SYSTEMTIME local;
    if (!localNow(utc, local))
        return unixSeconds(utc);
    local.wMilliseconds = 0;
    FILETIME localFt;
    if (!SystemTimeToFileTime(&local, &localFt))
        return unixSeconds(utc);
    return unixSeconds(localFt);
}

void localDateTime(NKMOD_DATETIME* out)
{
    if (!out)
        return;
    FILETIME utc;
    SYSTEMTIME local;
    if (!localNow(utc, local))
        GetLocalTime(&local);
    out->year = local.wYear;
    out->month = static_cast<uint8_t>(local.wMonth);
    out->day = static_cast<uint8_t>(local.wDay);
    out->hour = static_cast<uint8_t>(local.wHour);
    out->minute = static_cast<uint8_t>(local.wMinute);
    out->second = static_cast<uint8_t>(local.wSecond);
}

uint32_t tickMs()
{
    return timeGetTime();
}

void sleepMs(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

void yieldThread()
{
    Sleep(0);
}

uint32_t processId()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}

// --- OEM code page ---------------------------------------------------------------------

namespace os {

int32_t oemToWideUnits(const char* bytes, int32_t count, char16_t* out, int32_t capacity)
{
    int result = MultiByteToWideChar(CP_OEMCP, 0, bytes, count, reinterpret_cast<wchar_t*>(out), capacity);
    return result > 0 ? result : 0;
}

int32_t wideToOemBytes(const char16_t* text, int32_t count, char* out, int32_t room)
{
    int result = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<const wchar_t*>(text), count, out, room, nullptr,
                                     nullptr);
    return result > 0 ? result : 0;
}

}  // namespace os

// --- Directories and files -----------------------------------------------------------------

int32_t makeDirectory(const char16_t* path)
{
    if (!path || !path[0])
        return -1;
    if (CreateDirectoryW(winPath(path).c_str(), nullptr))
        return 0;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : -1;
}

int32_t fileOpen(NKMOD_FILE* handle, const char16_t* path, uint32_t flags)
{
    if (!handle)
        return -2;
    *handle = nullptr;
    uint32_t mode = flags & NKFILE_MODE_MASK;
    if (mode == 3)
        return -2;
    if (mode != NKFILE_OPEN_EXISTING && !(flags & NKFILE_WRITE))
        return -2;
    if (!path || !path[0])
        return 1;
    DWORD access = 0;
    if (flags & NKFILE_READ)
        access |= GENERIC_READ;
    if (flags & NKFILE_WRITE)
        access |= GENERIC_WRITE;
    DWORD disposition = mode == NKFILE_CREATE ? CREATE_ALWAYS : mode == NKFILE_TRUNCATE ? TRUNCATE_EXISTING
                                                                                      : OPEN_EXISTING;
    std::wstring name = winPath(path);
    if ((flags & NKFILE_WRITE) && isReadOnlyFile(name))
        return -1;
    HANDLE file = CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return notFoundOr(GetLastError(), -1);
    *handle = file;
    return 0;
}

int32_t fileCreateNew(NKMOD_FILE* handle, const char16_t* path)
{
    if (!handle)
        return -2;
    *handle = nullptr;
    if (!path || !path[0])
        return 1;
    HANDLE file = CreateFileW(winPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 2 : notFoundOr(error, -1);
    }
    *handle = file;
    return 0;
}

int32_t fileOpenSharedRead(NKMOD_FILE* handle, const char16_t* path)
{
    if (!handle)
        return -2;
    *handle = nullptr;
    if (!path || !path[0])
        return 1;
    HANDLE file = CreateFileW(winPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return notFoundOr(GetLastError(), -1);
    *handle = file;
    return 0;
}

int32_t fileClose(NKMOD_FILE handle)
{
    if (!handle)
        return -1;
    return CloseHandle(asHandle(handle)) ? 0 : -1;
}

int32_t fileRead(NKMOD_FILE handle, void* buffer, int32_t count)
{
    if (!handle || count < 0 || (count > 0 && !buffer))
        return -1;
    DWORD done = 0;
    if (!ReadFile(asHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
        return -1;
    return done == static_cast<DWORD>(count) ? 0 : -1;
}

int32_t fileWrite(NKMOD_FILE handle, const void* buffer, int32_t count)
{
    if (!handle || count < 0 || (count > 0 && !buffer))
        return -1;
    DWORD done = 0;
    if (!WriteFile(asHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
        return -1;
    return done == static_cast<DWORD>(count) ? 0 : -1;
}

uint32_t fileSeek(NKMOD_FILE handle, int32_t distance, int32_t origin)
{
    DWORD method;
    switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: return 0xFFFFFFFFu;
    }
    if (!handle)
        return 0xFFFFFFFFu;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(asHandle(handle), move, &position, method))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<uint64_t>(position.QuadPart));
}

int64_t fileSize(NKMOD_FILE handle)
{
    LARGE_INTEGER size;
    if (!handle || !GetFileSizeEx(asHandle(handle), &size))
        return -1;
    return static_cast<int64_t>(size.QuadPart);
}

int32_t fileFlush(NKMOD_FILE handle)
{
    if (!handle)
        return -1;
    return FlushFileBuffers(asHandle(handle)) ? 0 : -1;
}

int32_t fileStat(const char16_t* path, NKMOD_FILESTAT* out)
{
    if (!out)
        return -2;
    out->flags = 0;
    out->size = 0;
    if (!path || !path[0])
        return 1;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(winPath(path).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    FindClose(search);
    out->flags = attributeFlags(data.dwFileAttributes);
    out->size = data.nFileSizeLow;
    return 0;
}

NKMOD_SEARCH findFirst(const char16_t* pattern, NKMOD_FINDDATA* out)
{
    if (!pattern || !pattern[0] || !out)
        return nullptr;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(winPath(pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!isDotEntry(data)) {
        fillFindData(data, out);
        return search;
    }
    NKMOD_FINDDATA next;
    if (!nextEntry(search, &next)) {
        FindClose(search);
        return nullptr;
    }
    *out = next;
    return search;
}

int32_t findNext(NKMOD_SEARCH search, NKMOD_FINDDATA* out)
{
    if (!search || !out)
        return -1;
    NKMOD_FINDDATA next;
    if (!nextEntry(static_cast<HANDLE>(search), &next))
        return 1;
    *out = next;
    return 0;
}

int32_t findClose(NKMOD_SEARCH search)
{
    if (search)
        FindClose(static_cast<HANDLE>(search));
    return 0;
}

// --- Host-internal helpers ------------------------------------------------------------------

int32_t replaceFile(const char16_t* tempPath, const char16_t* path)
{
    if (!tempPath || !path || !tempPath[0] || !path[0])
        return -1;
    std::wstring target = winPath(path);
    if (isReadOnlyFile(target))
        return -1;
    std::wstring temp = winPath(tempPath);
    // The new file takes the attributes of the one it replaces (hidden,
    // system, archive, not indexed), as a save in place would leave them.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD old = GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD attributes = old & kept;
        if (!SetFileAttributesW(temp.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
            return -1;
    }
    BOOL ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return ok ? 0 : -1;
}

int32_t removeFile(const char16_t* path)
{
    if (!path || !path[0])
        return 1;
    if (DeleteFileW(winPath(path).c_str()))
        return 0;
    return notFoundOr(GetLastError(), -1);
}

int32_t setCurrentDirectory(const char16_t* path)
{
    if (!path || !path[0])
        return -1;
    return SetCurrentDirectoryW(winPath(path).c_str()) ? 0 : -1;
}

int32_t getCurrentDirectory(char16_t* out, int32_t capacity)
{
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return -1;
    std::vector<wchar_t> buffer(needed + 1);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        return -1;
    return copyOut(std::wstring(buffer.data(), length), out, capacity);
}

int32_t getProgramDirectory(char16_t* out, int32_t capacity)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return -1;
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.find_last_of(L"\\/");
            if (slash == std::wstring::npos)
                return -1;
            return copyOut(path.substr(0, slash), out, capacity);
        }
        if (buffer.size() > 32768)
            return -1;
        buffer.resize(buffer.size() * 2);
    }
}

void* libraryOpen(const char16_t* path)
{
    if (!path || !path[0])
        return nullptr;
    // A full path, so that the file named is the one loaded and its own
    // folder is searched for the libraries it needs.
    std::wstring name = winPath(path);
    DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return nullptr;
    std::vector<wchar_t> full(needed + 1);
    DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return nullptr;
    // No message box for a file that is not a library or lacks a dependency.
    DWORD oldMode = 0;
    BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE library = LoadLibraryExW(full.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (modeSet)
        SetThreadErrorMode(oldMode, nullptr);
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void libraryClose(void* library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace nk
