// Cartridge images (iNES and NES 2.0) and the cartridge database of the
// "hvc-001" console.
//
// A load is checked whole before anything of the console changes: a refused
// image leaves the running cartridge, its mapper and its battery RAM as they
// were.
#include <string.h>

#include "hvc001.h"
#include "messages.h"

namespace platform {

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kPrgUnit = 16384;
constexpr uint32_t kChrUnit = 8192;
constexpr uint32_t kPrgBankBytes = 8192;
constexpr uint32_t kChrBankBytes = 1024;
constexpr int32_t kCartDbFields = 10;

bool isNes2(const uint8_t* header) { return (header[7] & 0x0C) == 0x08; }

// A NES 2.0 size: the file's byte with the high nibble of byte 9 above it, in
// units; a high nibble of 15 gives 2^E x (2M + 1) bytes from the low byte
// instead. In 64 bits: a header may ask for anything.
uint64_t nes2Size(uint8_t low, uint32_t high, uint32_t unit) {
    if (high != 0x0F) return (uint64_t{high} << 8 | low) * unit;
    const uint32_t exponent = low >> 2;
    if (exponent > 40) return uint64_t{1} << 41; // beyond any area
    return (uint64_t{1} << exponent) * ((low & 3u) * 2 + 1);
}

const NKMOD_LANGTABLE* stringsOf(const HvcConsole* c) { return c->owner ? c->owner->langTable : nullptr; }

// Tells the CPU which input device the cartridge wants, and offers the BASIC
// tools for the cartridges that have them.
void actOnDatabaseFlags(HvcConsole* c, uint32_t flags) {
    uint32_t device = 0;
    if (flags & CARTDB_EXPANSION5) {
        device = 5;
    } else if (flags & CARTDB_EXPANSION6) {
        device = 6;
    } else if (flags & CARTDB_KEYBOARD) {
        device = 4;
    } else if (flags & CARTDB_LIGHTGUN) {
        device = 3;
    }
    if (device) c->cpuModule->control(c->cpuModule, NKCTRL_SELECTMENU, device, nullptr);
    if (flags & CARTDB_BASIC) c->menuBasic->setEnabled(c->menuBasic, 0, 1);
}

// One line into a record: 0, or the negative result that ends the load.
int32_t readCartDbLine(char16_t* line, CartDbRecord* record) {
    char16_t* fields[kCartDbFields];
    if (host->splitFields(line, fields, kCartDbFields) != kCartDbFields) return NKRESULT_BADARG;
    uint32_t numbers[9];
    for (int32_t k = 0; k < 9; ++k) {
        const int32_t read = host->parseUnsigned(fields[k], 0, &numbers[k]);
        if (read < 0) return read;
    }
    record->crc = numbers[0];
    for (int32_t k = 0; k < 7; ++k) record->header[k] = static_cast<uint8_t>(numbers[1 + k]);
    for (int32_t k = 7; k < 12; ++k) record->header[k] = 0;
    record->flags = numbers[8];
    copyDbTitle(record->title, fields[9]);
    return NKRESULT_OK;
}

}  // namespace

int32_t checkCartridge(HvcConsole* c, const char16_t* path, const uint8_t* data, uint32_t size, CartImage* image) {
    const NKMOD_LANGTABLE* strings = stringsOf(c);
    if (!path) path = u"";
    if (!data || size < kHeaderBytes || memcmp(data, "NES\x1A", 4) != 0) {
        host->logMessage(strings, kMsgNotCartridge, path);
        return NKRESULT_BADARG;
    }
    if (data[6] & INES_TRAINER) {
        host->logMessage(strings, kMsgImageTrainer, path);
        return NKRESULT_FAILED;
    }
    uint64_t prgSize = uint64_t{data[4]} * kPrgUnit;
    uint64_t chrSize = uint64_t{data[5]} * kChrUnit;
    if (isNes2(data)) {
        prgSize = nes2Size(data[4], data[9] & 0x0Fu, kPrgUnit);
        chrSize = nes2Size(data[5], data[9] >> 4, kChrUnit);
    }
    if (prgSize > kPrgAreaBytes || chrSize > kChrAreaBytes) {
        host->logMessage(strings, kMsgImageTooLarge, path);
        return NKRESULT_BADARG;
    }
    // The bank functions mask with the bank count less one: an image must
    // hold at least one whole bank and nothing but whole banks.
    if (prgSize == 0 || prgSize % kPrgBankBytes != 0) {
        host->logMessage(strings, kMsgImageNoPrg, path);
        return NKRESULT_FAILED;
    }
    // Bytes after the PRG and CHR data (a title, a dump tool's signature)
    // are no part of the cartridge; data missing from its end is.
    const uint64_t dataSize = size - kHeaderBytes;
    if (prgSize + chrSize > dataSize) {
        host->logMessage(strings, kMsgImageSize, path, static_cast<int32_t>(prgSize + chrSize),
                         static_cast<int32_t>(dataSize > 0x7FFFFFFF ? 0x7FFFFFFF : dataSize));
        return NKRESULT_FAILED;
    }
    image->header = data;
    image->prg = data + kHeaderBytes;
    image->prgSize = static_cast<uint32_t>(prgSize);
    image->chr = data + kHeaderBytes + prgSize;
    image->chrSize = static_cast<uint32_t>(chrSize);
    image->trailing = static_cast<uint32_t>(dataSize - prgSize - chrSize);
    return NKRESULT_OK;
}

void loadCartridge(HvcConsole* c, const CartImage& image) {
    memcpy(c->header, image.header, kHeaderBytes);

    const uint32_t crc = host->crc32(image.prg, static_cast<int32_t>(image.prgSize + image.chrSize));
    const CartDbRecord* record = findCartDbRecord(&c->db, crc, image.header);
    if (record) {
        memcpy(c->header + 4, record->header, sizeof record->header);
        if (record->flags) actOnDatabaseFlags(c, record->flags);
    }

    memcpy(c->prgRom, image.prg, image.prgSize);
    c->prgSize = image.prgSize;
    c->prgMask = image.prgSize - 1;

    uint8_t chrFlags = kPageRom;
    if (image.chrSize) {
        memcpy(c->chrMem, image.chr, image.chrSize);
        uint32_t rounded = 8192;
        while (rounded < image.chrSize) rounded <<= 1;
        // The banks past the image's CHR data are reachable: they must not
        // show what an earlier cartridge left there.
        memset(c->chrMem + image.chrSize, 0, rounded - image.chrSize);
        c->chrSize = rounded;
    } else {
        memset(c->chrMem, 0, 8192);
        c->chrSize = 8192;
        chrFlags = kPageRam;
    }
    c->chrMask = c->chrSize - 1;

    if (c->header[6] & INES_BATTERY) {
        c->prgRamSize = 8192;
        c->prgRamMask = 0x1FFF;
        c->prgRamBanks = 1;
    } else {
        c->prgRamSize = 0;
        c->prgRamMask = 0;
        c->prgRamBanks = 0;
    }
    c->prgRamBankMask = 0;

    c->prgBanks = static_cast<uint8_t>(c->prgSize / kPrgBankBytes);
    c->prgBankMask = static_cast<uint8_t>(c->prgBanks - 1);
    c->chrBanks = static_cast<uint16_t>(c->chrSize / kChrBankBytes);
    c->chrBankMask = static_cast<uint16_t>(c->chrBanks - 1);

    for (MemoryPage& p : c->prgPages) p.flags = kPageRom;
    setPrg32k(c, 0);
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kChrPage0 + i].flags = chrFlags;
    setChr8k(c, 0);
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kNtPage0 + i].flags = kPageRam;
    if (c->header[6] & INES_FOUR_SCREEN) {
        setMirroring(c, MIRROR_FOUR);
    } else if (c->header[6] & INES_VERTICAL) {
        setMirroring(c, MIRROR_VERTICAL);
    } else {
        setMirroring(c, MIRROR_HORIZONTAL);
    }

    c->nes2 = static_cast<uint8_t>((c->header[7] >> 2) & 3);
    if (c->nes2 != 2) {
        c->nes2 = 0;
        memset(c->header + 8, 0, 8);
    }
    c->mapperNumber = static_cast<uint16_t>((c->header[6] >> 4) | (c->header[7] & 0xF0));
    c->submapper = static_cast<uint8_t>(c->header[8] >> 4);

    if (record) {
        host->logMessage(stringsOf(c), kMsgFamicomFromDb, record->title, static_cast<int32_t>(c->prgSize),
                         static_cast<int32_t>(c->chrSize), static_cast<int32_t>(c->mapperNumber),
                         static_cast<int32_t>(c->submapper), static_cast<int32_t>(record->flags));
    } else {
        // Without a database record a mapper-5 board gets the work RAM of
        // the common boards.
        if (c->mapperNumber == 5) c->header[10] = 0x99;
        host->logMessage(stringsOf(c), kMsgFamicomFromFile, static_cast<int32_t>(c->prgSize),
                         static_cast<int32_t>(c->chrSize), static_cast<int32_t>(c->mapperNumber),
                         static_cast<int32_t>(c->submapper));
    }
    if (image.trailing) {
        host->logMessage(stringsOf(c), kMsgImageTrailing, c->imagePath, static_cast<int32_t>(image.trailing));
    }
}

void freeCartDatabase(CartDb* db) {
    if (db->records) host->memFree(db->records);
    db->records = nullptr;
    db->count = 0;
    db->tree.root = nullptr;
    db->tree.count = 0;
}

int32_t loadCartDatabase(HvcConsole* c, const char16_t* path) {
    CartDb* db = &c->db;
    const NKMOD_LANGTABLE* strings = stringsOf(c);
    freeCartDatabase(db);
    char16_t* text = nullptr;
    int32_t lines = 0;
    if (host->readTextFile(path, NKENC_DETECT, &text, nullptr, &lines) != 0 || !text) {
        if (text) host->memFree(text);
        host->logMessage(strings, kMsgNotRead, path);
        return NKRESULT_FAILED;
    }

    int32_t result = NKRESULT_OK;
    if (lines > 0) {
        db->records = allocDbRecords<CartDbRecord>(lines);
        if (!db->records) {
            host->logMessage(strings, kMsgNoMemory);
            result = NKRESULT_NOMEMORY;
        }
    }
    if (result == NKRESULT_OK && db->records) {
        result = forEachDbLine(text, lines, [&](char16_t* line, int32_t number) {
            CartDbRecord* record = &db->records[db->count];
            const int32_t read = readCartDbLine(line, record);
            if (read != NKRESULT_OK) {
                host->logMessage(strings, kMsgDatabaseLine, path, number);
                return read;
            }
            ++db->count;
            chainDbRecord(&db->tree, record);
            return 0;
        });
    }
    host->memFree(text);
    if (result != NKRESULT_OK) {
        host->logMessage(strings, kMsgNotRead, path);
        freeCartDatabase(db);
    }
    return result;
}

const CartDbRecord* findCartDbRecord(const CartDb* db, uint32_t crc, const uint8_t* fileHeader) {
    for (const CartDbRecord* r = findDbChain<CartDbRecord>(db->tree, crc); r; r = r->next) {
        if (r->header[0] == fileHeader[4] || r->header[1] == fileHeader[5]) return r;
    }
    return nullptr;
}

}  // namespace platform
