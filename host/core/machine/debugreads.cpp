#include "debugreads.h"

namespace nk {

namespace {

uint32_t looks = 0;

}  // namespace

const uint32_t* debugReadCount() { return &looks; }

void beginDebugReads() { ++looks; }

void endDebugReads() { --looks; }

}  // namespace nk
