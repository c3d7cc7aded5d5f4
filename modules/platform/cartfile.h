// A cartridge file read for a file slot (the slot's reader port): the whole
// file, or the first member of a ZIP archive whose extension the machine
// names, kept until the next read and handed over with NKCTRL_GETDATA.
#pragma once

#include <stdint.h>

#include "nkmod.h"

namespace platform {

struct CartFile {
    uint8_t* data; // host block, or null
    uint32_t size;
    uint16_t flags; // NKPROGRAM_*
    char16_t path[260];
    char16_t member[514]; // the ZIP member's name, or empty
};

// Reads the request's file: 0; -1 (logged 0x3804) when it cannot be read,
// -2 without a path, or when the file is larger than the request's maximum
// (logged with tooLarge: path, size and the maximum, for a message that
// takes the first two or all three); -4 without memory. An archive's member
// is measured by the size the archive declares, before it is inflated (one
// larger than the maximum is logged with 0x384B: archive, member, size), and no more than that size is read. What was kept before is
// dropped first.
int32_t cartFileRead(CartFile* file, const NKMOD_LOADREQUEST* request, const char16_t* zipExtensions,
                     const NKMOD_LANGTABLE* strings, uint32_t tooLarge);
// The file as a program record: 0, or -3 when none is kept. The record's
// name and extension are the ZIP member's for a file read from an archive.
int32_t cartFileGetData(const CartFile* file, NKMOD_PROGRAM* program);
void cartFileFree(CartFile* file);

}  // namespace platform
