// The host's UTF-16 formatter. It follows the Windows wide-printf rules that
// the program's message texts are written for ("%s" is UTF-16 text, "%hs"
// narrow text, "%l" is 32-bit, "%p" is 16 upper-case hex digits) and gives the
// same output on every platform, so it never calls a C library wide printf.
#include "format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nk {
namespace {

// Every message id logged by the host or a module must be listed here with
// the arguments its callers pass, one signature letter each (see format.h).
// A message text that asks for anything else is printed literally instead of
// reading arguments that were never passed. Keep the table sorted by id.
struct MessageArgs {
    uint16_t id;
    const char* signature;
};

constexpr MessageArgs kMessages[] = {
    {0x2003, "s"},  // machine build or assembly started: system or source file name
    {0x2004, "s"},  // machine build or assembly finished: system or source file name
    {0x2020, "sddddd"}, // a Famicom cartridge from the database: title, PRG and CHR bytes, mapper, submapper, flags
    {0x2021, "dddd"}, // a Famicom cartridge from its header: PRG and CHR bytes, mapper, submapper
    {0x2022, "sddsd"}, // a cartridge from the database (sega.rom, MSX): title, ROM and RAM bytes, mapper name, flags
    {0x2023, "d"},    // a sega.rom cartridge the database does not know: ROM bytes
    {0x2024, "d"},    // a cartridge the database does not know (MSX, Pyuta): ROM bytes
    {0x2025, "sddsd"}, // a ColecoVision cartridge from the database: title, ROM and RAM bytes, mapper name, flags
    {0x2026, "sddsd"}, // the same for a cartridge that needs the Super Game Module
    {0x2027, "dds"},  // a ColecoVision cartridge the database does not know: ROM and RAM bytes, mapper name
    {0x2030, "sd"},   // FDD: a file of disks went into the drive: path, disks
    {0x2840, "sd"}, // bytes after a cartridge image's data, ignored: path, bytes
    {0x3001, "s"},  // a state file is invalid or does not match: path
    {0x3002, "s"},  // a memory's file gave a warning: path
    {0x3003, "ds"}, // assemblers: an unknown directive: line, the word or line
    {0x3005, "s"},  // a tape's segment text cannot be read: the archive member
    {0x3006, "s"},  // the Famicom's disk BIOS cannot be read: path
    {0x3007, "s"},  // assemblers: the output file was not written: path
    {0x3008, "ss"}, // a save or state file the machine refused in part, moved aside: path, its new path
    {0x3010, "s"},  // uPD775xC: an archive member is no usable sample: its name
    {0x3040, "s"},  // a translation that the description names is missing: its path or name
    {0x3041, "ds"}, // a reset entry's pin has no connection left: line, point name
    {0x3054, "s"},  // the player: a dropped file that no file slot takes: path
    {0x3058, "d"},  // the player: no sound output, the machine runs silent: DirectSound's error
    {0x3060, "sd"}, // mediaload: a debug file not used, the program loads without it: path, line (0: none)
    {0x3061, "s"},  // mediaload: no memory for a debug file's information: path
    {0x3080, "sd"}, // a cartridge's mapper that no board covers: path, mapper number
    {0x3081, "sd"}, // a disk-system image of more than four sides, its first four loaded: path, sides
    {0x3802, ""},   // no memory
    {0x3803, "s"},  // opening a file failed: path
    {0x3804, "s"},  // a file was not read / cannot load: path or system name
    {0x3805, "s"},  // a file was not written: path
    {0x3806, "s"},  // machine build failed: system name
    {0x3807, "s"},  // no module section: the word "module"
    {0x3808, "ds"}, // an instance was not created: line, instance name
    {0x3809, "d"},  // a malformed line: line
    {0x380A, "d"},  // a connection was refused: line
    {0x380B, "d"},  // a module refused a value, or a point cannot take one: line
    {0x380C, "ds"}, // assemblers: an undefined label: line, label name
    {0x380D, "ds"}, // no kind of that name: line, kind name
    {0x380E, "ds"}, // no such point, or one of the wrong kind: line, point name
    {0x380F, "ds"}, // a memory's file was not read: line, path
    {0x3810, "ds"}, // assemblers: a label defined twice: line, label name
    {0x3811, "d"},  // assemblers: too many labels or instructions: line
    {0x3812, "d"},  // assemblers: a bad operand or value: line
    {0x3813, "d"},  // assemblers: an address written twice: line
    {0x3814, "sds"},// assemblers: an included file was not read: file, line, path
    {0x3815, "sd"}, // assemblers: a name or path too long: file, line
    {0x3816, "sd"}, // assemblers: a bad character, string or number: file, line
    {0x3817, "sds"},// assemblers: a reserved word as a label: file, line, name
    {0x3818, "sds"},// assemblers: undefined: file, line, name
    {0x3819, "sd"}, // assemblers: out of range, nested too deep: file, line
    {0x381B, "sds"},// assemblers: defined twice: file, line, name
    {0x381C, "sd"}, // assemblers: a syntax error: file, line
    {0x381D, "sd"}, // assemblers: not allowed in the section: file, line
    {0x381E, "sd"}, // assemblers: an expression too complex: file, line
    {0x381F, "sd"}, // assemblers: not a value: file, line
    {0x3820, "sds"},// assemblers: still open at the end: file, line, directive
    {0x3821, "sds"},// assemblers: a syntax error: file, line, the directive, mnemonic or macro
    {0x3822, "sds"},// assemblers: a section's range set after data went in: file, line, directive
    {0x3840, "s"},  // neither a Famicom cartridge (iNES) nor a disk image: path
    {0x3841, "sd"}, // a database line that does not read: path, line
    {0x3842, "sdd"}, // an image whose size disagrees with its header: path, bytes the header gives, bytes held
    {0x3843, "s"},  // an image with PRG or CHR data beyond 1 MB: path
    {0x3844, "s"},  // an image with a trainer: path
    {0x3845, "s"},  // an image without whole 8 KB banks of PRG data: path
    {0x3846, ""},   // the MSX has no BIOS file
    {0x3847, "sd"}, // an image larger than an MSX cartridge slot: path, bytes
    {0x3848, "s"},  // not a tape the data recorder plays: path
    {0x3849, "s"},  // a tape's path longer than the recorder takes: path
    {0x384A, "sdd"}, // a cartridge file larger than its slot: path, bytes, bytes the slot takes
    {0x384B, "ssd"}, // an archive member larger than its slot: archive path, member, bytes it declares
    {0x3850, ""},   // the player: a file to be loaded does not exist
    {0x3851, "ss"}, // the player: the command line names no listed system: the name, the systems
    {0x3852, "s"},  // the player: a machine's menu command failed: the item's text
    {0x3853, ""},   // the player: a file that could not be loaded is empty
    {0x3854, ""},   // the player: a file that could not be loaded cannot be read
    {0x3855, "s"},  // the player: the command line's file that no file slot takes: path
    {0x3856, "s"},  // the player: the command line's file, whose menu item is disabled: path
    {0x3857, "d"},  // the player: a command-line path too long to be opened: its characters
    {0x3858, "d"},  // the player: a dropped path too long to be opened: its characters
    {0x3859, "dd"}, // the player: a machine clock slower than the sound output: ticks a second, the rate
    {0x385A, "d"},  // the player: no Direct3D device: Direct3D's error
    {0x385B, "d"},  // the player: the screen's picture cannot be shown: Direct3D's error
    {0x3860, "sd"}, // mediaload: a record that is not Intel HEX: path, line
    {0x3861, "sd"}, // mediaload: a record that is not an S-record: path, line
    {0x3862, "sd"}, // mediaload: data an extended address puts beyond the slot: path, line
    {0x3863, "s"},  // mediaload: no data within the slot's addresses: path
    {0x3864, "sdd"}, // mediaload: an image larger than its slot: path, bytes held, bytes the slot takes
    {0x3865, "s"},  // FDD: no disk image of a format the drive reads: path
    {0x3866, "sd"}, // FDD: a disk's header is damaged: path, disk (1-based)
    {0x3867, "sdd"}, // FDD: a track's sectors do not fit the drive: path, disk, track
    {0x3868, "sd"}, // FDD: larger than an SF-7000 disk: path, bytes
    {0x3869, "sds"}, // FDD: a track the file's format cannot store; save beside? (a question): path, cylinder, path beside
    {0x386A, "s"},  // FDD: a disk's path longer than the drive takes: path
    {0x386B, "sdd"}, // FDD: a disk's track entry gives an earlier one's place: path, disk, track
    {0x386C, "sdd"}, // FDD: disks that would take far more memory than their file: path, KB of memory, KB of file
    {0x386D, "ss"}, // FDD: a disk's file changed outside since it was read; replace it? (a question): path, path beside
    {0x386E, "ss"}, // FDD: a disk's file cannot be written; save beside? (a question): path, path beside
    {0x386F, "ss"}, // FDD: a disk's file could not be written at the machine's end, saved beside: path, path beside
    {0x3870, ""},   // the ColecoVision has no BIOS file
    {0x3871, "sd"}, // an image larger than a ColecoVision cartridge: path, bytes
    {0x3872, "sd"}, // a database RAM size above the ColecoVision's cartridge RAM: path, bytes
    {0x3873, ""},   // the Pyuta has no BIOS file
    {0x3874, "sd"}, // an image larger than a Pyuta cartridge: path, bytes
    {0x3875, ""},   // the Neo Geo Pocket has no BIOS file
    {0x3876, "s"},  // FDD: a disk's changes saved nowhere at the machine's end: path
    {0x3880, "s"},  // sc-3000 family: a machine without the firmware it starts from: the firmware's name
    {0x3881, "sd"}, // sc-3000 family: a built-in ROM or IPL file of another size, or unreadable: path, bytes
    {0x3882, "sd"}, // sega.rom: an image larger than the cartridge slot: path, bytes
    {0x3890, "sd"}, // a disk-system image not of whole sides: path, bytes after its header
    {0x3892, "s"},  // a disk-system image without a disk BIOS: path
};

constexpr bool messagesSorted() {
    for (size_t i = 1; i < sizeof(kMessages) / sizeof(kMessages[0]); ++i) {
        if (kMessages[i - 1].id >= kMessages[i].id) return false;
    }
    return true;
}
static_assert(messagesSorted(), "message table must be sorted by id without duplicates");

// Writes units while there is room; the terminator's place is kept free.
struct Sink {
    char16_t* out;
    size_t room; // capacity - 1
    size_t used;

    bool full() const { return used >= room; }
    void put(char16_t unit) {
        if (used < room) out[used++] = unit;
    }
    void repeat(char16_t unit, int64_t count) {
        while (count-- > 0 && used < room) out[used++] = unit;
    }
    void ascii(const char* text, size_t count) {
        for (size_t i = 0; i < count && used < room; ++i) out[used++] = static_cast<unsigned char>(text[i]);
    }
};

enum Length { kDefault, kChar, kShort, kLong64, kSize };

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool widthStar = false;
    bool precisionStar = false;
    int width = 0;
    int precision = -1; // -1: none given
    Length length = kDefault;
    char16_t conversion = 0;
};

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads a run of digits, saturating so a silly width cannot overflow.
int readNumber(const char16_t*& p) {
    int value = 0;
    while (isDigit(*p)) {
        int digit = *p++ - u'0';
        value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    }
    return value;
}

bool knownConversion(char16_t unit) {
    switch (unit) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': case u'c':
    case u's': case u'p': case u'f': case u'e': case u'E': case u'g': case u'G':
    case u'%':
        return true;
    default:
        return false;
    }
}

// Parses the part after '%'. Returns the position after the conversion
// character; spec.conversion stays 0 when the conversion is unknown or the
// format ends inside it (the returned position then covers what was seen).
const char16_t* parseSpec(const char16_t* p, Spec& spec) {
    for (;; ++p) {
        if (*p == u'-') spec.left = true;
        else if (*p == u'0') spec.zero = true;
        else if (*p == u'+') spec.plus = true;
        else if (*p == u' ') spec.space = true;
        else if (*p == u'#') spec.alt = true;
        else break;
    }
    if (*p == u'*') {
        spec.widthStar = true;
        ++p;
    } else {
        spec.width = readNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            spec.precisionStar = true;
            ++p;
        } else {
            spec.precision = readNumber(p);
        }
    }
    if (p[0] == u'h' && p[1] == u'h') {
        spec.length = kChar;
        p += 2;
    } else if (p[0] == u'h') {
        spec.length = kShort;
        p += 1;
    } else if (p[0] == u'l' && p[1] == u'l') {
        spec.length = kLong64;
        p += 2;
    } else if (p[0] == u'l') {
        spec.length = kDefault; // 32-bit, as on Windows
        p += 1;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        spec.length = kLong64;
        p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
        spec.length = kDefault;
        p += 3;
    } else if (p[0] == u'z') {
        spec.length = kSize;
        p += 1;
    }
    if (*p == 0) return p;
    if (knownConversion(*p)) spec.conversion = *p;
    return p + 1;
}

bool isInteger(char16_t conversion) {
    switch (conversion) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        return true;
    default:
        return false;
    }
}

// The signature letter of the argument a conversion reads.
char argumentClass(const Spec& spec) {
    if (isInteger(spec.conversion)) {
        if (spec.length == kLong64) return 'q';
        if (spec.length == kSize) return sizeof(size_t) == 8 ? 'q' : 'd';
        return 'd';
    }
    switch (spec.conversion) {
    case u'c': return 'd';
    case u's': return (spec.length == kShort || spec.length == kChar) ? 'a' : 's';
    case u'p': return 'p';
    default: return 'f';
    }
}

// Pads to the width around a body of count units; the '0' flag pads with
// zeros as Windows does, also for texts and characters.
template <typename Body>
void padded(Sink& sink, const Spec& spec, int64_t count, Body body) {
    int64_t pad = spec.width > count ? spec.width - count : 0;
    if (!spec.left) sink.repeat(spec.zero ? u'0' : u' ', pad);
    body();
    if (spec.left) sink.repeat(u' ', pad);
}

void putInteger(Sink& sink, const Spec& spec, uint64_t magnitude, bool negative) {
    const bool isSigned = spec.conversion == u'd' || spec.conversion == u'i';
    unsigned base = 10;
    const char* digitSet = "0123456789abcdef";
    if (spec.conversion == u'x') base = 16;
    if (spec.conversion == u'X') {
        base = 16;
        digitSet = "0123456789ABCDEF";
    }
    if (spec.conversion == u'o') base = 8;

    char digits[24];
    int count = 0;
    for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = digitSet[v % base];

    int64_t minimum = spec.precision >= 0 ? spec.precision : 1;
    if (spec.conversion == u'o' && spec.alt && minimum <= count) {
        minimum = count + 1; // '#' forces a leading zero
    }
    int64_t zeros = minimum > count ? minimum - count : 0;

    char prefix[2];
    int prefixCount = 0;
    if (isSigned) {
        if (negative) prefix[prefixCount++] = '-';
        else if (spec.plus) prefix[prefixCount++] = '+';
        else if (spec.space) prefix[prefixCount++] = ' ';
    } else if (spec.alt && base == 16 && magnitude != 0) {
        prefix[prefixCount++] = '0';
        prefix[prefixCount++] = spec.conversion == u'X' ? 'X' : 'x';
    }

    int64_t total = prefixCount + zeros + count;
    int64_t pad = spec.width > total ? spec.width - total : 0;
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad) sink.repeat(u' ', pad);
    sink.ascii(prefix, prefixCount);
    if (zeroPad) sink.repeat(u'0', pad);
    sink.repeat(u'0', zeros);
    for (int i = count - 1; i >= 0; --i) sink.put(static_cast<char16_t>(digits[i]));
    if (spec.left) sink.repeat(u' ', pad);
}

// Keeps at least two exponent digits and no more: C libraries differ here.
void normaliseExponent(std::vector<char>& text) {
    auto e = std::find_if(text.begin(), text.end(), [](char c) { return c == 'e' || c == 'E'; });
    if (e == text.end() || e + 1 == text.end()) return;
    auto digits = e + 1;
    if (*digits == '+' || *digits == '-') ++digits;
    while (text.end() - digits > 2 && *digits == '0') digits = text.erase(digits);
}

void putDouble(Sink& sink, const Spec& spec, double value) {
    const bool upper = spec.conversion == u'E' || spec.conversion == u'G';
    std::vector<char> text;
    if (std::isnan(value) || std::isinf(value)) {
        // Spelled out here: C libraries disagree on NaN's form.
        if (std::signbit(value)) text.push_back('-');
        else if (spec.plus) text.push_back('+');
        else if (spec.space) text.push_back(' ');
        const char* word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        text.insert(text.end(), word, word + 3);
        Spec plain = spec;
        plain.zero = false;
        padded(sink, plain, static_cast<int64_t>(text.size()), [&] { sink.ascii(text.data(), text.size()); });
        return;
    }

    char format[16];
    int n = 0;
    format[n++] = '%';
    if (spec.plus) format[n++] = '+';
    if (spec.space) format[n++] = ' ';
    if (spec.alt) format[n++] = '#';
    format[n++] = '.';
    format[n++] = '*';
    format[n++] = static_cast<char>(spec.conversion);
    format[n] = 0;
    // Past a few hundred digits every platform prints zeros; the bound keeps
    // a hostile precision from asking for a huge buffer.
    int precision = spec.precision < 0 ? 6 : std::min(spec.precision, 1024);

    char small[128];
    int length = std::snprintf(small, sizeof small, format, precision, value);
    if (length < 0) return;
    text.resize(static_cast<size_t>(length) + 1);
    if (static_cast<size_t>(length) < sizeof small) {
        std::memcpy(text.data(), small, static_cast<size_t>(length) + 1);
    } else {
        std::snprintf(text.data(), text.size(), format, precision, value);
    }
    text.pop_back(); // the terminator
    normaliseExponent(text);

    int64_t total = static_cast<int64_t>(text.size());
    int64_t pad = spec.width > total ? spec.width - total : 0;
    if (spec.left) {
        sink.ascii(text.data(), text.size());
        sink.repeat(u' ', pad);
    } else if (spec.zero) {
        size_t signCount = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
        sink.ascii(text.data(), signCount);
        sink.repeat(u'0', pad);
        sink.ascii(text.data() + signCount, text.size() - signCount);
    } else {
        sink.repeat(u' ', pad);
        sink.ascii(text.data(), text.size());
    }
}

void putWideText(Sink& sink, const Spec& spec, const char16_t* text) {
    if (!text) text = u"(null)";
    int64_t count = 0;
    // With a precision the text need not be terminated within it.
    while ((spec.precision < 0 || count < spec.precision) && text[count]) ++count;
    padded(sink, spec, count, [&] {
        for (int64_t i = 0; i < count && !sink.full(); ++i) sink.put(text[i]);
    });
}

void putNarrowText(Sink& sink, const Spec& spec, const char* text) {
    if (!text) text = "(null)";
    int64_t count = 0;
    while ((spec.precision < 0 || count < spec.precision) && text[count]) ++count;
    padded(sink, spec, count, [&] {
        // Narrow texts are taken as Latin-1, one unit per byte.
        for (int64_t i = 0; i < count && !sink.full(); ++i) sink.put(static_cast<unsigned char>(text[i]));
    });
}

void putPointer(Sink& sink, const Spec& spec, const void* pointer) {
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    const int count = static_cast<int>(sizeof(void*) * 2);
    padded(sink, spec, count, [&] {
        for (int i = count - 1; i >= 0; --i) sink.put(static_cast<char16_t>("0123456789ABCDEF"[(value >> (i * 4)) & 15]));
    });
}

void convert(Sink& sink, Spec& spec, va_list& args) {
    if (spec.widthStar) {
        int width = va_arg(args, int);
        if (width < 0) {
            spec.left = true;
            width = width == INT_MIN ? INT_MAX : -width;
        }
        spec.width = width;
    }
    if (spec.precisionStar) {
        int precision = va_arg(args, int);
        spec.precision = precision < 0 ? -1 : precision;
    }
    const char16_t c = spec.conversion;
    if (isInteger(c)) {
        const bool isSigned = c == u'd' || c == u'i';
        uint64_t magnitude;
        bool negative = false;
        if (isSigned) {
            int64_t value;
            if (spec.length == kLong64) value = va_arg(args, long long);
            else if (spec.length == kSize) value = static_cast<int64_t>(va_arg(args, ptrdiff_t));
            else {
                int raw = va_arg(args, int);
                value = spec.length == kChar ? static_cast<signed char>(raw)
                        : spec.length == kShort ? static_cast<short>(raw)
                        : raw;
            }
            negative = value < 0;
            magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        } else {
            if (spec.length == kLong64) magnitude = va_arg(args, unsigned long long);
            else if (spec.length == kSize) magnitude = va_arg(args, size_t);
            else {
                unsigned raw = va_arg(args, unsigned);
                magnitude = spec.length == kChar ? static_cast<unsigned char>(raw)
                            : spec.length == kShort ? static_cast<unsigned short>(raw)
                            : raw;
            }
        }
        putInteger(sink, spec, magnitude, negative);
        return;
    }
    switch (c) {
    case u'c': {
        int raw = va_arg(args, int);
        char16_t unit = (spec.length == kShort || spec.length == kChar) ? static_cast<unsigned char>(raw)
                                                                         : static_cast<char16_t>(raw);
        padded(sink, spec, 1, [&] { sink.put(unit); });
        return;
    }
    case u's':
        if (argumentClass(spec) == 'a') putNarrowText(sink, spec, va_arg(args, const char*));
        else putWideText(sink, spec, va_arg(args, const char16_t*));
        return;
    case u'p':
        putPointer(sink, spec, va_arg(args, const void*));
        return;
    default:
        putDouble(sink, spec, va_arg(args, double));
        return;
    }
}

} // namespace

int32_t formatChecked(char16_t* out, size_t capacity, const char16_t* format, const char* signature,
                      va_list args) {
    if (!out || capacity == 0) return 0;
    Sink sink{out, std::min<size_t>(capacity - 1, INT32_MAX), 0};
    if (format) {
        va_list ap;
        va_copy(ap, args);
        const char* letters = signature;
        bool mismatched = false;
        const char16_t* p = format;
        while (*p && !sink.full()) {
            if (*p != u'%') {
                sink.put(*p++);
                continue;
            }
            const char16_t* start = p;
            Spec spec;
            p = parseSpec(p + 1, spec);
            if (spec.conversion == u'%') {
                sink.put(u'%');
                continue;
            }
            bool literal = spec.conversion == 0;
            if (!literal && letters) {
                // Check every argument the conversion would read before reading any.
                char needed[3];
                int count = 0;
                if (spec.widthStar) needed[count++] = 'd';
                if (spec.precisionStar) needed[count++] = 'd';
                needed[count++] = argumentClass(spec);
                for (int i = 0; i < count && !mismatched; ++i) {
                    if (letters[i] != needed[i]) mismatched = true; // also at the signature's end
                }
                if (mismatched) literal = true;
                else letters += count;
            }
            if (literal) {
                while (start < p && !sink.full()) sink.put(*start++);
                continue;
            }
            convert(sink, spec, ap);
        }
        va_end(ap);
    }
    out[sink.used] = 0;
    return static_cast<int32_t>(sink.used);
}

int32_t formatTextV(char16_t* out, size_t capacity, const char16_t* format, va_list args) {
    return formatChecked(out, capacity, format, nullptr, args);
}

int32_t formatText(char16_t* out, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t length = formatChecked(out, capacity, format, nullptr, args);
    va_end(args);
    return length;
}

const char* messageSignature(uint32_t id) {
    const uint16_t key = static_cast<uint16_t>(id & 0xFFFF);
    const MessageArgs* end = kMessages + sizeof(kMessages) / sizeof(kMessages[0]);
    const MessageArgs* found =
        std::lower_bound(kMessages, end, key, [](const MessageArgs& entry, uint16_t k) { return entry.id < k; });
    return (found != end && found->id == key) ? found->signature : nullptr;
}

} // namespace nk
