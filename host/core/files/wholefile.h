// Reading and writing whole files in one call (host slots 49-52).
#pragma once

#include <string>

#include "nkmod.h"

namespace nk {

// The buffer holds the file's bytes and four zero bytes; a file too large for
// such a block (4 GiB - 4 bytes or more) gives -4 without being read.
int32_t readFile(const char16_t* path, void** buffer, uint32_t* size);
int32_t readTextFile(const char16_t* path, int32_t encoding, char16_t** text, int32_t* units, int32_t* lines);
// Replaces an existing file by writing a temporary file beside it and renaming
// it over the old one, so a failed write never destroys the old contents.
// The new file keeps the old one's attributes.
int32_t writeFile(const char16_t* path, const void* buffer, int32_t size);

// Creates a new file for writing in the folder of path, under a name no
// file had (two writers of one file never share a temporary file) and no
// longer than the host's paths (NKMOD_PATH_UNITS - 1 units, when path is no
// longer): 0 with the handle and the file's path in *created; otherwise the
// result of the last attempt (1: no such folder, -1).
int32_t createFileBeside(const char16_t* path, NKMOD_FILE* file, std::u16string* created);
int32_t readFileInto(const char16_t* path, void* buffer, int32_t size);

}  // namespace nk
