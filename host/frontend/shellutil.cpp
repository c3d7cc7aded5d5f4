#include "shellutil.h"

#include <climits>

#include "format.h"
#include "log.h"
#include "platform.h"
#include "resources.h"
#include "sysdesc.h"
#include "text.h"

namespace nk {

const char16_t kMissingText[] = u"???";

namespace {

constexpr char16_t kStringRef = 0x0001;

const char16_t* languageText(const NKMOD_RESTABLE* language, uint32_t id) {
    const char16_t* text = language ? findResourceString(language, NKMOD_RESSTRING(id)) : nullptr;
    return text ? text : kMissingText;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Exactly digits hexadecimal digits from *text into *value.
bool readHex(const char16_t*& text, int digits, uint32_t* value) {
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return false;
        result = result << 4 | static_cast<uint32_t>(digit);
    }
    text += digits;
    *value = result;
    return true;
}

bool isSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

// One part of a version text: blanks, a sign, then decimal digits up to the
// first other character (none read 0). False when outside 32 signed bits.
bool readVersionPart(const char16_t* begin, const char16_t* end, int32_t* out) {
    const char16_t* p = begin;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    int64_t value = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p - u'0');
        if (value > int64_t{INT32_MAX} + 1) return false;
        ++p;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

const char16_t* languageStringIn(const NKMOD_RESTABLE* language, uint32_t id) {
    return languageText(language, id & 0xFFFF);
}

const char16_t* resolveUiStringIn(const NKMOD_LANGTABLE* system, const NKMOD_RESTABLE* language,
                                  const char16_t* text) {
    if (!text) return kMissingText;
    if (text[0] != kStringRef) return text;
    if (!system) return languageText(language, text[1]);
    return resolveStringRef(system, text);
}

char16_t* guidToText(const Guid& guid, char16_t* out) {
    formatText(out, 36, u"%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", guid.data1,
               static_cast<uint32_t>(guid.data2), static_cast<uint32_t>(guid.data3),
               static_cast<uint32_t>(guid.data4[0]), static_cast<uint32_t>(guid.data4[1]),
               static_cast<uint32_t>(guid.data4[2]), static_cast<uint32_t>(guid.data4[3]),
               static_cast<uint32_t>(guid.data4[4]), static_cast<uint32_t>(guid.data4[5]),
               static_cast<uint32_t>(guid.data4[6]), static_cast<uint32_t>(guid.data4[7]));
    return out;
}

int32_t textToGuid(const char16_t* text, Guid* out) {
    if (!text) return kHrInvalidArg;
    Guid guid{};
    uint32_t value = 0;
    if (!readHex(text, 8, &value) || *text++ != u'-') return kHrInvalidArg;
    guid.data1 = value;
    if (!readHex(text, 4, &value) || *text++ != u'-') return kHrInvalidArg;
    guid.data2 = static_cast<uint16_t>(value);
    if (!readHex(text, 4, &value) || *text++ != u'-') return kHrInvalidArg;
    guid.data3 = static_cast<uint16_t>(value);
    for (int i = 0; i < 8; ++i) {
        if (!readHex(text, 2, &value)) return kHrInvalidArg;
        guid.data4[i] = static_cast<uint8_t>(value);
    }
    if (*text != 0) return kHrInvalidArg;
    *out = guid;
    return kHrOk;
}

int32_t parseVersionText(const char16_t* text, uint32_t* out) {
    if (!text) return kHrFail;
    int32_t parts[4];
    const char16_t* p = text;
    for (int i = 0; i < 4; ++i) {
        const char16_t* end = p;
        while (*end && (i == 3 || *end != u',')) ++end;
        if (i < 3 && *end != u',') return kHrFail;
        if (!readVersionPart(p, end, &parts[i])) return kHrFail;
        p = i < 3 ? end + 1 : end;
    }
    *out = static_cast<uint32_t>(parts[0]) << 24 | static_cast<uint32_t>(parts[1]) << 16 |
           static_cast<uint32_t>(parts[2]) << 8 | static_cast<uint32_t>(parts[3]);
    return kHrOk;
}

void formatTitlePrefix(uint32_t version, char16_t* out, size_t capacity) {
    formatText(out, capacity, u"nuvok v%d.%d.%d", static_cast<int32_t>(version >> 24 & 0xFF),
               static_cast<int32_t>(version >> 16 & 0xFF), static_cast<int32_t>(version >> 8 & 0xFF));
}

void formatWindowTitle(const char16_t* prefix, const char16_t* systemName, const char16_t* filePath,
                       char16_t* out, size_t capacity) {
    if (!systemName) {
        textCopy(out, capacity, prefix);
    } else if (!filePath || !filePath[0]) {
        formatText(out, capacity, u"%s : %s", prefix, systemName);
    } else {
        formatText(out, capacity, u"%s : %s - %s", prefix, systemName, filePath);
    }
}

int32_t formatMessageV(char16_t* out, size_t capacity, const char16_t* format, const char* signature,
                       va_list args) {
    // A null signature would trust the format; a language file's text never
    // gets that.
    return formatChecked(out, capacity, format ? format : kMissingText, signature ? signature : "", args);
}

int32_t formatMessage(char16_t* out, size_t capacity, const char16_t* format, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    const int32_t units = formatMessageV(out, capacity, format, signature, args);
    va_end(args);
    return units;
}

uint32_t fileProblem(const char16_t* path) {
    NKMOD_FILESTAT stat{};
    if (!path || fileStat(path, &stat) != 0) return kStrNoSuchFile;
    NKMOD_FILE file = nullptr;
    if ((stat.flags & NKFILE_DIRECTORY) || fileOpenSharedRead(&file, path) != 0) return kStrFileUnreadable;
    // The open file's size: the one a reader met.
    const int64_t size = fileSize(file);
    fileClose(file);
    if (size < 0) return kStrFileUnreadable;
    return size == 0 ? kStrFileEmpty : 0;
}

bool appendReason(char16_t* text, size_t capacity, const char16_t* reason) {
    if (!text || !reason) return false;
    const size_t used = textLength(text);
    if (used + 2 >= capacity) return false;
    text[used] = u'\n';
    text[used + 1] = u'\n';
    textCopy(text + used + 2, capacity - used - 2, reason);
    return true;
}

namespace {

// Appends an empty line and the first line of the level since mark, without
// its stamp. A line that says what text says already (a module that logged
// "Cannot load X." itself) is passed over for the next one.
bool appendLogLine(char16_t* text, size_t capacity, uint32_t mark, uint8_t level) {
    if (!text) return false;
    NKMOD_LOGENTRY entry;
    while (logFindSince(mark, level, &entry, &mark)) {
        entry.text[NKMOD_LOG_UNITS - 1] = 0;
        // The stamp ends with two spaces.
        const char16_t* message = entry.text;
        for (const char16_t* p = entry.text; p[0] && p[1]; ++p) {
            if (p[0] == u' ' && p[1] == u' ') {
                message = p + 2;
                break;
            }
        }
        if (textCompare(message, text) == 0) continue;
        return appendReason(text, capacity, message);
    }
    return false;
}

}  // namespace

bool appendLogReason(char16_t* text, size_t capacity, uint32_t mark) { return appendLogLine(text, capacity, mark, 3); }

bool appendLogWarning(char16_t* text, size_t capacity, uint32_t mark) {
    return appendLogLine(text, capacity, mark, 2);
}

void slashesToBackslashes(char16_t* path) {
    for (; *path; ++path) {
        if (*path == u'/') *path = u'\\';
    }
}

void backslashesToSlashes(char16_t* path) {
    for (; *path; ++path) {
        if (*path == u'\\') *path = u'/';
    }
}

}  // namespace nk
