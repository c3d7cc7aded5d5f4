// The 6502 assembler of the Famicom console, on the shared front end: a 6502
// source becomes an iNES cartridge image (16-byte header, PRG banks, CHR
// banks) with debug information.
#pragma once

#include "asmcore.h"

namespace nkasm {

// Assembles the request's source; 0 with *out, kFailed, or kNoMemory.
int32_t asm6502Assemble(const NKMOD_LANGTABLE* strings, const NKMOD_LOADREQUEST* request, AsmContext** out);
void asm6502Free(AsmContext* ctx);

// What the console reads of a result: the header followed by the image, the
// image's size without the header, and the debug information.
inline const uint8_t* asm6502Cartridge(const AsmContext* ctx) { return ctx->nes; }
inline uint32_t asm6502ImageSize(const AsmContext* ctx) { return ctx->nesSize; }
inline NKMOD_DEBUGINFO* asmDebugInfo(AsmContext* ctx) { return &ctx->debug.ops; }
inline const char16_t* asmSourcePath(const AsmContext* ctx) { return ctx->result.path; }

// The image of the 6502 dialect: 256 banks of 8 KB.
constexpr uint32_t k6502ImageSize = 256u * 0x2000u;

// Ends the whole assembly at once (.FAIL, a statement over a bank's end).
constexpr int32_t kAbort = -5;

// Used by the front end for the 6502 dialect.
int32_t run6502Directive(AsmContext* ctx, AsmStatement* st);
int32_t add6502Item(AsmContext* ctx, AsmStatement* st, uint32_t size, bool advance, AsmItem** out);

extern const AsmEntry k6502Entries[];
extern const size_t k6502EntryCount;

// Addressing modes of the 6502 entries (bit numbers of their flags).
enum : uint32_t {
    kModeImmediate = 0, kModeAccumulator, kModeZeroPage, kModeZeroPageX, kModeZeroPageY, kModeRelative,
    kModeAbsolute, kModeAbsoluteX, kModeAbsoluteY, kModeIndirect, kModeIndirectX, kModeIndirectY
};

} // namespace nkasm
