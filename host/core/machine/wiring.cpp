// Machine wiring: the assign section connects destination points (the keys)
// from source endpoints, and small pin expressions become implicit "logic"
// instances.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builder.h"
#include "containers.h"
#include "hostservices.h"
#include "ini.h"
#include "log.h"
#include "sysdesc.h"
#include "text.h"

namespace nk {

namespace {

constexpr uint32_t kMsgMalformed = 0x3809;
constexpr uint32_t kMsgRefused = 0x380A;
constexpr uint32_t kMsgNoPoint = 0x380E;

constexpr int32_t kMaxEndpoints = 64;
constexpr int32_t kMaxTokens = 8;

constexpr uint8_t kSigRegion[] = {0x12, 0x12, 0x12, 0x92};
constexpr uint8_t kSigItemIndex[] = {0x12};

// An output pin keeps one link. While a section is wired, the outputs that
// got one are remembered, so that a second link replacing the first is
// reported with its line.
struct WiringSession {
    int32_t line;
    std::vector<std::pair<const NkConnectionPoint*, NKMOD_PININPUT*>> driven;
};

WiringSession* session;

void noteDrivenOutput(const NkConnectionPoint* output, NKMOD_PININPUT* cell) {
    if (!session || (output->flags & NKPORT_MAXMASK) != 0) return;
    for (auto& link : session->driven) {
        if (link.first != output) continue;
        if (link.second != cell) {
            logPrintf(u"\002line %d: %s already drove another input; only the new connection is kept",
                      session->line, output->name);
            link.second = cell;
        }
        return;
    }
    session->driven.emplace_back(output, cell);
}

uint32_t withIndex(uint32_t code, uint32_t value) { return code | (value & 0xFFFFu); }

uint32_t codeOf(const NkConnectionPoint* point) { return point->value & 0xFFFF0000u; }

int32_t send(const NkConnectionPoint* point, uint32_t word, uint64_t arg, void* inout) {
    NKMOD_INSTANCE* instance = point->instance;
    if (!instance || !instance->control) return NKRESULT_BADARG;
    return instance->control(instance, word, arg, inout);
}

bool isOwnEntry(const NkConnectionPoint* point) {
    const NkInstanceRecord* owner = point->owner;
    return point->portKind == NKPORT_MODULE && owner && owner->entryCount > 0 &&
           point == &owner->points[owner->entryCount - 1];
}

uint32_t categoryOf(const NkConnectionPoint* point) {
    return point->owner && point->owner->kind ? point->owner->kind->category : ~0u;
}

// A destination pin A driven by the output B.
int32_t connectPins(NkConnectionPoint* a, NkConnectionPoint* b) {
    if (!(a->flags & NKPORT_GET) || b->portKind != NKPORT_PIN || !(b->flags & NKPORT_SET)) return NKRESULT_BADARG;
    const bool aLimited = (a->flags & NKPORT_MAXMASK) != 0;
    const bool bLimited = (b->flags & NKPORT_MAXMASK) != 0;
    // Both sides are checked before either is counted, so a refused pairing
    // uses up no connection.
    if (aLimited && a->connectionsLeft == 0) return NKRESULT_BADARG;
    if (bLimited && b->connectionsLeft == 0) return NKRESULT_BADARG;

    bool counted = false;
    if (aLimited || !a->iface) {
        NKMOD_PININPUT* cell = nullptr;
        const int32_t answer = send(a, withIndex(NKCTRL_GETPIN, a->value), 0, &cell);
        if (answer < 0) return answer;
        if (!cell || !cell->handler) return NKRESULT_BADARG;
        a->iface = cell;
        if (a->connectionsLeft > 0) {
            --a->connectionsLeft;
            counted = true;
        }
    }
    auto* cell = static_cast<NKMOD_PININPUT*>(a->iface);
    const int32_t answer = send(b, withIndex(NKCTRL_SETPIN, b->value), 0, cell);
    if (answer < 0) {
        if (counted) ++a->connectionsLeft;
        return answer;
    }
    if (b->connectionsLeft > 0) --b->connectionsLeft;
    noteDrivenOutput(b, cell);
    return answer;
}

// The direct access to plain memory that a bus's provider offers with it,
// as the argument that goes with the bus; 0 for none.
uint64_t busDirectArgument(const NkConnectionPoint* provider) {
    NKMOD_BUSDIRECT* direct = nullptr;
    if (send(provider, withIndex(NKCTRL_GETBUSDIRECT, provider->value), 0, &direct) != NKRESULT_OK ||
        direct == nullptr || direct->map == nullptr) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(direct);
}

// The block side that a wave source's provider offers with it, as the
// argument that goes with the source; 0 for none.
uint64_t waveBlockArgument(const NkConnectionPoint* provider) {
    NKMOD_WAVEBLOCK* block = nullptr;
    if (send(provider, withIndex(NKCTRL_GETWAVEBLOCK, provider->value), 0, &block) != NKRESULT_OK ||
        block == nullptr || block->getBlock == nullptr || block->follow == nullptr) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(block);
}

// The consumer A receives the provider B's interface with the SET code (a bus
// with its direct access, a wave source with its block side, when it has
// one).
int32_t connectProvider(NkConnectionPoint* a, NkConnectionPoint* b, uint32_t setCode) {
    if (b->portKind != a->portKind || !(a->flags & NKPORT_SET) || !(b->flags & NKPORT_GET) || !b->iface) {
        return NKRESULT_BADARG;
    }
    uint64_t arg = 0;
    if (setCode == NKCTRL_SETADDRESSBUS) arg = busDirectArgument(b);
    if (setCode == NKCTRL_SETWAVESRC) arg = waveBlockArgument(b);
    return send(a, withIndex(setCode, a->value), arg, b->iface);
}

int32_t connectControl(NkConnectionPoint* a, NkConnectionPoint* b) {
    if (codeOf(a) == NKCTRL_SETDEBUGINFO && b->portKind == NKPORT_CONTROL && codeOf(b) == NKCTRL_GETDEBUGINFO) {
        NKMOD_DEBUGINFO* info = nullptr;
        const int32_t answer = send(b, b->value, 0, &info);
        // Any answer but 0 refuses the link, also a positive one.
        if (answer != 0) return answer < 0 ? answer : NKRESULT_BADARG;
        if (!info) return NKRESULT_BADARG;
        return send(a, a->value, 0, info);
    }
    if (codeOf(a) == NKCTRL_SETMODULE && b->portKind == NKPORT_MODULE && b->instance) {
        return send(a, a->value, 0, b->instance);
    }
    return NKRESULT_BADARG;
}

// Splits text at blanks into at most max tokens (written into the buffer);
// -1 when there are more.
int32_t splitTokens(char16_t* text, char16_t** tokens, int32_t max) {
    int32_t count = 0;
    char16_t* p = text;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == 0) return count;
        if (count == max) return -1;
        tokens[count++] = p;
        while (*p && !isBlank(*p)) ++p;
        if (*p == 0) return count;
        *p++ = 0;
    }
}

bool isOperatorChar(char16_t c) { return c == u'&' || c == u'^' || c == u'|'; }

// 0 "|", 1 "^", 2 "&", or -1 for a token that is no operator.
int32_t operatorNumber(const char16_t* token) {
    if (token[0] == 0 || token[1] != 0) return -1;
    switch (token[0]) {
    case u'|': return 0;
    case u'^': return 1;
    case u'&': return 2;
    default: return -1;
    }
}

int32_t logicEndpoint(NKMOD_MACHINE* machine, NkConnectionPoint* input, int32_t op, const char16_t* operand,
                      NkConnectionPoint** point) {
    const NKMOD_INFO* logic = static_cast<const NKMOD_INFO*>(mapFind(kindRegistry(), u"logic"));
    if (!logic || logic->category != NKMOD_CATEGORY_PLAIN || !logic->create.plain) return NKRESULT_BADARG;
    char16_t name[16];
    formatUnsigned(machine->logicCounter, 10, name + 1);
    name[0] = u'#';
    ++machine->logicCounter;
    NKMOD_INSTANCE* instance = logic->create.plain(machine, static_cast<uint32_t>(op));
    if (!instance) return NKRESULT_BADARG;
    NkInstanceRecord* record = registerConnectionPoints(machine, logic, name, instance);
    if (!record || record->entryCount < 4) return NKRESULT_BADARG;
    NkConnectionPoint* pinA = &record->points[0];
    NkConnectionPoint* pinB = &record->points[1];
    NkConnectionPoint* pinY = &record->points[2];
    if (pinA->portKind != NKPORT_PIN || pinB->portKind != NKPORT_PIN || pinY->portKind != NKPORT_PIN) {
        return NKRESULT_BADARG;
    }

    // The gate's own connections are not checked: the line is judged by the
    // connection of its output.
    connectPorts(pinA, input);
    if (NkConnectionPoint* other = findPoint(machine, operand)) {
        connectPorts(pinB, other);
    } else {
        uint32_t number;
        if (parseUnsigned(operand, 0, &number) < 0) return NKRESULT_BADARG;
        NKMOD_PININPUT* cell = nullptr;
        if (send(pinB, withIndex(NKCTRL_GETPIN, pinB->value), 0, &cell) < 0 || !cell || !cell->handler) {
            return NKRESULT_BADARG;
        }
        cell->handler(cell, static_cast<int32_t>(number));
    }
    *point = pinY;
    return NKRESULT_OK;
}

// The key's first argument is a menu item index, or the key is a control
// port that takes file slots.
bool wireFileSelector(NKMOD_MACHINE* machine, ParsedCall* call, NkConnectionPoint* key,
                      NkConnectionPoint* selector, int32_t line) {
    const NKMOD_LANGTABLE* strings = machine->langTable;
    uint32_t word;
    uint64_t arg = 0;
    if (isOwnEntry(key) && categoryOf(key) == NKMOD_CATEGORY_MENU) {
        if (call->argCount != 1 ||
            parseArguments(machine, call, kSigItemIndex, static_cast<int32_t>(sizeof kSigItemIndex)) != 0) {
            logMessage(strings, kMsgMalformed, line);
            return false;
        }
        word = NKCTRL_SETFILESELINFO;
        arg = call->values[0].number;
    } else if (key->portKind == NKPORT_CONTROL && codeOf(key) == NKCTRL_SETFILESELINFO) {
        word = key->value;
    } else {
        logMessage(strings, kMsgRefused, line);
        return false;
    }
    NKMOD_FILESELINFO* info = nullptr;
    if (send(selector, NKCTRL_GETFILESELINFO, 0, &info) < 0 || !info || send(key, word, arg, info) < 0) {
        logMessage(strings, kMsgRefused, line);
        return false;
    }
    return true;
}

bool wireRegion(NKMOD_MACHINE* machine, ParsedCall* call, NkConnectionPoint* key, NkConnectionPoint* source,
                int32_t line) {
    const NKMOD_LANGTABLE* strings = machine->langTable;
    if (call->argCount > 4 ||
        parseArguments(machine, call, kSigRegion, static_cast<int32_t>(sizeof kSigRegion)) != 0) {
        logMessage(strings, kMsgMalformed, line);
        return false;
    }
    const ParsedArg* v = call->values;
    NKMOD_BUSREGION region{v[0].number, v[1].number, v[2].number, v[3].present ? v[3].number : 0,
                           static_cast<NKMOD_ADDRESSBUS*>(source->iface)};
    // A bus that only consumes has no interface to route accesses to.
    if (!region.target || send(key, NKCTRL_ADDADDRESSBUS, busDirectArgument(source), &region) < 0) {
        logMessage(strings, kMsgRefused, line);
        return false;
    }
    return true;
}

bool wireLine(NKMOD_MACHINE* machine, ParsedCall* call, const NKMOD_INIENTRY& entry) {
    const NKMOD_LANGTABLE* strings = machine->langTable;
    if (parseCallSyntax(entry.key, call) != 0) {
        logMessage(strings, kMsgMalformed, entry.line);
        return false;
    }
    NkConnectionPoint* key = findPoint(machine, call->word);
    if (!key) {
        logMessage(strings, kMsgNoPoint, entry.line, call->word);
        return false;
    }
    NkConnectionPoint* first = nullptr;
    if (resolveEndpointChain(machine, entry.value, &first) < 0 || !first) {
        logMessage(strings, kMsgNoPoint, entry.line, entry.value);
        return false;
    }
    if (key->portKind == NKPORT_ADDRESSBUS && first->portKind == NKPORT_ADDRESSBUS &&
        categoryOf(key) == NKMOD_CATEGORY_ADDRESSDEC) {
        return wireRegion(machine, call, key, first, entry.line);
    }
    if (isOwnEntry(first) && categoryOf(first) == NKMOD_CATEGORY_FILESEL) {
        return wireFileSelector(machine, call, key, first, entry.line);
    }
    if (connectPorts(key, first) < 0) {
        logMessage(strings, kMsgRefused, entry.line);
        return false;
    }
    return true;
}

}  // namespace

int32_t connectPorts(NkConnectionPoint* a, NkConnectionPoint* b) {
    if (!hostReady()) return NKRESULT_UNSUPPORTED;
    if (!a || !b) return NKRESULT_BADARG;
    switch (a->portKind) {
    case NKPORT_CONTROL:
        return connectControl(a, b);
    case NKPORT_MODULE:
        if (b->portKind != NKPORT_MODULE || !b->instance) return NKRESULT_BADARG;
        return send(a, NKCTRL_SETMODULE, 0, b->instance);
    case NKPORT_PROPERTY:
        if (b->portKind != NKPORT_PROPERTY || !(a->flags & NKPORT_PROPSET) || !(b->flags & NKPORT_PROPGET) ||
            (a->flags & 0xFFFFu) != (b->flags & 0xFFFFu) || !b->iface) {
            return NKRESULT_BADARG;
        }
        return send(a, withIndex(NKCTRL_SETPROPERTY, a->value), 0, b->iface);
    case NKPORT_MENU:
        if (b->portKind != NKPORT_MENU || !(a->flags & NKPORT_PROPSET) || !(b->flags & NKPORT_PROPGET) ||
            !b->iface) {
            return NKRESULT_BADARG;
        }
        send(a, withIndex(NKCTRL_SETMENU, a->value), 0, b->iface);
        return send(b, NKCTRL_SETMODULE, a->flags & 0xFFFFu, a->instance);
    case NKPORT_PIN:
        return connectPins(a, b);
    case NKPORT_ADDRESSBUS:
        return connectProvider(a, b, NKCTRL_SETADDRESSBUS);
    case NKPORT_WINDOW:
        return connectProvider(a, b, NKCTRL_SETWINDOW);
    case NKPORT_PICSRC:
        // The producer (B) draws into the target (A), so the producer is told.
        if (b->portKind != NKPORT_PICSRC || !(a->flags & NKPORT_GET) || !(b->flags & NKPORT_SET) || !a->iface) {
            return NKRESULT_BADARG;
        }
        return send(b, withIndex(NKCTRL_SETPICSRC, b->value), 0, a->iface);
    case NKPORT_WAVESRC:
        return connectProvider(a, b, NKCTRL_SETWAVESRC);
    case NKPORT_INPUT:
        return connectProvider(a, b, NKCTRL_SETINPUT);
    case NKPORT_DEVICE:
        if ((a->flags >> 10) != (b->flags >> 10)) return NKRESULT_BADARG;
        return connectProvider(a, b, NKCTRL_SETDEVICE);
    default:
        return NKRESULT_BADARG;
    }
}

int32_t resolveEndpoint(NKMOD_MACHINE* machine, const char16_t* text, NkConnectionPoint** point) {
    if (!machine || !text || !point) return NKRESULT_BADARG;
    std::u16string copy(text);
    char16_t* tokens[kMaxTokens];
    const int32_t count = splitTokens(&copy[0], tokens, kMaxTokens);
    if (count <= 0) return NKRESULT_BADARG;
    // An operator counts only as a token of its own.
    for (int32_t i = 0; i < count; ++i) {
        for (const char16_t* p = tokens[i] + 1; *p; ++p) {
            if (isOperatorChar(*p)) return NKRESULT_BADARG;
        }
    }
    if (count == 1) {
        NkConnectionPoint* found = findPoint(machine, tokens[0]);
        if (!found) return NKRESULT_BADARG;
        *point = found;
        return NKRESULT_OK;
    }
    if (count != 3) return NKRESULT_BADARG;
    NkConnectionPoint* input = findPoint(machine, tokens[0]);
    const int32_t op = operatorNumber(tokens[1]);
    if (!input || input->portKind != NKPORT_PIN || op < 0) return NKRESULT_BADARG;
    return logicEndpoint(machine, input, op, tokens[2], point);
}

int32_t resolveEndpointChain(NKMOD_MACHINE* machine, const char16_t* value, NkConnectionPoint** first) {
    if (!machine || !value || !first || !*value) return NKRESULT_BADARG;
    std::u16string copy(value);
    char16_t* texts[kMaxEndpoints];
    int32_t count = 0;
    char16_t* p = &copy[0];
    for (;;) {
        if (count == kMaxEndpoints) return NKRESULT_BADARG;
        texts[count++] = p;
        while (*p && *p != u'=') ++p;
        if (*p == 0) break;
        *p++ = 0;
    }
    NkConnectionPoint* points[kMaxEndpoints];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t result = resolveEndpoint(machine, texts[i], &points[i]);
        if (result < 0) return result;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t result = connectPorts(points[i], points[i + 1]);
        if (result < 0) return result;
    }
    *first = points[0];
    return NKRESULT_OK;
}

int32_t wireMachine(NKMOD_MACHINE* machine) {
    if (!machine || !machine->system) return NKRESULT_FAILED;
    const NKMOD_INISECTION* section = iniSection(machine->system->description, u"assign");
    if (!section) return NKRESULT_OK;
    std::unique_ptr<ParsedCall> call(new (std::nothrow) ParsedCall);
    if (!call) return NKRESULT_FAILED;

    WiringSession current{};
    WiringSession* outer = session;
    session = &current;
    bool failed = false;
    for (uint32_t i = 0; i < section->entryCount; ++i) {
        const NKMOD_INIENTRY& entry = section->entries[i];
        current.line = entry.line;
        if (!wireLine(machine, call.get(), entry)) failed = true;
    }
    session = outer;
    return failed ? NKRESULT_FAILED : NKRESULT_OK;
}

}  // namespace nk
