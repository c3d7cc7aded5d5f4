// The debugger's looks at a machine. Whoever shows the machine without
// meaning to change it (the debugger's memory, disassembly, register and
// variable views, its saved dumps, the runner's reports) reads inside a
// DebugReads; while one exists every bus read answers and changes nothing
// (the modules see the count through host slot 136, "The debugger's reads"
// in nkmod.h). Writes stay real.
//
// The count is the host's one for all machines. It is raised and lowered by
// the thread that makes the reads, which is the only one touching the
// machine then (the machine thread, or the UI thread while that is idle), so
// it needs no lock.
#pragma once

#include <cstdint>

namespace nk {

// Host slot 136: the count of looks under way.
const uint32_t* debugReadCount();

// A look's start and end, for a holder that is not a scope.
void beginDebugReads();
void endDebugReads();

class DebugReads {
public:
    DebugReads() { beginDebugReads(); }
    ~DebugReads() { endDebugReads(); }
    DebugReads(const DebugReads&) = delete;
    DebugReads& operator=(const DebugReads&) = delete;
};

}  // namespace nk
