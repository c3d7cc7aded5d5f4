// The headless machine runner (see runner.h).
#include "runner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builder.h"
#include "debugreads.h"
#include "decode.h"
#include "fileslots.h"
#include "hostservices.h"
#include "ini.h"
#include "kinds.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"
#include "program.h"
#include "soundstream.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"
#include "text.h"

namespace nk::runner {

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

std::u16string widen(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        size_t length = 1;
        if (byte >= 0xF0 && byte < 0xF8) {
            code = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            code = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            length = 2;
        }
        bool good = length == 1 ? byte < 0x80 : i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        if (!good || code > 0x10FFFF) {
            out += u'?';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

std::string narrow(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        uint32_t code = *text;
        if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::u16string defaultProgramFolder() { return widen(NUVOK_RUNNER_PROGRAM_FOLDER); }

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool parseConditionText(const std::string& text, ConditionText* out) {
    static const struct {
        const char* symbol;
        ByteCondition::Op op;
    } kOps[] = {{"==", ByteCondition::Op::equal},       {"!=", ByteCondition::Op::notEqual},
                {"<=", ByteCondition::Op::lessEqual},   {">=", ByteCondition::Op::greaterEqual},
                {"<", ByteCondition::Op::less},         {">", ByteCondition::Op::greater}};
    for (const auto& op : kOps) {
        const size_t at = text.find(op.symbol);
        if (at == std::string::npos) continue;
        out->ref = trimmed(text.substr(0, at));
        out->op = op.op;
        out->value = trimmed(text.substr(at + std::char_traits<char>::length(op.symbol)));
        out->text = text;
        return !out->ref.empty() && !out->value.empty();
    }
    return false;
}

bool parseNumber(const std::string& text, uint64_t* out) {
    std::string digits = text;
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        digits.erase(0, 1);
        base = 16;
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        base = 16;
    }
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    *out = value;
    return true;
}

Description Description::file(const std::string& pathOrName) {
    Description d;
    d.fromFile = true;
    const bool isName = pathOrName.find_first_of("/\\") == std::string::npos &&
                        (pathOrName.size() < 4 || pathOrName.compare(pathOrName.size() - 4, 4, ".ini") != 0);
    if (isName) {
        // Relative to the program folder, which the host makes current.
        d.source = "config/" + pathOrName + ".ini";
        d.shortName = pathOrName;
    } else {
        // Made absolute now: the host changes the current folder.
        d.source = std::filesystem::absolute(std::filesystem::u8path(pathOrName)).generic_u8string();
        d.shortName = std::filesystem::u8path(pathOrName).stem().u8string();
    }
    return d;
}

Description Description::text(const std::string& text, const std::string& shortName) {
    Description d;
    d.source = text;
    d.shortName = shortName;
    return d;
}

bool ByteCondition::holds(uint32_t byte) const {
    switch (op) {
    case Op::equal: return byte == value;
    case Op::notEqual: return byte != value;
    case Op::less: return byte < value;
    case Op::lessEqual: return byte <= value;
    case Op::greater: return byte > value;
    case Op::greaterEqual: return byte >= value;
    }
    return false;
}

const char* endName(RunResult::End end) {
    switch (end) {
    case RunResult::End::frames: return "frame count reached";
    case RunResult::End::budget: return "budget spent";
    case RunResult::End::condition: return "condition held";
    case RunResult::End::breakpoint: return "breakpoint";
    case RunResult::End::trap: return "trap";
    case RunResult::End::status: return "status reported";
    case RunResult::End::console: return "console ended the program";
    case RunResult::End::stopped: return "machine stopped";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

namespace {

// The prefix of the short name the runner builds under: the state and save
// files of a machine are named after it, and none of a user's may be read.
constexpr char16_t kShortNamePrefix[] = u"nkrun-";

// The ticks one event of the runner may wait at most.
constexpr uint64_t kMaxDelay = 1u << 24;

// Everything one run watches: an event of its own that looks at the
// conditions, the budget and the frames.
//
// Frames are counted by machine time: the boundaries of the clock's frame
// period from the run's first tick on. The clock's own frame tick starts
// afresh each time the clock is started, and a run stops and starts it for
// every trap check and reset; a count of those ticks would lose the part of
// a frame before each stop.
struct RunWatch {
    NKMOD_EVENT event; // first: the callback gets the event
    NKMOD_CLOCKGEN* clock;
    Machine* machine;
    const RunLimits* limits;
    bool conditionsAtFrames; // else at the event
    uint64_t pollTicks;
    uint64_t end;       // the budget's last tick
    uint64_t nextTrap;  // when to look for a trap
    uint64_t resetAt;   // when to press reset for the status protocol; 0: not asked
    int32_t lastStatus; // the status byte last seen, -1 before any
    uint64_t frames;    // frame boundaries passed since start
    uint64_t start;     // the run's first tick
    uint64_t nextFrame; // the tick of the next boundary; UINT64_MAX without frames
    enum class Fired { none, budget, frames, condition, status, trapCheck, resetDue } fired;
    std::string condition;
    uint32_t result;

    void stop(Fired what) {
        fired = what;
        clock->stop(clock, NKSTOP_PAUSE);
    }

    // True when a condition held (and the run is being stopped).
    bool checkConditions() {
        for (const ByteCondition& c : limits->until) {
            if (c.holds(machine->peek(c.where))) {
                condition = c.text;
                stop(Fired::condition);
                return true;
            }
        }
        if (limits->status) {
            const MemoryRef& at = limits->statusAt;
            if (machine->peek(at.at(1)) == 0xDE && machine->peek(at.at(2)) == 0xB0 &&
                machine->peek(at.at(3)) == 0x61) {
                const auto status = static_cast<int32_t>(machine->peek(at));
                if (status == 0x81) {
                    // The program asks for the reset button, to be pressed
                    // after at least 100 ms; only a new request counts.
                    if (lastStatus != 0x81) {
                        resetAt = clock->elapsed + clock->frequency / 10;
                        retime();
                    }
                } else if (status != 0x80) {
                    result = static_cast<uint32_t>(status);
                    stop(Fired::status);
                    lastStatus = status;
                    return true;
                }
                lastStatus = status;
            }
        }
        return false;
    }

    // A check moved a deadline: the waiting event must come on time for it.
    // Inside the event's own callback (the event is idle then) its answer
    // does that.
    void retime() {
        if (event.clock == nullptr) return;
        clock->cancel(clock, &event);
        clock->schedule(clock, &event, nextDelay());
    }

    // The tick at which frame n ends: n periods of the clock's frequency.
    uint64_t frameEnd(uint64_t n) const {
        return start + n * (uint64_t{clock->frequency} * clock->periodMs) / 1000;
    }

    // Ticks until the event must look again.
    uint32_t nextDelay() const {
        const uint64_t now = clock->elapsed;
        uint64_t delay = kMaxDelay;
        if (limits && !conditionsAtFrames) delay = std::min(delay, pollTicks);
        if (nextFrame != UINT64_MAX) delay = std::min(delay, nextFrame > now ? nextFrame - now : 1);
        if (end != UINT64_MAX) delay = std::min(delay, end > now ? end - now : 1);
        if (limits && limits->trap) delay = std::min(delay, nextTrap > now ? nextTrap - now : 1);
        if (resetAt != 0) delay = std::min(delay, resetAt > now ? resetAt - now : 1);
        return static_cast<uint32_t>(std::max<uint64_t>(delay, 1));
    }

    static uint32_t onEvent(NKMOD_EVENT* event) {
        RunWatch* w = reinterpret_cast<RunWatch*>(event);
        const uint64_t now = w->clock->elapsed;
        if (w->nextFrame <= now) {
            // Also the frames that passed while the run was stepping the
            // processor outside this event's reach.
            while (w->nextFrame <= now) w->nextFrame = w->frameEnd(++w->frames + 1);
            if (w->conditionsAtFrames && w->checkConditions()) return 0;
            if (w->limits->frames != 0 && w->frames >= w->limits->frames) {
                w->stop(Fired::frames);
                return 0;
            }
        }
        if (w->limits && !w->conditionsAtFrames && w->checkConditions()) return 0;
        if (now >= w->end) {
            w->stop(Fired::budget);
            return 0;
        }
        if (w->limits && w->limits->trap && now >= w->nextTrap) {
            w->stop(Fired::trapCheck);
            return 0;
        }
        if (w->resetAt != 0 && now >= w->resetAt) {
            w->stop(Fired::resetDue);
            return 0;
        }
        return w->nextDelay();
    }

};

std::string logText(const NKMOD_LOGENTRY* entry) { return narrow(entry->text); }

}  // namespace

struct Machine::Impl {
    // The sound output's sample clock, pulling from the headless window's
    // source into `sound`.
    nk::SampleClock sampleClock{};
    NKMOD_WAVESRC* soundSource = nullptr;
    NKMOD_WAVEBLOCK* soundBlock = nullptr;
    std::vector<int16_t> sound;
    SoundSink soundSink; // where the blocks go instead of `sound`
    bool capturing = false;

    NKMOD_LANGTABLE strings{};
    bool stringsLoaded = false;
    EntryList<LanguageEntry> languages;
    NkSystem* system = nullptr;
    std::u16string translationName; // the description's own short name
    std::u16string stateFolder;     // made by the build; removed again when empty
};

Machine::Machine(const std::u16string& programFolder, const Description& description,
                 const std::vector<NKMOD_GETMODULEINFO>& extraKinds)
    : impl_(new Impl) {
    consoleRecord() = ConsoleRecord{};
    if (hostReady()) {
        error_ = "another machine of the runner is alive";
        return;
    }
    setProgramFolderForTests(programFolder.c_str());
    if (buildHostServices() != 0) {
        fail("the host services cannot be built");
        return;
    }
    // After the module files, as the front end registers its window kind.
    std::vector<NKMOD_GETMODULEINFO> kinds = {test::headlessWindowModuleInfo, runnerModuleInfo};
    kinds.insert(kinds.end(), extraKinds.begin(), extraKinds.end());
    for (NKMOD_GETMODULEINFO info : kinds) {
        if (registerModuleFile(hostServices(), kindRegistry(), nullptr, info) != 0) {
            fail("a kind of the runner cannot be registered");
            return;
        }
    }
    build(description);
}

Machine::~Machine() {
    if (impl_->capturing && machine_) nk::stopSampleClock(&impl_->sampleClock);
    if (machine_) destroyMachine(machine_);
    machine_ = nullptr;
    if (impl_->stringsLoaded) freeMachineStrings(&impl_->strings);
    freeSystem(impl_->system);
    freeLanguages(&impl_->languages);
    if (hostReady()) {
        hostResetForTests();
        setProgramFolderForTests(nullptr);
    }
    consoleRecord() = ConsoleRecord{};
}

std::string Machine::withLog(const std::string& what) const {
    std::string text = what;
    const std::vector<std::string> lines = logLines();
    if (!lines.empty()) {
        text += "; the log says:";
        for (const std::string& line : lines) text += "\n  " + line;
    }
    return text;
}

void Machine::fail(const std::string& what) {
    error_ = withLog(what);
    if (machine_) destroyMachine(machine_);
    machine_ = nullptr;
}

bool Machine::build(const Description& description) {
    NkSystem* system = nullptr;
    if (description.fromFile) {
        system = readConfigInfo(widen(description.source).c_str());
        if (!system) {
            fail(description.source + " cannot be read, or it is not a usable system description");
            return false;
        }
        // The user's setup file named the slots' files; a run starts from
        // the description's own.
        for (uint32_t i = 0; i < system->fileSlotCount; ++i) {
            SystemFileSlot& slot = system->fileSlots[i];
            slot.path[0] = 0;
            if (slot.defaultFile) textCopy(slot.path, NKMOD_PATH_UNITS, slot.defaultFile);
        }
        system->recentCount = 0;
        for (uint32_t i = 0; i < system->keyCount; ++i) system->keys[i].assignedCode = system->keys[i].defaultCode;
    } else {
        system = static_cast<NkSystem*>(memAllocZero(sizeof(NkSystem)));
        char16_t* text = nullptr;
        int32_t units = 0;
        int32_t lines = 0;
        if (decodeText(description.source.data(), static_cast<uint32_t>(description.source.size()), NKENC_UTF8, &text,
                       &units, &lines) >= 0 &&
            text) {
            system->description = parseIniText(text);
            memFree(text);
        }
        if (!system->description) {
            freeSystem(system);
            fail("the system description cannot be read");
            return false;
        }
        system->name = u"Runner machine";
        system->version = u"1";
    }
    impl_->system = system;

    for (const auto& [point, path] : description.slotPaths) {
        SystemFileSlot* slot = nullptr;
        for (uint32_t i = 0; i < system->fileSlotCount; ++i) {
            if (narrow(system->fileSlots[i].pointName) == point) slot = &system->fileSlots[i];
        }
        if (!slot) {
            fail("the description has no [selectfile] slot " + point);
            return false;
        }
        if (!textCopy(slot->path, NKMOD_PATH_UNITS, widen(path).c_str())) {
            fail("the path for " + point + " is too long");
            return false;
        }
    }

    // The state and save files go by the short name; a prefix of its own
    // keeps a user's files out of the run and the run's out of theirs.
    impl_->translationName = system->translationName && system->translationName != system->shortName
                                 ? std::u16string(system->translationName)
                                 : widen(description.shortName);
    const std::u16string shortName = kShortNamePrefix + widen(description.shortName);
    if (!textCopy(system->shortName, NKMOD_PATH_UNITS, shortName.c_str())) {
        fail("the description's name is too long");
        return false;
    }
    system->translationName = impl_->translationName.c_str();

    // Messages read as the user would read them: English when it is there.
    listLanguages(&impl_->languages);
    LanguageEntry* language = impl_->languages.first;
    for (LanguageEntry* entry = impl_->languages.first; entry; entry = entry->next) {
        if (narrow(entry->folderName) == "en-us") language = entry;
    }
    loadMachineStrings(&impl_->strings, language ? language->resources : nullptr, system);
    impl_->stringsLoaded = true;

    machine_ = buildMachine(&impl_->strings, system);
    if (!machine_) {
        fail("the machine cannot be built");
        return false;
    }
    // Nothing of a run is kept, and it runs unthrottled.
    machine_->statePath[0] = 0;
    machine_->sync = 0;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path("state/" + narrow(shortName.c_str())), ignored);
    return true;
}

NKMOD_REGISTERCTRL* Machine::registers(uint32_t view) const {
    return machine_ && view < machine_->registerViewCount ? machine_->registerViews[view] : nullptr;
}

NKMOD_MEMORYCTRL* Machine::memory(uint32_t view) const {
    return machine_ && view < machine_->memoryViewCount ? machine_->memoryViews[view] : nullptr;
}

bool Machine::captureSound(uint32_t rate, bool blocks, SoundSink sink) {
    Impl& d = *impl_;
    NKMOD_CLOCKGEN* clock = machine_->clock;
    if (d.capturing) stopSampleClock(&d.sampleClock);
    d.capturing = false;
    d.soundSource = test::headlessWaveSource();
    d.soundBlock = test::headlessWaveBlock();
    d.soundSink = std::move(sink);
    initSampleClock(&d.sampleClock, &d.soundSource,
                    [](const int16_t* block, uint32_t bytes, void* context) -> int32_t {
                        Impl* d = static_cast<Impl*>(context);
                        if (d->soundSink) {
                            d->soundSink(block, bytes / 2);
                        } else {
                            d->sound.insert(d->sound.end(), block, block + bytes / 2);
                        }
                        return 0;
                    },
                    &d, &d.soundBlock);
    if (!setSampleRate(&d.sampleClock, clock->frequency, rate)) return false;
    d.sound.clear();
    // The first pair one sample period on, as the output starts.
    startSampleClock(&d.sampleClock, clock, blocks);
    d.capturing = true;
    return true;
}

bool Machine::soundInBlocks() const { return impl_->capturing && impl_->sampleClock.following != nullptr; }

const std::vector<int16_t>& Machine::sound() {
    Impl& d = *impl_;
    // The pairs of a block not yet full as well.
    if (d.capturing) takeDueSamples(&d.sampleClock);
    if (d.soundSink) {
        d.soundSink(d.sampleClock.block, size_t{d.sampleClock.fill} * 2);
    } else {
        d.sound.insert(d.sound.end(), d.sampleClock.block, d.sampleClock.block + d.sampleClock.fill * 2);
    }
    d.sampleClock.fill = 0;
    return d.sound;
}

std::vector<std::string> Machine::logLines(int minLevel) const {
    struct Collect {
        std::vector<std::string> lines;
        int minLevel;
    } collect{{}, minLevel};
    logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            auto* c = static_cast<Collect*>(context);
            if (entry->level >= c->minLevel) c->lines.push_back(logText(entry));
        },
        &collect);
    return collect.lines;
}

// ---- programs ----

int32_t Machine::openIn(uint32_t itemIndex, uint32_t code, const std::u16string& path) {
    if (path.size() >= NKMOD_PATH_UNITS) {
        error_ = "the path is too long";
        return NKRESULT_BADARG;
    }
    SlotPlan plan;
    const int32_t planned = planSlotOpen(machine_, itemIndex, code, &plan);
    if (planned == kHrAbort) {
        error_ = "the slot's menu item is disabled";
        return NKRESULT_UNSUPPORTED;
    }
    if (planned != kHrOk) {
        error_ = "no file slot has that code, or its reader is missing";
        return NKRESULT_BADARG;
    }
    NKMOD_MENUITEM* item = plan.item;
    // Modules get a copy they may keep or change.
    char16_t selected[NKMOD_PATH_UNITS];
    textCopy(selected, NKMOD_PATH_UNITS, path.c_str());
    if (plan.loader) {
        const int32_t loaded = plan.programBlock ? loadIntoMachine(machine_, path.c_str(), plan.slot)
                                                 : loadIntoMachineNoSave(machine_, path.c_str(), plan.slot);
        // A run writes no save file.
        machine_->programSavePath[0] = 0;
        if (loaded < 0) {
            error_ = withLog("the slot's reader or target refused " + narrow(path.c_str()) + " (" +
                             std::to_string(loaded) + ")");
            return loaded;
        }
        if (item->target) item->target->control(item->target, NKCTRL_SELECTMENU, static_cast<uint64_t>(item->command), selected);
    } else {
        const int32_t answer = item->target ? item->target->control(item->target, NKCTRL_SELECTMENU,
                                                                    static_cast<uint64_t>(item->command), selected)
                                            : NKRESULT_UNSUPPORTED;
        if (answer != 0) {
            error_ = "the slot's module refused " + narrow(path.c_str()) + " (" + std::to_string(answer) + ")";
            return answer < 0 ? answer : NKRESULT_FAILED;
        }
    }
    if (plan.slot->flags & NKFILESEL_RESET) resetMachine(machine_, 1);
    return NKRESULT_OK;
}

int32_t Machine::openFile(const std::string& path) {
    const std::u16string wide = widen(path);
    SlotMatch match;
    if (!findSlotByExtension(machine_, wide.c_str(), &match)) {
        error_ = "no loader slot of the file menu takes " + path;
        return NKRESULT_BADARG;
    }
    return openIn(match.itemIndex, match.code, wide);
}

int32_t Machine::openFileInSlot(uint32_t code, const std::string& path) {
    return openIn((code >> 8) & 0xFF, code, widen(path));
}

bool Machine::findMemory(const std::string& spec, MemoryRef* out) {
    const size_t colon = spec.rfind(':');
    const std::string name = colon == std::string::npos ? std::string() : spec.substr(0, colon);
    const std::string number = colon == std::string::npos ? spec : spec.substr(colon + 1);
    uint64_t address = 0;
    if (!parseNumber(number, &address) || address > 0xFFFFFFFFu) {
        error_ = "\"" + number + "\" is no address";
        return false;
    }
    MemoryRef ref;
    ref.address = static_cast<uint32_t>(address);
    if (name.empty()) {
        ref.memory = memory(0);
        if (!ref.memory) {
            error_ = "the machine has no memory view";
            return false;
        }
        *out = ref;
        return true;
    }
    for (uint32_t i = 0; i < machine_->memoryViewCount; ++i) {
        if (narrow(machine_->memoryViewNames[i]) == name) {
            ref.memory = machine_->memoryViews[i];
            *out = ref;
            return true;
        }
    }
    const NkConnectionPoint* point = findPoint(machine_, widen(name).c_str());
    if (point && point->iface && point->portKind == NKPORT_MEMORYCTRL) {
        ref.memory = static_cast<NKMOD_MEMORYCTRL*>(point->iface);
    } else if (point && point->iface && point->portKind == NKPORT_ADDRESSBUS) {
        ref.bus = static_cast<NKMOD_ADDRESSBUS*>(point->iface);
    } else {
        error_ = name + " is neither a memory view nor a memory control or address bus of the machine";
        return false;
    }
    *out = ref;
    return true;
}

uint32_t Machine::read(const MemoryRef& where) const {
    if (where.memory) return where.memory->readMemory(where.memory, where.address) & 0xFF;
    if (where.bus) return where.bus->read(where.bus, where.address) & 0xFF;
    return 0;
}

uint32_t Machine::peek(const MemoryRef& where) const {
    DebugReads look;
    return read(where);
}

void Machine::write(const MemoryRef& where, uint32_t value) const {
    if (where.memory) {
        where.memory->writeMemory(where.memory, where.address, value & 0xFF);
    } else if (where.bus) {
        where.bus->write8(where.bus, where.address, value & 0xFF);
    }
}

void Machine::write(const MemoryRef& where, const std::vector<uint8_t>& bytes) const {
    for (size_t k = 0; k < bytes.size(); ++k) write(where.at(static_cast<uint32_t>(k)), bytes[k]);
}

std::string Machine::readText(const MemoryRef& where, size_t limit) const {
    std::string text;
    for (uint32_t k = 0; k < limit; ++k) {
        const auto c = static_cast<char>(peek(where.at(k)));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// ---- running ----

namespace {

// What the machine thread does for a run command.
int32_t runCommand(NKMOD_MACHINE* machine) {
    NKMOD_CLOCKGEN* clock = machine->clock;
    broadcastControl(machine, NKCTRL_START, 0, nullptr);
    const int32_t code = clock->run(clock);
    broadcastControl(machine, NKCTRL_STOP, 0, nullptr);
    if (machine->cpuctrl) machine->pc = machine->cpuctrl->getPc(machine->cpuctrl);
    return code;
}

}  // namespace

int32_t Machine::runTicks(uint64_t ticks) {
    RunWatch w{};
    w.clock = clock();
    w.machine = this;
    w.nextFrame = UINT64_MAX;
    w.end = clock()->elapsed + ticks;
    w.event.priority = 1000;
    w.event.callback = RunWatch::onEvent;
    w.clock->schedule(w.clock, &w.event, w.nextDelay());
    const int32_t code = runCommand(machine_);
    w.clock->cancel(w.clock, &w.event);
    return code;
}

int32_t Machine::step() {
    cpu()->requestBreak(cpu());
    return runTicks(2000000);
}

bool Machine::trapped(uint32_t* pc) {
    // A run may have stopped the processor inside an instruction: the first
    // step finishes it.
    if (step() != NKSTOP_STEP) return false;
    const uint32_t before = cpu()->getPc(cpu());
    if (step() != NKSTOP_STEP) return false;
    if (cpu()->getPc(cpu()) != before) return false;
    *pc = before;
    return true;
}

RunResult Machine::run(const RunLimits& limits) {
    RunResult result;
    NKMOD_CLOCKGEN* clock = this->clock();
    RunWatch w{};
    w.clock = clock;
    w.machine = this;
    w.limits = &limits;
    w.conditionsAtFrames = limits.pollTicks == 0 && clock->periodMs != 0;
    w.pollTicks = limits.pollTicks != 0 ? limits.pollTicks : 20000;
    w.end = limits.ticks != 0 ? clock->elapsed + limits.ticks : UINT64_MAX;
    w.nextTrap = clock->elapsed + std::max<uint64_t>(limits.trapPollTicks, 1);
    w.lastStatus = -1;
    w.start = clock->elapsed;
    w.nextFrame = clock->periodMs != 0 ? w.frameEnd(1) : UINT64_MAX;
    w.event.priority = 1000;
    w.event.callback = RunWatch::onEvent;
    NKMOD_CPUCTRL* cpu = this->cpu();
    if (cpu) {
        for (uint32_t address : limits.breakpoints) cpu->setBreakpoint(cpu, address);
    }
    ConsoleRecord& console = consoleRecord();

    for (bool done = false; !done;) {
        w.fired = RunWatch::Fired::none;
        clock->schedule(clock, &w.event, w.nextDelay());
        const int32_t code = runCommand(machine_);
        clock->cancel(clock, &w.event);
        switch (w.fired) {
        case RunWatch::Fired::budget: result.end = RunResult::End::budget; done = true; break;
        case RunWatch::Fired::frames: result.end = RunResult::End::frames; done = true; break;
        case RunWatch::Fired::condition:
            result.end = RunResult::End::condition;
            result.condition = w.condition;
            done = true;
            break;
        case RunWatch::Fired::status:
            result.end = RunResult::End::status;
            result.result = w.result;
            done = true;
            break;
        case RunWatch::Fired::trapCheck: {
            uint32_t pc = 0;
            if (trapped(&pc)) {
                result.end = RunResult::End::trap;
                done = true;
            }
            w.nextTrap = clock->elapsed + std::max<uint64_t>(limits.trapPollTicks, 1);
            break;
        }
        case RunWatch::Fired::resetDue:
            w.resetAt = 0;
            resetMachine(machine_, 0);
            break;
        case RunWatch::Fired::none:
            done = true;
            result.stopCode = code;
            if (console.ended) {
                result.end = RunResult::End::console;
                result.result = console.exitCode;
            } else if (code == NKSTOP_BREAKPOINT) {
                result.end = RunResult::End::breakpoint;
            } else {
                result.end = RunResult::End::stopped;
            }
            break;
        }
    }

    if (cpu) {
        for (uint32_t address : limits.breakpoints) cpu->clearBreakpoint(cpu, address);
        result.pc = cpu->getPc(cpu);
    }
    return result;
}

// ---- what the program reports ----

const std::string& Machine::console() const { return consoleRecord().text; }

void Machine::setConsoleOutput(std::function<bool(char)> output) { consoleRecord().output = std::move(output); }

void Machine::keepPictures(bool keep) {
    for (test::HeadlessWindow* w : test::headlessWindows()) w->keepsPicture = keep;
}

bool Machine::frame(uint32_t window, Frame* out) const {
    const std::vector<test::HeadlessWindow*>& windows = test::headlessWindows();
    if (window >= windows.size()) return false;
    const test::HeadlessWindow& w = *windows[window];
    if (w.frame.empty()) return false;
    const bool wide = w.pixels32 != 0 || (w.frameFlags & NKPIC_32BIT) != 0;
    const size_t bytes = wide ? 4 : 2;
    // The visible rectangle, cut to the frame.
    const uint32_t x0 = std::min(w.view[0], w.frameWidth);
    const uint32_t y0 = std::min(w.view[1], w.frameHeight);
    out->width = std::min(w.view[2], w.frameWidth - x0);
    out->height = std::min(w.view[3], w.frameHeight - y0);
    out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
    uint8_t* rgb = out->rgb.data();
    for (uint32_t y = 0; y < out->height; ++y) {
        for (uint32_t x = 0; x < out->width; ++x, rgb += 3) {
            const size_t at = ((static_cast<size_t>(y0) + y) * w.rowPitch + x0 + x) * bytes;
            if (at + bytes > w.frame.size()) continue;
            uint32_t v = 0;
            for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(w.frame[at + i]) << (8 * i);
            if (wide) {
                rgb[0] = static_cast<uint8_t>(v >> 16);
                rgb[1] = static_cast<uint8_t>(v >> 8);
                rgb[2] = static_cast<uint8_t>(v);
            } else {
                // 1-5-5-5: each five bits spread over eight.
                const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
                rgb[1] = static_cast<uint8_t>(g << 3 | g >> 2);
                rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
            }
        }
    }
    return true;
}

}  // namespace nk::runner
