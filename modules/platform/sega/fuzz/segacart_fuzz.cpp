// The sc-3000 family's cartridge images and battery RAM records, both
// outside bytes: an image loaded into the "sega.rom" slot (directly, or read
// by the slot's reader from a plain file), with a ROM database line for it
// when the input asks for one, then a battery record restored, then register
// writes of its mappers (relayed and plain).
//
// Input: byte 0 the control (bits 0-2 the base unit's machine, bit 3 a
// database line whose mapper is byte 1 mod 3 and whose RAM and flags come
// from byte 2, bit 4 through the reader's plain file, bit 5 the extension
// "gg" instead of "sms", bit 6 an image of the size that bytes 3-5 give, made
// from the image bytes); bytes 6-7 the record's length; the record; the
// image. The input's last 16 bytes are also eight writes (address high byte,
// value), each made relayed too.
//
// Rules: a refused image is logged, its download answers -2 and it changes
// nothing of the slot; a loaded image (its 512-byte header skipped) is the
// ROM with the image as its chips are wired behind it up to its size class's
// mask (0xFF for an empty one); a record is taken only with battery RAM (the
// database's, or a mapper's board) of its length, and comes back unchanged
// from the next save; every page lies inside the slot's memories.
#include <cstring>
#include <string>
#include <vector>

#include "platformfile.h"
#include "segarom.h"
#include "testhost/nkfuzzhost.h"

namespace {

using namespace platform;

struct Bench {
    NKMOD_LANGTABLE strings{};
    NKMOD_MACHINE machine{};
    NKMOD_INSTANCE* instance = nullptr;
    SegaRom* s = nullptr;
    NKMOD_ADDRESSBUS* memory = nullptr;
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
        b->instance = segaRomCreate(&b->machine, 0);
        FUZZ_CHECK(b->instance);
        b->s = segaRomOf(b->instance);
        FUZZ_CHECK(control(*b, NKCTRL_GETADDRESSBUS | SEGA_BUS_MEMORY, 0, &b->memory) == 0);
        FUZZ_CHECK(control(*b, NKCTRL_BUILDCOMPLETE) == 0);
        return b;
    }();
    return *made;
}

void checkPages(const SegaRom* s) {
    for (const MemoryPage& p : s->pages.pages) {
        if (!(p.flags & (PAGE_READ | PAGE_WRITE))) continue;
        const bool inRom = p.page >= s->rom && p.page + kPageBytes <= s->rom + kSegaRomBytes;
        const bool inRam = p.page >= s->ram && p.page + kPageBytes <= s->ram + kSegaRamBytes;
        FUZZ_CHECK(inRom || inRam);
        FUZZ_CHECK(!(p.flags & PAGE_WRITE) || inRam);
    }
    FUZZ_CHECK(s->ramSize <= kSegaRamBytes && s->romSize <= kSegaRomBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    Bench& b = bench();
    SegaRom* s = b.s;
    const uint8_t mode = data[0];
    const uint32_t recordLength = data[6] | data[7] << 8u;
    if (8 + static_cast<size_t>(recordLength) > size) return 0;
    const uint8_t* record = data + 8;
    std::string image(reinterpret_cast<const char*>(record + recordLength), size - 8 - recordLength);
    if ((mode & 0x40) && !image.empty()) {
        const uint32_t wanted = (data[3] | data[4] << 8u | (data[5] & 0x7Fu) << 16u) + 1;
        std::string made;
        while (made.size() < wanted) made += image;
        made.resize(wanted);
        image.swap(made);
    }

    // The base unit's machine (ejects), and a database line for the image.
    NKMOD_PROPERTY* property = nullptr;
    FUZZ_CHECK(control(b, NKCTRL_GETPROPERTY | 0, 0, &property) == 0);
    NKMOD_PROPVALUE value{};
    value.type = NKPROP_UNSIGNED;
    value.u32 = mode & 7;
    FUZZ_CHECK(property->set(property, &value) == ((mode & 7) > 6 ? NKRESULT_BADARG : 0));
    const std::u16string database = nk::fuzz::writeInput("sega.csv", std::string());
    if (mode & 0x08) {
        uint32_t bytes = static_cast<uint32_t>(image.size());
        if ((bytes & 0x3FF) == 0x200) bytes -= 0x200;
        uint32_t mask = 0;
        const uint32_t romSize = segaSizeClass(bytes, &mask);
        std::string padded = image.substr(image.size() - bytes);
        if (romSize) padded.resize(romSize, '\xFF');
        const uint32_t crc = host->crc32(padded.data(), static_cast<int32_t>(padded.size()));
        char line[160];
        std::snprintf(line, sizeof line, "0x%08X,%u,%u,%u,0x%X,fuzz\n", crc, romSize, (data[2] & 0x7u) << 11,
                      data[1] % 3u, data[2] & 0xF8u);
        const std::u16string path = nk::fuzz::writeInput("sega.csv", std::string(line));
        FUZZ_CHECK(control(b, NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path.c_str())) == 0);
    } else {
        control(b, NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(database.c_str()));
    }

    const uint32_t romSizeBefore = s->romSize;
    const uint8_t loadedBefore = s->loaded;
    const uint32_t mark = nk::fuzz::logMark();
    const char16_t* name = (mode & 0x20) ? u"image.gg" : u"image.sms";
    const std::string fileName = (mode & 0x20) ? "image.gg" : "image.sms";
    NKMOD_PROGRAM program{};
    std::u16string filePath;
    bool offered = true;
    if (mode & 0x10) {
        filePath = nk::fuzz::writeInput(fileName, image);
        NKMOD_LOADREQUEST request{};
        request.path = filePath.c_str();
        request.maxSize = kSegaRomBytes + kSegaHeaderBytes;
        const int32_t read = control(b, NKCTRL_PARSEFILE | 0, 0, &request);
        if (read != 0) {
            FUZZ_CHECK(nk::fuzz::logMark() != mark);
            offered = false;
        } else {
            FUZZ_CHECK(control(b, NKCTRL_GETDATA, 0, &program) == 0);
            FUZZ_CHECK(program.size == image.size());
        }
    } else {
        program.path = name;
        program.extension = name + 6;
        program.data = reinterpret_cast<uint8_t*>(image.data());
        program.size = static_cast<uint32_t>(image.size());
    }
    if (offered) {
        const int32_t downloaded = control(b, NKCTRL_DOWNLOAD | 0, 0, &program);
        uint32_t bytes = program.size;
        const uint8_t* body = program.data;
        if ((bytes & 0x3FF) == 0x200) {
            bytes -= 0x200;
            body += 0x200;
        }
        uint32_t mask = 0;
        const uint32_t romSize = segaSizeClass(bytes, &mask);
        if (program.size == 0 || romSize == 0) {
            FUZZ_CHECK(downloaded == NKRESULT_BADARG);
            FUZZ_CHECK(nk::fuzz::logMark() != mark);
            FUZZ_CHECK(s->romSize == romSizeBefore && s->loaded == loadedBefore);
        } else if (s->cartType != SEGA_TYPE_DISK) {
            FUZZ_CHECK(downloaded == 0);
            FUZZ_CHECK(s->romSize == romSize && s->romMask == mask && s->loaded);
            FUZZ_CHECK(std::memcmp(s->rom, body, bytes) == 0);
            for (uint32_t k = bytes; k <= mask; ++k) {
                FUZZ_CHECK(s->rom[k] == (bytes ? s->rom[segaMirroredOffset(k, bytes)] : 0xFF));
            }
        }
    }
    checkPages(s);

    // The battery record.
    const int32_t taken = control(b, NKCTRL_RESTORESTATE | 1, recordLength, const_cast<uint8_t*>(record));
    const bool mapper = s->cartType == SEGA_TYPE_SEGA || s->cartType == SEGA_TYPE_CODEMASTERS;
    const uint32_t saved = !s->loaded                                      ? 0
                           : s->cartType == SEGA_TYPE_CODEMASTERS           ? kCodemastersRamBytes
                           : s->cartType == SEGA_TYPE_SEGA && !s->ramSize ? kSegaMapperRamBytes
                                                                            : s->ramSize;
    const bool battery = (mapper || (s->flags & SEGA_FLAG_BATTERY)) && saved != 0;
    FUZZ_CHECK((taken == 0) == (battery && recordLength == saved));
    if (taken == 0) {
        std::vector<uint8_t> back(saved);
        FUZZ_CHECK(control(b, NKCTRL_BACKUPSTATE | 1, back.size(), back.data()) == static_cast<int32_t>(saved));
        FUZZ_CHECK(std::memcmp(back.data(), record, saved) == 0);
    }

    // Register writes, plain and relayed.
    const uint8_t* writes = data + size - (size >= 24 ? 16 : 0);
    for (size_t k = 0; k + 1 < 16 && writes + k + 1 < data + size; k += 2) {
        const uint32_t address = uint32_t{writes[k]} << 8 | 0xFC | (writes[k] & 3);
        b.memory->write8(b.memory, address, writes[k + 1]);
        b.memory->write8(b.memory, address | 0x10000, writes[k + 1]);
        b.memory->read(b.memory, address);
        checkPages(s);
    }
    return 0;
}
