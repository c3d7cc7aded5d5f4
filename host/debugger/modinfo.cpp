#include "modinfo.h"

#include "format.h"
#include "resource_ids.h"

namespace nk {

namespace {

// In code order, NKCTRL_RESERVED (0) to NKCTRL_SETDEVICE (50); code 4 has no
// name here.
const char16_t* const kControlNames[] = {
    u"NKCTRL_RESERVED",       u"NKCTRL_BUILDCOMPLETE",  u"NKCTRL_DESTROY",         u"NKCTRL_CHANGELANG",
    nullptr,                  u"NKCTRL_RESETIO",        u"NKCTRL_RESET",           u"NKCTRL_START",
    u"NKCTRL_STOP",           u"NKCTRL_UPDATE",         u"NKCTRL_ENABLE",          u"NKCTRL_SETVALUE",
    u"NKCTRL_SETSTRING",      u"NKCTRL_SETSOUNDFORMAT", u"NKCTRL_DOWNLOAD",        u"NKCTRL_PARSEFILE",
    u"NKCTRL_GETDATA",        u"NKCTRL_GETDEBUGINFO",   u"NKCTRL_SETDEBUGINFO",    u"NKCTRL_STATESAVE",
    u"NKCTRL_BACKUPSTATE",    u"NKCTRL_RESTORESTATE",   u"NKCTRL_SETMODULE",       u"NKCTRL_GETPROPERTY",
    u"NKCTRL_SETPROPERTY",    u"NKCTRL_GETFILESELINFO", u"NKCTRL_SETFILESELINFO",  u"NKCTRL_GETMENUINFO",
    u"NKCTRL_GETMENU",        u"NKCTRL_SETMENU",        u"NKCTRL_SELECTMENU",      u"NKCTRL_GETCLOCKGEN",
    u"NKCTRL_SETCLOCKGEN",    u"NKCTRL_GETPIN",         u"NKCTRL_SETPIN",          u"NKCTRL_GETADDRESSBUS",
    u"NKCTRL_SETADDRESSBUS",  u"NKCTRL_ADDADDRESSBUS",  u"NKCTRL_GETCPUCTRL",      u"NKCTRL_GETREGISTERCTRL",
    u"NKCTRL_GETMEMORYCTRL",  u"NKCTRL_GETWINDOW",      u"NKCTRL_SETWINDOW",       u"NKCTRL_GETPICSRC",
    u"NKCTRL_SETPICSRC",      u"NKCTRL_GETWAVESRC",     u"NKCTRL_SETWAVESRC",      u"NKCTRL_GETINPUT",
    u"NKCTRL_SETINPUT",       u"NKCTRL_GETDEVICE",      u"NKCTRL_SETDEVICE",
};
constexpr uint32_t kControlNameCount = sizeof kControlNames / sizeof kControlNames[0];
static_assert(kControlNameCount == NKCTRL_CODE(NKCTRL_SETDEVICE) + 1, "one name per control code");

const char16_t* const kAccess[] = {u"", u"Get", u"Set", u"Get/Set"};
const char16_t* const kDirection[] = {u"", u"In", u"Out", u"In/Out"};
const char16_t* const kSignal[] = {u"", u"Digital", u"Analog", u"Digital/Analog"};
const char16_t* const kAddressWidths[] = {u"", u"A8", u"A16", u"A8/A16", u"A32", u"A8/A32", u"A16/A32", u"A8/A16/A32"};
const char16_t* const kDataWidths[] = {u"", u"W8", u"W16", u"W8/W16", u"W32", u"W8/W32", u"W16/W32", u"W8/W16/W32"};
const char16_t* const kDeviceTypes[] = {u"I2C", u"SPI"};

}  // namespace

const char16_t* controlCodeName(uint32_t code) { return code < kControlNameCount ? kControlNames[code] : nullptr; }

uint32_t categoryStringId(uint32_t category) {
    return category <= 8 ? IDS_CATEGORY_PLAIN + category : IDS_UNKNOWN;
}

uint32_t portKindStringId(uint32_t portKind) {
    return portKind <= NKPORT_KIND_LAST ? IDS_PORTKIND_CONTROL + portKind : IDS_UNKNOWN;
}

void formatKindVersion(uint32_t version, char16_t* out, size_t capacity) {
    formatText(out, capacity, u"version %d.%d", static_cast<int32_t>(version >> 16),
               static_cast<int32_t>(version & 0xFFFF));
}

void describePort(const NKMOD_PORT& port, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    const uint32_t f = port.flags;
    switch (port.kind) {
        case NKPORT_CONTROL: {
            const char16_t* name = controlCodeName(NKCTRL_CODE(port.value));
            if (name) formatText(out, capacity, u"%s", name);
            break;
        }
        case NKPORT_PROPERTY:
        case NKPORT_MENU:
            formatText(out, capacity, u"%s", kAccess[(f >> 16) & 3]);
            break;
        case NKPORT_PIN:
            if (f & 0xFF) {
                formatText(out, capacity, u"%s  %s  max=%d", kDirection[(f >> 8) & 3], kSignal[(f >> 10) & 3],
                           static_cast<int32_t>(f & 0xFF));
            } else {
                formatText(out, capacity, u"%s  %s", kDirection[(f >> 8) & 3], kSignal[(f >> 10) & 3]);
            }
            break;
        case NKPORT_ADDRESSBUS:
            formatText(out, capacity, u"%s  %s  %s", kAccess[(f >> 8) & 3], kAddressWidths[(f >> 10) & 7],
                       kDataWidths[(f >> 13) & 7]);
            break;
        case NKPORT_WINDOW:
        case NKPORT_PICSRC:
        case NKPORT_WAVESRC:
        case NKPORT_INPUT:
            formatText(out, capacity, u"%s", kAccess[(f >> 8) & 3]);
            break;
        case NKPORT_DEVICE: {
            const uint32_t type = f >> 10;
            formatText(out, capacity, u"%s  %s", kAccess[(f >> 8) & 3], type < 2 ? kDeviceTypes[type] : u"???");
            break;
        }
        default:
            break;
    }
}

}  // namespace nk
