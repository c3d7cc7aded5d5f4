// The operating-system layer for POSIX systems (the native builds).
//
// Paths arrive as UTF-16 with "/" separators and are handed to the system as
// UTF-8. System descriptions, module files and language files name their
// files the way a Windows user types them, so names are matched without
// regard to (ASCII) case, as Windows does: a path component that does not
// exist as written is replaced by an entry of its folder that differs only in
// case. A file created where no such entry exists keeps the name as written.

#include "platform.h"
#include "platform_os.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nk {

namespace {

// --- UTF-8 <-> UTF-16 -------------------------------------------------------

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// count < 0: up to the terminator. Unpaired surrogates become U+FFFD, as
// Windows' own UTF-8 conversion does.
std::string toUtf8(const char16_t* text, int64_t count = -1)
{
    std::string out;
    if (!text)
        return out;
    int64_t n = count;
    if (n < 0) {
        n = 0;
        while (text[n])
            ++n;
    }
    for (int64_t i = 0; i < n; ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            uint32_t low = text[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string toUtf16(const char* bytes, size_t length)
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        uint32_t b = p[i];
        uint32_t cp;
        size_t need;
        uint32_t minimum;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F, need = 1, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F, need = 2, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07, need = 3, minimum = 0x10000;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = need < length - i;
        for (size_t k = 1; ok && k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += need + 1;
    }
    return out;
}

// --- Case-insensitive names -------------------------------------------------

template <typename Char>
Char foldAscii(Char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

bool equalFolded(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name but for case; when several do
// (a case-sensitive file system allows that), the first in byte order, so the
// choice does not depend on the directory's order.
bool findFolded(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (equalFolded(name, entry->d_name) && (!any || std::strcmp(entry->d_name, found.c_str()) < 0)) {
            found = entry->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// The system's name for a path: UTF-8, each component as found on disk.
std::string resolvePath(const char16_t* path)
{
    std::string text = toUtf8(path);
    std::string out;
    size_t pos = 0;
    if (!text.empty() && text[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool missing = false; // once a folder is missing nothing below it can be found
    while (pos <= text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(pos, end - pos);
        if (!part.empty()) {
            if (!out.empty() && out.back() != '/')
                out += '/';
            if (part == "." || part == ".." || missing) {
                out += part;
            } else if (exists(out + part)) {
                out += part;
            } else {
                std::string found;
                if (findFolded(out, part, found)) {
                    out += found;
                } else {
                    out += part;
                    missing = true;
                }
            }
        }
        if (end == text.size()) {
            if (!text.empty() && text.back() == '/' && !out.empty() && out.back() != '/')
                out += '/';
            break;
        }
        pos = end + 1;
    }
    return out;
}

// Windows' file attributes as far as this layer reports them: a file without
// any write permission counts as read-only.
int32_t statFlags(const struct stat& st)
{
    int32_t flags = 0;
    if (S_ISDIR(st.st_mode))
        flags |= NKFILE_DIRECTORY;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        flags |= NKFILE_READONLY_ATTR;
    return flags;
}

uint32_t statSize(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

int32_t notFoundOr(int error, int32_t other)
{
    return (error == ENOENT || error == ENOTDIR) ? 1 : other;
}

// --- Wildcards ----------------------------------------------------------------

bool hasWildcards(const std::u16string& text)
{
    return text.find_first_of(u"*?") != std::u16string::npos;
}

// "*" any run of characters, "?" exactly one, letters without regard to case.
bool matchWild(const char16_t* p, const char16_t* pe, const char16_t* n, const char16_t* ne)
{
    const char16_t* starP = nullptr;
    const char16_t* starN = nullptr;
    while (n < ne) {
        if (p < pe && *p == u'*') {
            starP = ++p;
            starN = n;
        } else if (p < pe && (*p == u'?' || foldAscii(*p) == foldAscii(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pe && *p == u'*')
        ++p;
    return p == pe;
}

// As Windows does, a final ".*" also accepts a name without any dot, so
// "*.*" lists everything.
bool matchPattern(const std::u16string& pattern, const std::u16string& name)
{
    const char16_t* p = pattern.data();
    const char16_t* n = name.data();
    if (matchWild(p, p + pattern.size(), n, n + name.size()))
        return true;
    size_t len = pattern.size();
    if (len >= 2 && pattern[len - 2] == u'.' && pattern[len - 1] == u'*' && name.find(u'.') == std::u16string::npos)
        return matchWild(p, p + len - 2, n, n + name.size());
    return false;
}

// NTFS lists names in upper-case order; the same order here keeps every
// listing (and so the order in which module files load) the same on both
// platforms.
bool listOrder(const std::u16string& a, const std::u16string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = foldAscii(a[i]);
        char16_t y = foldAscii(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

struct Search {
    std::string folder; // with a trailing "/" unless empty
    std::vector<std::u16string> names;
    size_t next = 0;
};

bool isDotName(const std::u16string& name)
{
    return name == u"." || name == u"..";
}

// Fills out with the next entry that still exists; false when none is left.
bool nextEntry(Search* search, NKMOD_FINDDATA* out)
{
    while (search->next < search->names.size()) {
        const std::u16string& name = search->names[search->next++];
        std::string path = search->folder + toUtf8(name.c_str(), static_cast<int64_t>(name.size()));
        struct stat st;
        if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && isDotName(name))
            continue;
        out->flags = statFlags(st);
        out->size = statSize(st);
        size_t n = std::min<size_t>(name.size(), sizeof(out->name) / sizeof(out->name[0]) - 1);
        std::memcpy(out->name, name.data(), n * sizeof(char16_t));
        out->name[n] = 0;
        return true;
    }
    return false;
}

// Splits a pattern at its last "/": the folder part keeps the "/".
void splitPattern(const std::u16string& pattern, std::u16string& folder, std::u16string& last)
{
    size_t slash = pattern.rfind(u'/');
    if (slash == std::u16string::npos) {
        folder.clear();
        last = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        last = pattern.substr(slash + 1);
    }
}

// --- Open files -----------------------------------------------------------------

struct File {
    int fd;
    uint32_t access; // NKFILE_READ | NKFILE_WRITE as opened
};

File* asFile(NKMOD_FILE handle)
{
    return static_cast<File*>(handle);
}

// All count bytes, in as many calls as the system needs; a call that a
// signal interrupts is made again. 0, or -1 when a call fails or moves none.
template <typename Byte, typename Call>
int32_t transferAll(Byte* p, int32_t count, Call call)
{
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        ssize_t n = call(p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}


}  // namespace

// --- Memory -------------------------------------------------------------------------

void* memAlloc(uint32_t size)
{
    return std::malloc(size ? size : 1);
}

void* memAllocZero(uint32_t size)
{
    return std::calloc(size ? size : 1, 1);
}

void memFree(void* block)
{
    std::free(block);
}

// --- Time -------------------------------------------------------------------------------

int64_t localTimeNow()
{
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return static_cast<int64_t>(now);
    // tm_gmtoff is the offset in force at this moment, daylight saving included.
    return static_cast<int64_t>(now) + static_cast<int64_t>(local.tm_gmtoff);
}

void localDateTime(NKMOD_DATETIME* out)
{
    if (!out)
        return;
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return;
    out->year = static_cast<uint16_t>(local.tm_year + 1900);
    out->month = static_cast<uint8_t>(local.tm_mon + 1);
    out->day = static_cast<uint8_t>(local.tm_mday);
    out->hour = static_cast<uint8_t>(local.tm_hour);
    out->minute = static_cast<uint8_t>(local.tm_min);
    out->second = static_cast<uint8_t>(local.tm_sec);
}

uint32_t tickMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void sleepMs(uint32_t milliseconds)
{
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void yieldThread()
{
    sched_yield();
}

uint32_t processId()
{
    return static_cast<uint32_t>(getpid());
}

// --- OEM code page ------------------------------------------------------------------------
//
// POSIX systems have no OEM code page; their file names and consoles speak
// UTF-8, so that is what the "OEM" texts are here. Texts handed on to the C
// library (ZIP member names, for one) then name the same files.

namespace os {

int32_t oemToWideUnits(const char* bytes, int32_t count, char16_t* out, int32_t capacity)
{
    size_t length = count == -1 ? std::strlen(bytes) + 1 : static_cast<size_t>(count);
    std::u16string wide = toUtf16(bytes, length);
    if (wide.size() > static_cast<size_t>(capacity))
        return 0;
    std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
    return static_cast<int32_t>(wide.size());
}

int32_t wideToOemBytes(const char16_t* text, int32_t count, char* out, int32_t room)
{
    int64_t units = count;
    if (count == -1) {
        units = 0;
        while (text[units])
            ++units;
        ++units; // the terminator is converted too
    }
    std::string bytes = toUtf8(text, units);
    if (bytes.size() > static_cast<size_t>(room))
        return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

}  // namespace os

// --- Directories and files ---------------------------------------------------------------

int32_t makeDirectory(const char16_t* path)
{
    if (!path || !path[0])
        return -1;
    std::string name = resolvePath(path);
    if (mkdir(name.c_str(), 0777) == 0)
        return 0;
    return errno == EEXIST ? 1 : -1;
}

int32_t fileOpen(NKMOD_FILE* handle, const char16_t* path, uint32_t flags)
{
    if (!handle)
        return -2;
    *handle = nullptr;
    uint32_t mode = flags & NKFILE_MODE_MASK;
    uint32_t access = flags & (NKFILE_READ | NKFILE_WRITE);
    if (mode == 3)
        return -2;
    if (mode != NKFILE_OPEN_EXISTING && !(access & NKFILE_WRITE))
        return -2;
    if (!path || !path[0])
        return 1;

    int oflags = O_CLOEXEC;
    if (access == (NKFILE_READ | NKFILE_WRITE))
        oflags |= O_RDWR;
    else if (access == NKFILE_WRITE)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY; // without read access the handle still refuses reads
    if (mode == NKFILE_CREATE)
        oflags |= O_CREAT;

    std::string name = resolvePath(path);
    int fd = open(name.c_str(), oflags, 0666);
    if (fd < 0)
        return notFoundOr(errno, -1);

    struct stat st;
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    // A read-only file refuses write access, as it does on Windows, also for
    // a user whom the permissions would let through.
    if (ok && (access & NKFILE_WRITE) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        ok = false;
    // No sharing: a second open of the same file fails while this one holds
    // it. Truncation waits for the lock, so a refused open destroys nothing.
    if (ok && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        ok = false;
    if (ok && mode != NKFILE_OPEN_EXISTING && ftruncate(fd, 0) != 0)
        ok = false;
    if (!ok) {
        close(fd);
        return -1;
    }
    File* file = new (std::nothrow) File{fd, access};
    if (!file) {
        close(fd);
        return -1;
    }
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
    // The name as found without case: a file of another case makes it fail.
    int fd = open(resolvePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? 2 : notFoundOr(errno, -1);
    flock(fd, LOCK_EX | LOCK_NB);
    File* file = new (std::nothrow) File{fd, NKFILE_WRITE};
    if (!file) {
        close(fd);
        return -1;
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
    int fd = open(resolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return notFoundOr(errno, -1);
    struct stat st;
    // A shared lock lets other readers in and keeps fileOpen's exclusive one
    // out, both ways.
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
              !(flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK);
    File* file = ok ? new (std::nothrow) File{fd, NKFILE_READ} : nullptr;
    if (!file) {
        close(fd);
        return -1;
    }
    *handle = file;
    return 0;
}

int32_t fileClose(NKMOD_FILE handle)
{
    File* file = asFile(handle);
    if (!file)
        return -1;
    int rc = close(file->fd);
    delete file;
    return rc == 0 ? 0 : -1;
}

int32_t fileRead(NKMOD_FILE handle, void* buffer, int32_t count)
{
    File* file = asFile(handle);
    if (!file || count < 0 || (count > 0 && !buffer) || !(file->access & NKFILE_READ))
        return -1;
    return transferAll(static_cast<char*>(buffer), count,
                       [file](char* p, size_t n) { return read(file->fd, p, n); });
}

int32_t fileWrite(NKMOD_FILE handle, const void* buffer, int32_t count)
{
    File* file = asFile(handle);
    if (!file || count < 0 || (count > 0 && !buffer) || !(file->access & NKFILE_WRITE))
        return -1;
    return transferAll(static_cast<const char*>(buffer), count,
                       [file](const char* p, size_t n) { return write(file->fd, p, n); });
}

uint32_t fileSeek(NKMOD_FILE handle, int32_t distance, int32_t origin)
{
    File* file = asFile(handle);
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return 0xFFFFFFFFu;
    }
    if (!file)
        return 0xFFFFFFFFu;
    off_t pos = lseek(file->fd, static_cast<off_t>(distance), whence);
    if (pos < 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<uint64_t>(pos));
}

int64_t fileSize(NKMOD_FILE handle)
{
    File* file = asFile(handle);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int32_t fileFlush(NKMOD_FILE handle)
{
    File* file = asFile(handle);
    if (!file)
        return -1;
    return fsync(file->fd) == 0 ? 0 : -1;
}

int32_t fileStat(const char16_t* path, NKMOD_FILESTAT* out)
{
    if (!out)
        return -2;
    out->flags = 0;
    out->size = 0;
    NKMOD_FINDDATA data;
    NKMOD_SEARCH search = findFirst(path, &data);
    if (!search)
        return 1;
    findClose(search);
    out->flags = data.flags;
    out->size = data.size;
    return 0;
}

NKMOD_SEARCH findFirst(const char16_t* pattern, NKMOD_FINDDATA* out)
{
    if (!pattern || !pattern[0] || !out)
        return nullptr;
    std::u16string folder16;
    std::u16string last;
    splitPattern(pattern, folder16, last);
    if (last.empty())
        return nullptr;

    Search* search = new (std::nothrow) Search;
    if (!search)
        return nullptr;
    search->folder = folder16.empty() ? std::string() : resolvePath(folder16.c_str());
    if (!search->folder.empty() && search->folder.back() != '/')
        search->folder += '/';

    if (!hasWildcards(last)) {
        // A plain name is one entry, under the name it has on disk.
        std::string full = resolvePath((folder16 + last).c_str());
        size_t slash = full.rfind('/');
        std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
        search->names.push_back(toUtf16(base.data(), base.size()));
    } else if (DIR* dir = opendir(search->folder.empty() ? "." : search->folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::u16string name = toUtf16(entry->d_name, std::strlen(entry->d_name));
            if (matchPattern(last, name))
                search->names.push_back(std::move(name));
        }
        closedir(dir);
        std::sort(search->names.begin(), search->names.end(), listOrder);
    }

    NKMOD_FINDDATA data;
    if (!nextEntry(search, &data)) {
        delete search;
        return nullptr;
    }
    *out = data;
    return search;
}

int32_t findNext(NKMOD_SEARCH handle, NKMOD_FINDDATA* out)
{
    auto* search = static_cast<Search*>(handle);
    if (!search || !out)
        return -1;
    NKMOD_FINDDATA data;
    if (!nextEntry(search, &data))
        return 1;
    *out = data;
    return 0;
}

int32_t findClose(NKMOD_SEARCH handle)
{
    delete static_cast<Search*>(handle);
    return 0;
}

// --- Host-internal helpers ---------------------------------------------------------------

int32_t replaceFile(const char16_t* tempPath, const char16_t* path)
{
    if (!tempPath || !path || !tempPath[0] || !path[0])
        return -1;
    std::string from = resolvePath(tempPath);
    std::string to = resolvePath(path);
    struct stat st;
    if (stat(to.c_str(), &st) == 0) {
        // Windows refuses to replace a read-only file or a folder; so does this.
        if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return -1;
        // The new file keeps the permissions of the one it replaces.
        chmod(from.c_str(), st.st_mode & 07777);
    }
    if (rename(from.c_str(), to.c_str()) != 0)
        return -1;
    // Makes the new name itself durable; the data was flushed by the writer.
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
}

int32_t removeFile(const char16_t* path)
{
    if (!path || !path[0])
        return 1;
    std::string name = resolvePath(path);
    if (unlink(name.c_str()) == 0)
        return 0;
    return notFoundOr(errno, -1);
}

int32_t setCurrentDirectory(const char16_t* path)
{
    if (!path || !path[0])
        return -1;
    std::string name = resolvePath(path);
    return chdir(name.c_str()) == 0 ? 0 : -1;
}

namespace {

int32_t copyOut(const std::string& utf8, char16_t* out, int32_t capacity)
{
    std::u16string text = toUtf16(utf8.data(), utf8.size());
    if (!out || capacity <= 0 || text.size() > static_cast<size_t>(capacity - 1))
        return -1;
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return static_cast<int32_t>(text.size());
}

}  // namespace

int32_t getCurrentDirectory(char16_t* out, int32_t capacity)
{
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return copyOut(buffer.data(), out, capacity);
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return -1;
        buffer.resize(buffer.size() * 2);
    }
}

int32_t getProgramDirectory(char16_t* out, int32_t capacity)
{
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return -1;
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            if (slash == std::string::npos)
                return -1;
            return copyOut(slash == 0 ? std::string("/") : path.substr(0, slash), out, capacity);
        }
        if (buffer.size() > (1u << 20))
            return -1;
        buffer.resize(buffer.size() * 2);
    }
}

void* libraryOpen(const char16_t* path)
{
    if (!path || !path[0])
        return nullptr;
    std::string name = resolvePath(path);
    // A name without a folder would be searched along the library path.
    if (name.find('/') == std::string::npos)
        name = "./" + name;
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void libraryClose(void* library)
{
    if (library)
        dlclose(library);
}

}  // namespace nk
