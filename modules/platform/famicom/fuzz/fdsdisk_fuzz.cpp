// The Famicom disk system's images and their save records: an image loaded
// by the "hvc-001" console (directly, or read by its file slot's reader from
// a plain file), then a save record restored over the fresh disk, then the
// drive run through its registers, and the changes saved again.
//
// Input: byte 0 the control (bit 7 clear: bits 0-2 the sides the image
// holds, bit 3 an "FDS" header whose side count is byte 1, bit 4 the image's
// size changed by the signed byte 2, bit 5 read by the slot's reader, bit 6
// the BIOS file missing); bytes 3-4 the length of the pattern that starts
// every side (zeros after it; its first byte is always block 1's code, so
// that the image is a disk); the pattern; bytes of a 2-byte length and the
// save record; the rest the drive's operations, two bytes each. With bit 7
// set, the bytes after byte 0 are the image itself, loaded without more.
//
// Rules: a refused image is logged and leaves the console as it was, byte
// for byte; an image is taken exactly when it is at least 16 bytes long,
// its first side opens with block 1's code, it holds a side (a last one
// cut short counts) and its header's count (when not 0) is at most the
// sides it holds; of more than four sides the first four load; the track
// images start with each side's block 1 (zeros past the file's end) and
// equal their
// pristine copy after the load, and nothing of the memories past the sides'
// tracks changes, also while the drive writes; a refused record changes
// nothing; an accepted one comes back from the next save as the words it
// changed; every save lists, ascending, exactly the words that differ from
// the loaded disk, and is taken back as it is.
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hvc001.h"
#include "platformfile.h"
#include "testhost/nkfuzzhost.h"

namespace {

using namespace platform;

constexpr uint32_t kHeader = 16;
constexpr uint32_t kRecord = 6;
// The code every disk side's first block opens with.
constexpr uint8_t kBlock1Code = 1;
// The word a save lists before any word past it (its index alone cannot
// say how far a record jumps).
constexpr uint32_t kBridge = 0xFFFF;
// CPU cycles the operations of one input may run: a few hundred byte times,
// enough for a side's first blocks.
constexpr uint32_t kCycleBudget = 1u << 16;

// The console's whole record, copied to compare after a refusal (kept
// between inputs: a fresh copy of megabytes each time costs the most).
struct Copy {
    std::vector<uint8_t> bytes;
    void take(const HvcConsole* c) {
        bytes.resize(sizeof *c);
        std::memcpy(bytes.data(), c, sizeof *c);
    }
    bool same(const HvcConsole* c) const { return std::memcmp(bytes.data(), c, sizeof *c) == 0; }
};

struct Bench {
    Copy before;
    NKMOD_LANGTABLE strings{};
    NKMOD_MACHINE machine{};
    NKMOD_INSTANCE* instance = nullptr;
    HvcConsole* c = nullptr;
    std::u16string bios;
    std::vector<uint8_t> baseline; // two sides with a file each
    std::vector<uint8_t> save;     // a save record over it
    bool changed = true;           // the console no longer holds the baseline
    bool biosMissing = false;
};

int32_t control(Bench& b, uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
    return b.instance->control(b.instance, code, arg, inout);
}

void setBios(Bench& b, bool missing) {
    if (b.biosMissing == missing) return;
    const char16_t* path = missing ? u"missing.rom" : b.bios.c_str();
    FUZZ_CHECK(control(b, NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path)) == 0);
    FUZZ_CHECK(b.c->diskBiosLoaded == (missing ? 0 : 1));
    b.biosMissing = missing;
}

std::vector<uint8_t> side(const uint8_t* pattern, size_t size) {
    std::vector<uint8_t> s(kDiskSideBytes, 0);
    std::memcpy(s.data(), pattern, size < s.size() ? size : s.size());
    s[0] = kBlock1Code;
    return s;
}

Bench& bench() {
    static Bench* made = [] {
        nk::fuzz::programFolder();
        static NKMOD_INFO records[kPlatformKindSlots];
        nkmod_getModuleInfo(nk::fuzz::hostTable(), records);
        auto* b = new Bench;
        b->machine.langTable = &b->strings;
        b->instance = hvcCreate(&b->machine, 0);
        FUZZ_CHECK(b->instance);
        b->c = hvcFromInstance(b->instance);
        FUZZ_CHECK(control(*b, NKCTRL_SETMODULE, 0, host->nullModule()) == 0);
        FUZZ_CHECK(control(*b, NKCTRL_SETADDRESSBUS | 1, 0, host->nullAddressBus()) == 0);
        FUZZ_CHECK(control(*b, NKCTRL_SETPIN | 0, 0, host->nullPin()) == 0);
        FUZZ_CHECK(control(*b, NKCTRL_SETMENU | 0, 0, host->nullMenu()) == 0);
        FUZZ_CHECK(control(*b, NKCTRL_SETMENU | 1, 0, host->nullMenu()) == 0);
        std::string bios(kDiskBiosBytes, '\0');
        for (uint32_t k = 0; k < kDiskBiosBytes; ++k) bios[k] = static_cast<char>(k * 5 + 3);
        b->bios = nk::fuzz::writeInput("disksys.rom", bios);
        b->biosMissing = true;
        setBios(*b, false);
        // Block 1, block 2 with one file, its block 3 and its 4-byte block 4.
        const uint8_t layout[] = {1, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};
        std::vector<uint8_t> first(58, 0);
        std::memcpy(first.data(), layout, sizeof layout);
        first[56] = 2;
        first[57] = 1;
        const uint8_t file[] = {3, 0, 1, 'F', 'I', 'L', 'E', ' ', ' ', ' ', ' ', 0, 0x60, 4, 0, 0, 4, 9, 8, 7, 6};
        first.insert(first.end(), file, file + sizeof file);
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t> s = side(first.data(), first.size());
            b->baseline.insert(b->baseline.end(), s.begin(), s.end());
        }
        // Word 20 of side 1 and word 5 of side 2 (its 16,750th + 5th).
        b->save = {20, 0, 1, 2, 3, 4, 0x73, 0x41, 5, 6, 7, 8};
        return b;
    }();
    return *made;
}

NKMOD_PROGRAM programOf(const std::vector<uint8_t>& image, const char16_t* path) {
    NKMOD_PROGRAM program{};
    program.flags = NKPROGRAM_LOADED;
    program.version = 1;
    program.path = path;
    program.data = const_cast<uint8_t*>(image.data());
    program.size = static_cast<uint32_t>(image.size());
    return program;
}

const uint8_t* pristine(const HvcConsole* c) { return c->chrMem + kDiskTrackOffset; }
const uint8_t* tracks(const HvcConsole* c) { return c->prgRom + kDiskTrackOffset; }
uint32_t words(const HvcConsole* c) { return c->diskSides * kDiskTrackBytes / 4; }

bool zeros(const uint8_t* p, size_t n) {
    static const uint8_t none[65536] = {};
    for (size_t at = 0; at < n; at += sizeof none) {
        const size_t part = n - at < sizeof none ? n - at : sizeof none;
        if (std::memcmp(p + at, none, part) != 0) return false;
    }
    return true;
}

// Nothing past the loaded sides' tracks, in the tracks' area or its pristine
// copy, holds anything, nor the PRG area between the disk's RAM and BIOS
// and the tracks.
void checkOutside(const HvcConsole* c) {
    const uint32_t used = c->diskSides * kDiskTrackBytes;
    FUZZ_CHECK(zeros(tracks(c) + used, kPrgAreaBytes - kDiskTrackOffset - used));
    FUZZ_CHECK(zeros(pristine(c) + used, kChrAreaBytes - kDiskTrackOffset - used));
    FUZZ_CHECK(zeros(c->prgRom + 4 * 8192, kDiskTrackOffset - 4 * 8192));
}

// The save the disk's changes make, read back: each record a word that
// differs from the loaded disk, ascending, and every word not listed as it
// was loaded. A save of one record that changes nothing stands for a disk
// changed back.
std::vector<uint8_t> checkedSave(Bench& b) {
    HvcConsole* c = b.c;
    const int32_t size = control(b, NKCTRL_BACKUPSTATE, 0, nullptr);
    FUZZ_CHECK(size >= 0 && size % kRecord == 0);
    std::vector<uint8_t> save(static_cast<size_t>(size));
    FUZZ_CHECK(control(b, NKCTRL_BACKUPSTATE, save.size(), save.data()) == size);
    const uint32_t n = words(c);
    std::vector<uint8_t> listed(n, 0);
    int64_t previous = -1;
    uint32_t high = 0;
    for (size_t at = 0; at < save.size(); at += kRecord) {
        const uint32_t low = save[at] | uint32_t{save[at + 1]} << 8;
        if (previous >= 0 && high + low <= previous) high += 0x10000;
        const uint32_t word = high + low;
        FUZZ_CHECK(word < n && static_cast<int64_t>(word) > previous);
        previous = word;
        FUZZ_CHECK(std::memcmp(save.data() + at + 2, tracks(c) + 4 * word, 4) == 0);
        // Unchanged: the disk changed back, or word 65,535 before words past it.
        const bool differs = std::memcmp(tracks(c) + 4 * word, pristine(c) + 4 * word, 4) != 0;
        FUZZ_CHECK(differs || save.size() == kRecord || word == kBridge);
        listed[word] = 1;
    }
    // Runs of 1,024 words as loaded are passed over whole.
    for (uint32_t w = 0; w < n; ++w) {
        if (w % 1024 == 0 && n - w >= 1024 && std::memcmp(tracks(c) + 4 * w, pristine(c) + 4 * w, 4096) == 0) {
            w += 1023;
            continue;
        }
        FUZZ_CHECK(listed[w] || std::memcmp(tracks(c) + 4 * w, pristine(c) + 4 * w, 4) == 0);
    }
    return save;
}

// The words a record changes on the loaded disk, as the format reads: each
// index the low 16 bits of a word, one not above the one before it the
// next 65,536 up; words past the disk are another disk's.
std::map<uint32_t, uint32_t> recordWords(const HvcConsole* c, const std::vector<uint8_t>& record) {
    std::map<uint32_t, uint32_t> changed;
    int64_t previous = -1;
    uint64_t high = 0;
    for (size_t at = 0; at + kRecord <= record.size(); at += kRecord) {
        const uint32_t low = record[at] | uint32_t{record[at + 1]} << 8;
        if (previous >= 0 && static_cast<int64_t>(high + low) <= previous) high += 0x10000;
        previous = static_cast<int64_t>(high + low);
        if (high + low >= words(c)) continue;
        uint32_t value;
        std::memcpy(&value, record.data() + at + 2, 4);
        changed[static_cast<uint32_t>(high + low)] = value;
    }
    for (auto it = changed.begin(); it != changed.end();) {
        it = std::memcmp(&it->second, pristine(c) + 4 * it->first, 4) == 0 ? changed.erase(it) : std::next(it);
    }
    return changed;
}

void run(HvcConsole* c, uint32_t cycles, uint32_t& budget) {
    if (cycles > budget) cycles = budget;
    budget -= cycles;
    NKMOD_ADDRESSBUS* sound = hvcBus(c, HVC_BUS_SOUND);
    for (uint32_t k = 0; k < cycles; ++k) sound->write16(sound, 0, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Bench& b = bench();
    HvcConsole* c = b.c;
    const uint8_t mode = data[0];
    const bool raw = (mode & 0x80) != 0;

    // The image, at exactly its size, so that a read past it is found.
    std::vector<uint8_t> image;
    std::vector<uint8_t> record;
    const uint8_t* ops = data + size;
    if (raw) {
        image.assign(data + 1, data + size);
        // An iNES image is the cartridge harness's.
        if (image.size() >= 4 && std::memcmp(image.data(), "NES\x1A", 4) == 0) return 0;
    } else {
        if (size < 5) return 0;
        size_t at = 5;
        size_t patternSize = data[3] | size_t{data[4]} << 8;
        if (patternSize > size - at) patternSize = size - at;
        const std::vector<uint8_t> s = side(data + at, patternSize);
        at += patternSize;
        if (mode & 0x08) {
            const uint8_t header[kHeader] = {'F', 'D', 'S', 0x1A, data[1]};
            image.assign(header, header + kHeader);
        }
        for (uint32_t k = 0; k < (mode & 7u); ++k) image.insert(image.end(), s.begin(), s.end());
        if (mode & 0x10) {
            const int64_t wanted = static_cast<int64_t>(image.size()) + static_cast<int8_t>(data[2]);
            image.resize(wanted < 0 ? 0 : static_cast<size_t>(wanted));
        }
        if (image.size() >= 4 && std::memcmp(image.data(), "NES\x1A", 4) == 0) return 0;
        if (at + 2 <= size) {
            size_t recordSize = data[at] | size_t{data[at + 1]} << 8;
            at += 2;
            if (recordSize > size - at) recordSize = size - at;
            record.assign(data + at, data + at + recordSize);
            at += recordSize;
        }
        ops = data + at;
    }
    image.shrink_to_fit();
    record.shrink_to_fit();

    // The previous state: the baseline disk with its save, loaded again only
    // after an image was taken, as a refused one leaves it.
    setBios(b, false);
    if (b.changed) {
        NKMOD_PROGRAM baseline = programOf(b.baseline, u"baseline.fds");
        FUZZ_CHECK(control(b, NKCTRL_DOWNLOAD, 0, &baseline) == 0);
        FUZZ_CHECK(control(b, NKCTRL_RESTORESTATE, b.save.size(), b.save.data()) == 0);
        b.changed = false;
    }
    setBios(b, !raw && (mode & 0x40));

    NKMOD_PROGRAM program = programOf(image, u"fuzz.fds");
    if (!raw && (mode & 0x20)) {
        const std::u16string path = nk::fuzz::writeInput("fuzz.fds", image.data(), image.size());
        NKMOD_LOADREQUEST request{};
        request.path = path.c_str();
        const uint32_t mark = nk::fuzz::logMark();
        if (control(b, NKCTRL_PARSEFILE, 0, &request) != 0) {
            FUZZ_CHECK(nk::fuzz::logMark() != mark);
            return 0;
        }
        FUZZ_CHECK(control(b, NKCTRL_GETDATA, 0, &program) == 0);
        FUZZ_CHECK(program.size == image.size() && std::memcmp(program.data, image.data(), image.size()) == 0);
    }

    // Whether the image is a disk the console takes, and with how many sides.
    const bool header = image.size() >= kHeader && std::memcmp(image.data(), "FDS\x1A", 4) == 0;
    const size_t bytes = image.size() - (header ? kHeader : 0);
    uint32_t sides = static_cast<uint32_t>((bytes + kDiskSideBytes - 1) / kDiskSideBytes);
    // Shorter than a header, the console takes it for a cartridge.
    bool takes = !b.biosMissing && bytes != 0 && image.size() >= kHeader &&
                 image[header ? kHeader : 0] == kBlock1Code;
    if (header && image[4] != 0) {
        takes = takes && image[4] <= sides;
        sides = image[4];
    }
    if (sides > kDiskMaxSides) sides = kDiskMaxSides;

    b.before.take(c);
    const uint32_t mark = nk::fuzz::logMark();
    if (control(b, NKCTRL_DOWNLOAD, 0, &program) != 0) {
        FUZZ_CHECK(!takes);
        FUZZ_CHECK(nk::fuzz::logMark() != mark);
        FUZZ_CHECK(b.before.same(c));
        return 0;
    }
    FUZZ_CHECK(takes);
    b.changed = true;

    // Loaded: the sides' tracks, each starting with its block 1, as their
    // pristine copy; no save yet.
    FUZZ_CHECK(c->diskSides == sides && c->diskSide == 1 && c->mapperNumber == 20);
    const uint8_t* first = image.data() + (header ? kHeader : 0);
    for (uint32_t k = 1; k <= sides; ++k) {
        const uint8_t* track = hvcDiskTrack(c, k);
        FUZZ_CHECK(track[0] == 0 && track[1] == 0x80);
        for (size_t i = 0; i < 56; ++i) {
            const size_t at = (k - 1) * size_t{kDiskSideBytes} + i;
            FUZZ_CHECK(track[2 + i] == (at < bytes ? first[at] : 0));
        }
    }
    FUZZ_CHECK(std::memcmp(tracks(c), pristine(c), sides * kDiskTrackBytes) == 0);
    checkOutside(c);
    FUZZ_CHECK(control(b, NKCTRL_BACKUPSTATE, 0, nullptr) == 0);

    // The record: refused whole, or its changes are what the next save lists.
    if (!record.empty()) {
        b.before.take(c);
        if (control(b, NKCTRL_RESTORESTATE, record.size(), record.data()) != 0) {
            FUZZ_CHECK(record.size() % kRecord != 0);
            FUZZ_CHECK(b.before.same(c));
        } else {
            FUZZ_CHECK(record.size() % kRecord == 0);
            const std::map<uint32_t, uint32_t> changed = recordWords(c, record);
            const std::vector<uint8_t> save = checkedSave(b);
            if (changed.empty()) {
                // A record that changes nothing still replaces the old save.
                FUZZ_CHECK(save.size() == kRecord && save[0] == 0 && save[1] == 0);
            } else {
                // Word 65,535 comes first where the first word past it is
                // more than 65,536 above the one before.
                int64_t last = -1;
                bool bridge = false;
                for (const auto& [word, value] : changed) {
                    if (word > kBridge) {
                        bridge = last < static_cast<int64_t>(word) - 0x10000;
                        break;
                    }
                    last = word;
                }
                FUZZ_CHECK(save.size() == (changed.size() + bridge) * kRecord);
                size_t at = 0;
                for (const auto& [word, value] : changed) {
                    if (bridge && word > kBridge) {
                        FUZZ_CHECK(save[at] == 0xFF && save[at + 1] == 0xFF);
                        at += kRecord;
                        bridge = false;
                    }
                    FUZZ_CHECK(save[at] == static_cast<uint8_t>(word) && save[at + 1] == static_cast<uint8_t>(word >> 8));
                    FUZZ_CHECK(std::memcmp(save.data() + at + 2, &value, 4) == 0);
                    at += kRecord;
                }
            }
            checkOutside(c);
        }
    }

    // The drive, through its registers: writes of 0x4020-0x405F, reads of
    // 0x4030-0x4033, time, resets, sides, bytes read the BIOS's way, saves.
    NKMOD_ADDRESSBUS* ext = hvcBus(c, HVC_BUS_EXT0);
    uint32_t budget = kCycleBudget;
    uint32_t sum = 0;
    for (const uint8_t* op = ops; op + 2 <= data + size; op += 2) {
        const uint8_t a = op[0];
        const uint8_t v = op[1];
        switch (a >> 6) {
        case 0:
            ext->write8(ext, 0x20 + (a & 0x3Fu), v);
            break;
        case 1:
            sum += ext->read(ext, 0x30 + (a & 3u));
            break;
        case 2:
            run(c, (v + 1u) * ((a & 0x3Fu) + 1) * 16, budget);
            break;
        default:
            switch (a & 3) {
            case 0:
                FUZZ_CHECK(control(b, NKCTRL_RESET, v & 1u) == 0);
                break;
            case 1:
                control(b, NKCTRL_SELECTMENU, v % 7u);
                break;
            case 2:
                // Up to v + 1 bytes: wait for one, take it from 0x4031.
                for (uint32_t n = 0; n <= v && budget; ++n) {
                    uint32_t waited = 0;
                    while (!(ext->read(ext, 0x30) & 0x02) && waited < 2 * 140 && budget) {
                        run(c, 1, budget);
                        ++waited;
                    }
                    sum += ext->read(ext, 0x31);
                }
                break;
            default:
                checkedSave(b);
                break;
            }
            break;
        }
    }
    (void)sum;
    checkOutside(c);

    // The last save is taken back as it is, changing nothing.
    std::vector<uint8_t> save = checkedSave(b);
    if (!save.empty()) {
        const std::vector<uint8_t> now(tracks(c), tracks(c) + kDiskMaxSides * kDiskTrackBytes);
        FUZZ_CHECK(control(b, NKCTRL_RESTORESTATE, save.size(), save.data()) == 0);
        FUZZ_CHECK(std::memcmp(now.data(), tracks(c), now.size()) == 0);
    }
    return 0;
}
