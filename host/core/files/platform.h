// The host's thin operating-system layer: heap blocks, the global spin lock,
// time, the OEM code page, files and directories. The system calls sit in
// one file per platform (platform_win32.cpp, platform_posix.cpp), the rules
// all platforms share in platform.cpp; everything above this layer is
// portable.
//
// Paths are UTF-16 with "/" separators, relative to the current directory;
// file names match without regard to case on every platform.
#pragma once

#include "nkmod.h"

namespace nk {

// Memory (host slots 0-2).
void* memAlloc(uint32_t size);
void* memAllocZero(uint32_t size);
void memFree(void* block);

// The one global spin lock (slots 3-4).
void lockAcquire();
void lockRelease();

// Time (slots 5-8). localTimeNow follows the zone's daylight-saving rules.
int64_t localTimeNow();
void localDateTime(NKMOD_DATETIME* out);
uint32_t tickMs();
void sleepMs(uint32_t milliseconds);

// OEM code page (slots 9-10).
int32_t oemToWide(const char* bytes, int32_t count, char16_t* out, int32_t capacity);
int32_t wideToOem(const char16_t* text, int32_t count, char* out, int32_t capacity);

// Directories and files (slots 13-22).
int32_t makeDirectory(const char16_t* path);
int32_t fileOpen(NKMOD_FILE* handle, const char16_t* path, uint32_t flags);
int32_t fileClose(NKMOD_FILE handle);
int32_t fileRead(NKMOD_FILE handle, void* buffer, int32_t count);
int32_t fileWrite(NKMOD_FILE handle, const void* buffer, int32_t count);
uint32_t fileSeek(NKMOD_FILE handle, int32_t distance, int32_t origin);
int32_t fileStat(const char16_t* path, NKMOD_FILESTAT* out);
NKMOD_SEARCH findFirst(const char16_t* pattern, NKMOD_FINDDATA* out);
int32_t findNext(NKMOD_SEARCH search, NKMOD_FINDDATA* out);
int32_t findClose(NKMOD_SEARCH search);

// Host-internal helpers of the same layer.

// Opens an existing file for reading while other readers may hold it too, as
// Windows shares reads: two opens of one archive both work. A writer or an
// exclusive open (fileOpen) is still kept out, and keeps this one out. Results
// as fileOpen.
int32_t fileOpenSharedRead(NKMOD_FILE* handle, const char16_t* path);
// The whole 64-bit size of an open file, or -1 when the platform fails.
int64_t fileSize(NKMOD_FILE handle);
// Pushes the file's written data to the disk: 0, or -1 on failure.
int32_t fileFlush(NKMOD_FILE handle);

// Creates path for writing, only when no file (of any case) has that name
// yet: 0 with the handle; 2 when a file has the name, 1 when the folder is
// missing, -1 on other failures.
int32_t fileCreateNew(NKMOD_FILE* handle, const char16_t* path);
// Renames tempPath over path, replacing it in one step where the platform
// allows; the new file keeps the attributes (POSIX: the permissions) of the
// one it replaces. 0 on success, -1 on failure (tempPath is left in place
// then).
int32_t replaceFile(const char16_t* tempPath, const char16_t* path);
// 0 removed, 1 not found, -1 other failure.
int32_t removeFile(const char16_t* path);
// Current directory: set returns 0 or -1; get copies at most capacity-1 units
// ("/" separators) and returns the length, or -1 when it does not fit.
int32_t setCurrentDirectory(const char16_t* path);
int32_t getCurrentDirectory(char16_t* out, int32_t capacity);
// Folder of the running program ("/" separators, no trailing "/"); same
// result convention as getCurrentDirectory.
int32_t getProgramDirectory(char16_t* out, int32_t capacity);
// Dynamic libraries: null on failure.
void* libraryOpen(const char16_t* path);
void* librarySymbol(void* library, const char* name);
void libraryClose(void* library);
// Gives up the rest of the time slice.
void yieldThread();
// The running program's process id.
uint32_t processId();

}  // namespace nk
