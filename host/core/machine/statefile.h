// Machine state files: the records that the modules named in a description's
// save section write and read themselves, kept in "state/%s.state" (keyword
// "state") and in each program's save file (keyword "image").
//
// File format, little-endian: "NKMS", 16-bit version 0x0100, 16-bit record
// count, 32-bit payload size (file size - 12), then the records, each a
// 32-bit length n, n bytes and zero bytes up to the next multiple of 4.
#pragma once

#include "nkmod.h"

namespace nk {

constexpr uint32_t kStateFileHeaderBytes = 12;
constexpr uint16_t kStateFileVersion = 0x0100;
constexpr uint32_t kStateFileMaxRecords = 0xFFFF;
// writeFile takes a signed 32-bit size, which bounds the whole file.
constexpr uint32_t kStateFileMaxBytes = 0x7FFFFFFF;

// Writes the records of the save entries whose keyword matches: 0 written;
// 1 nothing to do (no save section, no record, an empty path, or a path whose
// folder does not exist); -1 the file was not written (the old file stays as
// it was); -4 no memory.
//
// Each module is asked twice with NKCTRL_BACKUPSTATE: first with a null
// buffer for its size, then with a buffer of that size, whose capacity
// travels as arg. An answer above the capacity means the state grew in
// between: nothing may have been written, and the module is asked once more
// with a buffer of the size it answered; a record that grows again is left
// out.
int32_t saveMachineState(NKMOD_MACHINE* machine, const char16_t* path, const char16_t* keyword);

// Offers the file's records, in order, to the save entries whose keyword
// matches: 0 every entry visited and every record taken; 1 nothing to do (no
// save section, no file, an empty path); -1 the file could not be read or is
// not a valid state file; -2 the records do not fit the entries; -4 no
// memory. A file that is not a valid state file is logged with the reason
// and set aside as "<path>.bad" (replacing an older one) before any module
// sees it, so the machine keeps its cold state. A valid file of which the
// machine refused records (a save of another board, revision or machine)
// is set aside as "<path>.refused", or "<path>.refused-2" and on when that
// is taken (replacing none), and the load's first warning names both paths;
// where it cannot be moved, the machine writes no file of that path (its
// statePath or programSavePath) for the rest of the session.
int32_t loadMachineState(NKMOD_MACHINE* machine, const char16_t* path, const char16_t* keyword);

}  // namespace nk
