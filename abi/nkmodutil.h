// What every module file written in C++ does the same way, as inline code:
// the way back from an interface embedded in an instance block to the block,
// handing an interface out through a control call's inout pointer, a kind's
// module-info record, and the entry that fills the records of a file's kinds.
// Header-only, so that each module file keeps everything it calls inside
// itself.
#ifndef NKMODUTIL_H
#define NKMODUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"

namespace nkmod {

// Whether the bus read under way is one of the debugger's (host slot 136,
// "The debugger's reads" in nkmod.h): it answers and changes nothing.
inline bool debugReading(const NKMOD_HOST* host) {
    return host != nullptr && host->debugReads != nullptr && *host->debugReads() != 0;
}

// From an interface or event embedded in a block (offset bytes into it) back
// to the block.
template <typename Block, typename Member>
inline Block* blockOf(Member* member, size_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(member) - offset);
}

// Hands an interface out through a control call's inout pointer:
// NKRESULT_BADARG for a null pointer.
template <typename T>
inline int32_t handOut(void* inout, T* value) {
    if (!inout) return NKRESULT_BADARG;
    *static_cast<T**>(inout) = value;
    return NKRESULT_OK;
}

// The module-info record of a kind of version 0.10; the caller sets the
// creation function of its category.
inline void initKindRecord(NKMOD_INFO* record, const char16_t* name, uint32_t category, const NKMOD_PORT* ports,
                           uint32_t portCount) {
    record->name = name;
    record->version = 10;
    record->category = category;
    record->portCount = portCount;
    record->ports = ports;
}

// Fills a kind's record.
typedef void (*KindInit)(NKMOD_INFO* record);

// The body of a module file's nkmod_getModuleInfo over its kinds in their
// fixed record order: the number of kinds when records is null (the host
// asks how many), else the host's table kept in *hostSlot and every record
// filled.
template <size_t Count>
inline uint32_t moduleInfo(const NKMOD_HOST* host, NKMOD_INFO* records, const NKMOD_HOST** hostSlot,
                           const KindInit (&kinds)[Count]) {
    if (!records) return static_cast<uint32_t>(Count);
    *hostSlot = host;
    for (size_t k = 0; k < Count; ++k) kinds[k](&records[k]);
    return static_cast<uint32_t>(Count);
}

}  // namespace nkmod

#endif
