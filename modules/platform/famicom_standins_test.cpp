// A stand-in of the picture unit "rp2c02" for the machine tests while the
// platform module file has none: the kind's name, category and eleven ports,
// so the shipped system description builds unchanged. It draws nothing; it
// keeps what the wiring hands it (its "/VSYNC" peer, the buses it reads
// picture memory through) and records its register accesses, for the tests
// to drive and read. Registered after the module files, it gives way to the
// real kind as soon as one is registered.
#include "famicom_standins.h"

#include <cstring>

namespace famicomtest {

namespace {

const NKMOD_HOST* standInHost = nullptr;
StandInPpu* lastPpu = nullptr;

const NKMOD_PORT kPpuPorts[] = {
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"HVC-005", NKPORT_PROPERTY, NKPORT_PROPGET | NKPROP_UNSIGNED, 0, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"/VSYNC", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 0, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"dppu", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16, 1, 0},
    {u"regs", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, 2, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
    {u"view.window", NKPORT_WINDOW, NKPORT_SET, 1, 0},
    {u"view.picsrc", NKPORT_PICSRC, NKPORT_SET, 1, 0},
};

StandInPpu* fromInstance(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<StandInPpu*>(reinterpret_cast<char*>(instance) - offsetof(StandInPpu, instance));
}

StandInPpu* fromRegs(NKMOD_ADDRESSBUS* bus) {
    return reinterpret_cast<StandInPpu*>(reinterpret_cast<char*>(bus) - offsetof(StandInPpu, regs));
}

uint32_t regsRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    StandInPpu* p = fromRegs(bus);
    p->regsRead.push_back(address);
    return kStandInRegisterValue;
}

void regsWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    fromRegs(bus)->regsWritten.push_back({address, value});
}

void ignoreWide(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

int32_t ppuControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    StandInPpu* p = fromInstance(instance);
    switch (code) {
    case NKCTRL_GETADDRESSBUS | 2:
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &p->regs;
        return 0;
    case NKCTRL_GETPROPERTY | 0:
        *static_cast<NKMOD_PROPERTY**>(inout) = standInHost->nullProperty();
        return 0;
    case NKCTRL_SETPIN | 0:
        p->vsync = static_cast<NKMOD_PININPUT*>(inout);
        return 0;
    case NKCTRL_SETADDRESSBUS | 0:
        p->memBus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return 0;
    case NKCTRL_SETADDRESSBUS | 1:
        p->viewBus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return 0;
    case NKCTRL_SETWINDOW | 0:
    case NKCTRL_SETWINDOW | 1:
    case NKCTRL_SETPICSRC | 0:
    case NKCTRL_SETPICSRC | 1:
    case NKCTRL_SETMENU | 0:
    case NKCTRL_BUILDCOMPLETE:
    case NKCTRL_RESET:
    case NKCTRL_RESETIO:
    case NKCTRL_SETCLOCKGEN:
    case NKCTRL_DESTROY:
    case NKCTRL_UPDATE:
        return 0;
    case NKCTRL_BACKUPSTATE | 0:
        return 0; // nothing to save
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void ppuRelease(NKMOD_INSTANCE* instance) {
    StandInPpu* p = fromInstance(instance);
    if (lastPpu == p) lastPpu = nullptr;
    delete p;
}

NKMOD_INSTANCE* ppuCreate(NKMOD_MACHINE*, uint32_t) {
    auto* p = new StandInPpu{};
    p->instance.release = ppuRelease;
    p->instance.control = ppuControl;
    p->regs = {regsRead, regsWrite, ignoreWide, ignoreWide};
    p->vsync = standInHost->nullPin();
    p->memBus = standInHost->nullAddressBus();
    p->viewBus = standInHost->nullAddressBus();
    lastPpu = p;
    return &p->instance;
}

uint32_t standInModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return 1;
    standInHost = host;
    records[0] = NKMOD_INFO{u"rp2c02", 10, NKMOD_CATEGORY_PLAIN, sizeof kPpuPorts / sizeof kPpuPorts[0], kPpuPorts, {}};
    records[0].create.plain = ppuCreate;
    return 1;
}

}  // namespace

NKMOD_GETMODULEINFO standInModuleInfoFunction() { return standInModuleInfo; }

bool standInPpuRegistered(const NKMOD_INFO* kind) { return kind && kind->create.plain == ppuCreate; }

StandInPpu* standInPpu() { return lastPpu; }

}  // namespace famicomtest
