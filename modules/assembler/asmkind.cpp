// The "assembler" kind: a file slot's reader that assembles a Z80, TMS9995
// or MCS-51 source into a program image with debug information.
#include <string.h>

#include "asmkind.h"

namespace nkasm {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"asm", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
};

struct AsmInstance {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE ops;
    AsmContext* assembly; // the last successful one
    uint8_t hasResult;    // the last parse succeeded
};

AsmInstance* instanceOf(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<AsmInstance*>(reinterpret_cast<char*>(instance) - offsetof(AsmInstance, ops));
}

void release(NKMOD_INSTANCE* instance) {
    AsmInstance* self = instanceOf(instance);
    freeAsmContext(self->assembly);
    host->memFree(self);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    AsmInstance* self = instanceOf(instance);
    switch (code) {
    case NKCTRL_PARSEFILE | 0: {
        const auto* request = static_cast<const NKMOD_LOADREQUEST*>(inout);
        AsmContext* assembly = nullptr;
        const int32_t answer =
            assembleSource(self->owner ? self->owner->langTable : nullptr, request, &assembly);
        if (answer < 0) {
            // The previous result stays alive: the machine may still show its
            // program and debug information, which a failed load leaves as
            // they were. It is no longer handed out.
            self->hasResult = 0;
            return kFailed;
        }
        freeAsmContext(self->assembly);
        self->assembly = assembly;
        self->hasResult = 1;
        return kOk;
    }
    case NKCTRL_GETDATA | 0:
        if (!self->hasResult || !self->assembly || !inout) return NKRESULT_UNSUPPORTED;
        *static_cast<NKMOD_PROGRAM*>(inout) = self->assembly->result;
        return kOk;
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

NKMOD_INSTANCE* create(NKMOD_MACHINE* owner, uint32_t) {
    auto* self = static_cast<AsmInstance*>(host->memAllocZero(sizeof(AsmInstance)));
    if (!self) return nullptr;
    self->owner = owner;
    self->ops.release = release;
    self->ops.control = control;
    return &self->ops;
}

} // namespace

void assemblerInit(NKMOD_INFO* record) {
    record->name = u"assembler";
    record->version = 10;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = create;
}

} // namespace nkasm
