#include "textlines.h"

#include <cstring>

#include "decode.h"
#include "hostservices.h"
#include "platform.h"
#include "settings.h"
#include "shellutil.h"
#include "text.h"
#include "wholefile.h"

namespace nk {

uint32_t splitTextLines(const char16_t* text, size_t units, char16_t* out, TextViewLine* lines) {
    uint32_t count = 0;
    size_t o = 0;
    size_t start = 0;
    size_t i = 0;
    while (i < units) {
        const char16_t c = text[i];
        if (c != u'\n' && c != u'\r') {
            if (out) out[o] = c;
            ++o;
            ++i;
            continue;
        }
        // LF CR and CR LF end one line together.
        ++i;
        if (i < units && (text[i] == u'\n' || text[i] == u'\r') && text[i] != c) ++i;
        if (out) out[o] = 0;
        if (lines) lines[count] = TextViewLine{0, out ? out + start : nullptr, 0};
        ++o;
        start = o;
        ++count;
    }
    if (o > start) {
        if (out) out[o] = 0;
        if (lines) lines[count] = TextViewLine{0, out ? out + start : nullptr, 0};
        ++o;
        ++count;
    }
    if (out) out[o] = 3;
    return count;
}

int32_t splitTextBytes(const void* bytes, uint32_t size, TextViewLine** lines, uint32_t* count) {
    *lines = nullptr;
    *count = 0;
    if (!bytes || size == 0) return kHrFail;
    int32_t encoding = NKENC_DETECT;
    if (detectTextEncoding(bytes, size, &encoding) < 0) return kHrFail;
    const int32_t units = decodeWith(encoding, static_cast<const uint8_t*>(bytes), size, nullptr);
    if (units < 0) return units == NKRESULT_NOMEMORY ? kHrOutOfMemory : kHrFail;
    const uint64_t textBytes = (static_cast<uint64_t>(units) + 1) * sizeof(char16_t);
    char16_t* decoded = textBytes <= 0xFFFFFFFFu ? static_cast<char16_t*>(memAlloc(static_cast<uint32_t>(textBytes)))
                                                 : nullptr;
    if (!decoded) return kHrFail;
    if (decodeWith(encoding, static_cast<const uint8_t*>(bytes), size, decoded) != units) {
        memFree(decoded);
        return kHrFail;
    }
    const uint32_t lineCount = splitTextLines(decoded, static_cast<size_t>(units), nullptr, nullptr);
    if (lineCount == 0) {
        memFree(decoded);
        return kHrFail;
    }
    // One block: the line records, then the text with its end mark.
    const uint64_t recordBytes = static_cast<uint64_t>(lineCount) * sizeof(TextViewLine);
    const uint64_t total = recordBytes + (static_cast<uint64_t>(units) + 2) * sizeof(char16_t);
    void* block = total <= 0xFFFFFFFFu ? memAlloc(static_cast<uint32_t>(total)) : nullptr;
    if (!block) {
        memFree(decoded);
        return kHrOutOfMemory;
    }
    auto* records = static_cast<TextViewLine*>(block);
    auto* textOut = reinterpret_cast<char16_t*>(static_cast<char*>(block) + recordBytes);
    splitTextLines(decoded, static_cast<size_t>(units), textOut, records);
    memFree(decoded);
    *lines = records;
    *count = lineCount;
    return kHrOk;
}

int32_t loadTextLines(const char16_t* path, TextViewLine** lines, uint32_t* count) {
    *lines = nullptr;
    *count = 0;
    if (!path || !path[0]) return kHrFail;
    void* bytes = nullptr;
    uint32_t size = 0;
    if (readFile(path, &bytes, &size) != NKRESULT_OK) return kHrFail;
    const int32_t result = splitTextBytes(bytes, size, lines, count);
    memFree(bytes);
    return result;
}

uint32_t lineNumberDigits(uint32_t count) {
    if (count <= 1000) return 4;
    uint64_t n = static_cast<uint64_t>(count) + 1;
    uint32_t digits = 0;
    while (n) {
        ++digits;
        n /= 10;
    }
    return digits;
}

int32_t clampCaret(int32_t index, uint32_t count) {
    if (count == 0 || index < 0) return 0;
    const int32_t last = static_cast<int32_t>(count - 1);
    return index > last ? last : index;
}

int32_t clampPcLine(int32_t index, uint32_t count) {
    if (count == 0 || index < 0) return -1;
    const int32_t last = static_cast<int32_t>(count - 1);
    return index > last ? last : index;
}

uint32_t applyLineMark(uint32_t flags, int32_t kind) {
    if (!(flags & kLineCode)) return flags;
    switch (kind) {
    case 0: return (flags & ~kLineMarks) | kLineEnabledMark;
    case 1: return (flags & ~kLineMarks) | kLineDisabledMark;
    case 2: return flags & ~kLineMarks;
    case 3: return (flags & kLineEnabledMark) ? flags & ~kLineMarks : (flags & ~kLineMarks) | kLineEnabledMark;
    default: return flags;
    }
}

namespace {

int32_t clampTop(int32_t top, uint32_t count) {
    if (count == 0 || top < 0) return 0;
    const int32_t last = static_cast<int32_t>(count - 1);
    return top > last ? last : top;
}

}  // namespace

CaretScroll navigateKey(ViewKey key, int32_t caret, int32_t top, int32_t page, uint32_t count) {
    if (count == 0) return {0, 0};
    if (page < 1) page = 1;
    const int32_t last = static_cast<int32_t>(count - 1);
    // Shown, the partly shown row below the page included.
    const bool wasVisible = caret >= top && caret <= top + page;
    int32_t next = caret;
    int32_t newTop = top;
    switch (key) {
    case ViewKey::up:
        next = caret > 0 ? caret - 1 : 0;
        if (next < top || next > top + page) newTop = next;
        break;
    case ViewKey::down:
        next = caret < last ? caret + 1 : last;
        if (next == top + page) {
            newTop = top + 1;
        } else if (next < top || next > top + page) {
            newTop = next - page + 1;
        }
        break;
    case ViewKey::pageUp:
        next = caret - page > 0 ? caret - page : 0;
        if (!wasVisible) {
            newTop = next;
        } else if (next < top) {
            newTop = top - page;
        }
        break;
    case ViewKey::pageDown:
        next = caret + page < last ? caret + page : last;
        if (!wasVisible) {
            newTop = next;
        } else if (next >= top + page) {
            newTop = top + page;
        }
        break;
    case ViewKey::home:
        next = 0;
        newTop = 0;
        break;
    case ViewKey::end:
        next = last;
        if (last > top + page - 1) newTop = last - page + 1;
        break;
    }
    return {next, clampTop(newTop, count)};
}

int32_t scrollToShow(int32_t target, int32_t top, int32_t page) {
    if (page < 1) page = 1;
    if (target < top) return target < 0 ? 0 : target;
    if (target > top + page - 1) {
        const int32_t t = target - page + 1;
        return t < 0 ? 0 : t;
    }
    return top;
}

void RedrawQueue::queue(int32_t index, int32_t top, int32_t page) {
    if (full_ || index < 0 || index < top || index > top + page) return;
    for (uint32_t i = 0; i < count_; ++i) {
        if (lines_[i] == index) return;
    }
    if (count_ == kCapacity) {
        queueAll();
        return;
    }
    lines_[count_++] = index;
}

uint32_t sourceTabLength(const char16_t* path) {
    static const char16_t* const kAssembler[] = {u"asm", u"inc", u"s", u"a51", u"a52"};
    const char16_t* extension = path ? fileExtension(path) : nullptr;
    if (!extension) return 4;
    if (*extension == u'.') ++extension;
    for (const char16_t* known : kAssembler) {
        const char16_t* a = extension;
        const char16_t* b = known;
        while (*a && foldAscii(*a) == *b) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0) return 8;
    }
    return 4;
}

}  // namespace nk
