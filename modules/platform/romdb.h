// The ROM database of the Z80 machines: a comma-separated text file that
// maps the CRC-32 of a cartridge image to its size, RAM size, mapper and
// flags. Each machine decides what its mapper numbers and flag bits mean.
//
// A line is six fields: CRC-32, ROM size in bytes, RAM size in bytes, mapper,
// flags, title. Numbers are read as the host reads them ("0x" hexadecimal, a
// leading "0" octal, else decimal); the title is the last field, of which 39
// characters are kept. Empty lines and lines starting with ';' or '#' hold no
// record.
#pragma once

#include <stdint.h>

#include "dbtext.h"
#include "nkmod.h"

namespace platform {

struct RomDbRecord {
    RomDbRecord* next; // the next record of the same CRC
    NKMOD_TREENODE node;
    uint32_t crc;
    uint32_t romSize;
    uint16_t ramSize;
    uint8_t mapper;
    uint32_t flags;
    char16_t title[kDbTitleUnits];
};

// The database an instance owns: the tree over the records, and the records.
struct RomDb {
    NKMOD_TREE tree;
    RomDbRecord* records;
    uint32_t count;
};

// What a machine accepts in the mapper field: numbers below the limit, each
// passed through translate (with the record's RAM size) when one is given.
struct RomDbRules {
    uint32_t mapperLimit;
    uint8_t (*translate)(uint32_t mapper, uint32_t ramSize);
};

// Reads a database file, replacing what db held. 0; -1 the file cannot be
// read; -2 a line without six fields or a mapper out of range; -4 no memory;
// or the negative answer of a number that does not read. On any failure the
// database is left empty, and the path is logged (0x3804) after the line
// that failed (0x3841).
int32_t loadRomDatabase(RomDb* db, const NKMOD_LANGTABLE* strings, const char16_t* path, const RomDbRules& rules);

// The record for an image: the CRC-32 of the whole image, then the first
// record of that CRC's chain whose ROM size equals the image's size.
const RomDbRecord* findRomDbRecord(const RomDb* db, const uint8_t* image, uint32_t size);

void freeRomDatabase(RomDb* db);

}  // namespace platform
