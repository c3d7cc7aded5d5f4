// The Famicom's cartridge images: an iNES or NES 2.0 image checked and loaded
// by the "hvc-001" console, handed over directly or read by its file slot's
// reader from a plain file or a ZIP member, with a database line for the
// image when the input asks for one.
//
// Input: a control byte, then either the image itself (bit 7 clear) or a
// header whose data the harness makes to the size the header declares, give
// or take the signed byte before it (bit 7 set), so that images of every
// size reach the checks. Bit 6: the image goes through the slot's reader as
// a ZIP member, bit 5 as a plain file, bit 3 with a slot that takes half the
// image, bit 2 (with bit 6) with a member that declares only the first
// half of its bytes; bit 4: a database line for the image (header bytes and
// flags from the input's last bytes). The input's last 24 bytes are also
// the mapper register writes made after a load.
//
// Rules: a refused image is logged and leaves the console as it was (the
// running cartridge, its mapper and its battery RAM); the slot's reader
// logs a failed read and hands over nothing larger than the slot takes, and
// of a member no more than it declares; a loaded image's sizes are the
// header's (the Sunsoft-4 board's option ROM layout aside) and never
// exceed the image (bytes after them are ignored), its PRG and CHR are the
// image's, CHR banks past the image's CHR read zeros, and every page of the
// CPU and the picture chip lies inside the console's memories, also after
// any register writes.
#include <cstring>
#include <string>
#include <vector>

#include "hvc001.h"
#include "platformfile.h"
#include "testhost/nkfuzzhost.h"

namespace {

using namespace platform;

constexpr uint32_t kHeader = 16;
// Images are made up to 512 KB of data and a little more: a header that
// declares more gets an image of this size, refused for its size.
constexpr uint64_t kMadeLimit = (512u << 10) + 64;

struct Bench {
    NKMOD_LANGTABLE strings{};
    NKMOD_MACHINE machine{};
    NKMOD_INSTANCE* instance = nullptr;
    HvcConsole* c = nullptr;
    std::string baseline;      // a 32 KB PRG, 32 KB CHR, MMC1 image with battery RAM
    std::vector<uint8_t> save; // the battery RAM restored into it
    bool changed = true;       // the console no longer holds the baseline
};

int32_t control(Bench& b, uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
    return b.instance->control(b.instance, code, arg, inout);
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
        // Its CHR fills the banks that a smaller image's rounding reaches.
        b->baseline = std::string("NES\x1A\x02\x04\x12\x00", 8) + std::string(8, '\0');
        for (uint32_t k = 0; k < 32768; ++k) b->baseline += static_cast<char>(k >> 13);
        for (uint32_t k = 0; k < 32768; ++k) b->baseline += static_cast<char>(0x80 | k >> 10);
        for (uint32_t k = 0; k < 8192; ++k) b->save.push_back(static_cast<uint8_t>(k * 7 + 1));
        return b;
    }();
    return *made;
}

NKMOD_PROGRAM programOf(const std::string& image, const char16_t* path) {
    NKMOD_PROGRAM program{};
    program.flags = NKPROGRAM_LOADED;
    program.version = 1;
    program.path = path;
    program.data = reinterpret_cast<uint8_t*>(const_cast<char*>(image.data()));
    program.size = static_cast<uint32_t>(image.size());
    return program;
}

// The PRG and CHR sizes a header declares, as the harness reads them (to
// make images near that size, and to find the CHR of a loaded image; the
// console's own reading is what is tested).
uint64_t declaredPart(const uint8_t* h, bool chr) {
    const uint64_t unit = chr ? 8192 : 16384;
    const uint8_t low = h[chr ? 5 : 4];
    if ((h[7] & 0x0C) != 0x08) return low * unit;
    const uint32_t high = chr ? h[9] >> 4 : h[9] & 0x0Fu;
    if (high != 0x0F) return (uint64_t{high} << 8 | low) * unit;
    const uint32_t exponent = low >> 2;
    return exponent > 22 ? kMadeLimit : (uint64_t{1} << exponent) * ((low & 3u) * 2 + 1);
}

uint64_t declaredSize(const uint8_t* h) { return declaredPart(h, false) + declaredPart(h, true); }

// A page of size bytes at p lies wholly inside [base, base + bytes).
bool inside(const uint8_t* p, uint32_t size, const uint8_t* base, size_t bytes) {
    return p >= base && p + size <= base + bytes;
}

void checkPages(const HvcConsole* c) {
    for (const MemoryPage& p : c->prgPages) {
        if (!p.page) continue;
        FUZZ_CHECK(inside(p.page, 8192, c->prgRom, c->prgSize) || inside(p.page, 8192, c->prgRam, sizeof c->prgRam) ||
                   inside(p.page, 8192, c->diskBios, sizeof c->diskBios));
    }
    for (const MemoryPage& p : c->ppuPages) {
        if (!p.page) continue;
        FUZZ_CHECK(inside(p.page, 1024, c->chrMem, c->chrSize) || inside(p.page, 1024, c->chrRam, sizeof c->chrRam) ||
                   inside(p.page, 1024, &c->ciram[0][0], sizeof c->ciram));
    }
}

// What a refused image may not change: the record up to its memories and
// the memories a load fills (compared whole: a CRC would cost the harness
// most of its time).
struct Snapshot {
    std::vector<uint8_t> head;
    std::vector<uint8_t> memories;
};

void append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) { out.insert(out.end(), bytes, bytes + size); }

Snapshot snapshot(const HvcConsole* c) {
    Snapshot s;
    s.head.assign(reinterpret_cast<const uint8_t*>(c), reinterpret_cast<const uint8_t*>(c) + offsetof(HvcConsole, ciram));
    s.memories.reserve(sizeof c->prgRam + c->prgSize + c->chrSize + 65536 + sizeof c->ciram);
    append(s.memories, c->prgRam, sizeof c->prgRam);
    append(s.memories, c->prgRom, c->prgSize);
    append(s.memories, c->chrMem, c->chrSize);
    append(s.memories, c->mapperState, 65536);
    append(s.memories, &c->ciram[0][0], sizeof c->ciram);
    return s;
}

bool sameAs(const Snapshot& s, const HvcConsole* c) {
    const Snapshot now = snapshot(c);
    return s.head == now.head && s.memories == now.memories;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Bench& b = bench();
    HvcConsole* c = b.c;
    const uint8_t mode = data[0];

    // The image.
    std::string image;
    if (mode & 0x80) {
        if (size < 2 + kHeader) return 0;
        const int64_t wanted = static_cast<int64_t>(declaredSize(data + 2)) + static_cast<int8_t>(data[1]);
        const uint64_t body = wanted < 0 ? 0 : static_cast<uint64_t>(wanted) > kMadeLimit ? kMadeLimit : wanted;
        image.assign(reinterpret_cast<const char*>(data + 2), kHeader);
        const uint8_t* pattern = data + 2 + kHeader;
        const size_t patternSize = size - 2 - kHeader;
        // The pattern repeated, each 8 KB stamped with its number.
        std::string fill = patternSize ? std::string(reinterpret_cast<const char*>(pattern), patternSize)
                                       : std::string(1, '\xEA');
        while (fill.size() < body) fill += fill;
        image.append(fill, 0, body);
        for (uint64_t k = 0; k < body; k += 8192) image[kHeader + k] = static_cast<char>(k >> 13);
    } else {
        image.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const uint8_t* tail = size >= 24 ? data + size - 24 : data;
    const size_t tailSize = size >= 24 ? 24 : size;

    // The previous state: the baseline cartridge with a save, no database.
    // A refused image leaves it as it was, so it is loaded again only after
    // an image was taken.
    FUZZ_CHECK(control(b, NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(u"")) == 0);
    if (b.changed) {
        NKMOD_PROGRAM baseline = programOf(b.baseline, u"baseline.nes");
        FUZZ_CHECK(control(b, NKCTRL_DOWNLOAD, 0, &baseline) == 0);
        FUZZ_CHECK(control(b, NKCTRL_RESTORESTATE, b.save.size(), b.save.data()) == 0);
        b.changed = false;
    }

    if ((mode & 0x10) && image.size() >= kHeader && tailSize >= 8) {
        const uint32_t crc =
            nk::fuzz::hostTable()->crc32(image.data() + kHeader, static_cast<int32_t>(image.size() - kHeader));
        std::string line = std::to_string(crc);
        // The line matches on header byte 4 or 5 when the input's bytes do.
        for (int k = 0; k < 7; ++k) line += "," + std::to_string(tail[k]);
        const uint32_t flags = (tail[7] & 0x3C) | ((tail[7] & 1u) << 12);
        line += "," + std::to_string(flags) + ",\"fuzz, image\"\n";
        const std::u16string dbPath = nk::fuzz::writeInput("cart.csv", line);
        FUZZ_CHECK(control(b, NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(dbPath.c_str())) == 0);
        FUZZ_CHECK(c->db.count == 1);
    }

    // The image through the slot's reader, or directly. A member that
    // declares half its bytes gives that half, the image then loaded.
    NKMOD_PROGRAM program = programOf(image, u"fuzz.nes");
    std::u16string path;
    if (mode & 0x60) {
        const bool zip = (mode & 0x40) != 0;
        if (zip && (mode & 0x04) && image.size() >= 2) {
            const uint32_t declared = static_cast<uint32_t>(image.size() / 2);
            path = nk::fuzz::writeInput("fuzz.zip",
                                        nk::fuzz::storedZip({{"readme.txt", "x"}, {"fuzz.nes", image}}, {0, declared}));
            image.resize(declared);
            program = programOf(image, u"fuzz.nes");
        } else {
            path = zip ? nk::fuzz::writeInput("fuzz.zip",
                                              nk::fuzz::storedZip({{"readme.txt", "x"}, {"fuzz.nes", image}}))
                       : nk::fuzz::writeInput("fuzz.nes", image);
        }
        NKMOD_LOADREQUEST request{};
        request.path = path.c_str();
        request.maxSize = (mode & 0x08) ? static_cast<uint32_t>(image.size()) / 2 : 0;
        const uint32_t mark = nk::fuzz::logMark();
        if (control(b, NKCTRL_PARSEFILE, 0, &request) != 0) {
            // A failed read is logged; the program record it handed out
            // before lasts only until this read, so it is not looked at.
            FUZZ_CHECK(nk::fuzz::logMark() != mark);
            return 0;
        }
        FUZZ_CHECK(control(b, NKCTRL_GETDATA, 0, &program) == 0);
        FUZZ_CHECK(program.size == image.size() && std::memcmp(program.data, image.data(), image.size()) == 0);
        // Nothing beyond what the slot takes, from a file or an archive.
        FUZZ_CHECK(request.maxSize == 0 || program.size <= request.maxSize);
    }

    const Snapshot before = snapshot(c);
    const uint32_t mark = nk::fuzz::logMark();
    if (control(b, NKCTRL_DOWNLOAD, 0, &program) != 0) {
        FUZZ_CHECK(nk::fuzz::logMark() != mark);
        FUZZ_CHECK(sameAs(before, c));
        return 0;
    }

    // Loaded: the sizes are the image's, its PRG is there, pages lie inside.
    // The Sunsoft-4 board alone lays an image with a 16 KB option ROM after
    // its 32 KB units out as twice those units, zeros after the image.
    b.changed = true;
    const uint32_t dataSize = static_cast<uint32_t>(image.size()) - kHeader;
    const uint64_t prgData = declaredPart(reinterpret_cast<const uint8_t*>(image.data()), false);
    const uint64_t chrData = declaredPart(reinterpret_cast<const uint8_t*>(image.data()), true);
    FUZZ_CHECK(prgData > 0 && prgData % 8192 == 0 && prgData + chrData <= dataSize);
    const uint64_t laidOut = (prgData >> 15) << 16;
    const bool optionRom = c->mapperNumber == 68 && (prgData & 0x4000) && laidOut > prgData && laidOut <= kPrgAreaBytes;
    FUZZ_CHECK(c->prgSize == (optionRom ? laidOut : prgData) && c->prgSize <= kPrgAreaBytes);
    FUZZ_CHECK(chrData <= kChrAreaBytes);
    FUZZ_CHECK(chrData == 0 ? c->chrSize == 8192 : (c->chrSize >= chrData && c->chrSize <= kChrAreaBytes));
    FUZZ_CHECK((c->chrSize & (c->chrSize - 1)) == 0);
    FUZZ_CHECK(std::memcmp(c->prgRom, image.data() + kHeader, prgData) == 0);
    for (uint64_t k = prgData; k < c->prgSize; ++k) FUZZ_CHECK(c->prgRom[k] == 0);
    FUZZ_CHECK(std::memcmp(c->chrMem, image.data() + kHeader + prgData, chrData) == 0);
    if (chrData != 0) {
        for (uint64_t k = chrData; k < c->chrSize; ++k) FUZZ_CHECK(c->chrMem[k] == 0);
    }
    FUZZ_CHECK(uint32_t{c->prgBanks} * 8192 == c->prgSize);
    checkPages(c);

    // Register writes through the CPU's PRG bus, then reads of every page.
    NKMOD_ADDRESSBUS* prg = hvcBus(c, HVC_BUS_PRG);
    NKMOD_ADDRESSBUS* ppu = hvcBus(c, HVC_BUS_PPU);
    for (size_t k = 0; k + 1 < tailSize; k += 2) {
        prg->write8(prg, (uint32_t{tail[k]} << 7) & 0x7FFF, tail[k + 1]);
        checkPages(c);
    }
    uint32_t sum = 0;
    for (uint32_t a = 0; a < 0x8000; a += 0x400) sum += prg->read(prg, a) + prg->read(prg, a + 0x3FF);
    for (uint32_t a = 0; a < 0x4000; a += 0x400) sum += ppu->read(ppu, a) + ppu->read(ppu, a + 0x3FF);
    (void)sum;

    // The battery save it would write is no larger than its RAM.
    const int32_t saveSize = control(b, NKCTRL_BACKUPSTATE, 0, nullptr);
    FUZZ_CHECK(saveSize >= 0 && static_cast<uint32_t>(saveSize) <= sizeof c->prgRam);
    return 0;
}
