// The "uPD775xC" kind.
#include "upd775x.h"

#include <cstddef>
#include <cstring>

#include "wavecommon.h"

namespace wave {

namespace {

// An archive's samples together may not exceed this: far beyond any set of
// speech samples, and small enough for one block.
constexpr uint64_t kMaxSetBytes = 256ull << 20;
constexpr uint32_t kSpareBytes = 2048;
// The message "%s: not a usable sample; it is left out." (the member's name).
constexpr uint32_t kMsgSampleRefused = 0x3010;
// The message "Cannot load %s." (the archive's path).
constexpr uint32_t kMsgLoadFailed = 0x3804;

uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24); }
bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
uint64_t roundUp8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

const NKMOD_LANGTABLE* strings(const Upd775x* u) { return u->owner ? u->owner->langTable : nullptr; }

// The header block alone: a set with no samples.
constexpr uint64_t kTableBytes = offsetof(SampleSet, data);

void stop(Upd775x* u) {
    u->mode = 0;
    u->playing = nullptr;
}

// Reads the archive at path into a new set; null when no block could be had
// (an archive that cannot be read still gives an empty set).
SampleSet* readSet(Upd775x* u, const char16_t* path) {
    NKMOD_ZIP* zip = path[0] ? host->zipOpen(path) : nullptr;
    if (path[0] && !zip) host->logMessage(strings(u), kMsgLoadFailed, path);

    // First pass: the room the samples need, one member per number.
    uint64_t total = 0;
    bool taken[100] = {};
    NKMOD_ZIPENTRY entry;
    if (zip) {
        for (int32_t rc = host->zipFirst(zip, u"wav", &entry); rc == 0; rc = host->zipNext(zip, &entry)) {
            const int32_t n = sampleNumber(entry.name);
            if (n < 0 || entry.size <= 47 || taken[n]) continue;
            taken[n] = true;
            total += roundUp8(entry.size);
        }
    }
    if (total > kMaxSetBytes) {
        host->logMessage(strings(u), kMsgLoadFailed, path);
        total = 0;
        host->zipClose(zip);
        zip = nullptr;
    }
    const uint64_t bytes = kTableBytes + total + kSpareBytes;
    auto* set = static_cast<SampleSet*>(host->memAllocZero(static_cast<uint32_t>(bytes)));
    if (!set) {
        if (zip) host->zipClose(zip);
        return nullptr;
    }
    if (!zip) return set;

    // Second pass: each member read whole into the room left and parsed.
    // The archive may not list the same members twice (it may have changed
    // on disk), so every copy is bounded by what is left of the block.
    std::memset(taken, 0, sizeof taken);
    uint64_t used = 0;
    for (int32_t rc = host->zipFirst(zip, u"wav", &entry); rc == 0; rc = host->zipNext(zip, &entry)) {
        const int32_t n = sampleNumber(entry.name);
        if (n < 0 || entry.size <= 47 || taken[n]) continue;
        taken[n] = true;
        if (roundUp8(entry.size) > total - used) continue;
        uint8_t* at = set->data + used;
        SampleEntry parsed{};
        if (host->zipReadEntry(zip, at, entry.size) == 0 && parseWav(at, entry.size, &parsed) == WavCheck::kOk) {
            set->entries[n] = parsed;
            used += roundUp8(entry.size);
        } else {
            // The slot stays empty and its room goes to the next member.
            host->logMessage(strings(u), kMsgSampleRefused, entry.name);
        }
    }
    host->zipClose(zip);
    return set;
}

// Runs on the machine thread: the set read last replaces the one playing.
void swapIn(NKMOD_CLOCKGEN*, void* data, NKMOD_DEFERREDCALL*) {
    Upd775x* u = static_cast<Upd775x*>(data);
    u->swapAsked.store(0, std::memory_order_release);
    SampleSet* fresh = u->incoming.exchange(nullptr, std::memory_order_acq_rel);
    if (!fresh) return;
    stop(u);
    host->memFree(u->set);
    u->set = fresh;
}

int32_t filenameGet(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out) {
    if (!out) return NKRESULT_BADARG;
    Upd775x* u = blockOf<Upd775x>(property, offsetof(Upd775x, filename));
    out->type = NKPROP_TEXT;
    out->text = u->path;
    return NKRESULT_OK;
}

int32_t filenameSet(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* in) {
    Upd775x* u = blockOf<Upd775x>(property, offsetof(Upd775x, filename));
    const char16_t* text = in && in->text ? in->text : u"";
    uint32_t n = 0;
    for (; n + 1 < kSamplePathUnits && text[n]; ++n) u->path[n] = text[n];
    u->path[n] = 0;
    SampleSet* set = readSet(u, u->path);
    if (!set) return u->path[0] ? NKRESULT_BADARG : NKRESULT_OK;
    // A set read before and never taken is replaced by this one.
    host->memFree(u->incoming.exchange(set, std::memory_order_acq_rel));
    if (!u->clock) {
        // No clock yet, so no machine runs: the swap can happen here.
        swapIn(nullptr, u, nullptr);
    } else if (u->swapAsked.exchange(1, std::memory_order_acq_rel) == 0) {
        u->clock->callInEmulationThread(u->clock, swapIn, u);
    }
    return NKRESULT_OK;
}

void startWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Upd775x* u = blockOf<Upd775x>(bus, offsetof(Upd775x, bus));
    if ((value & 0xFF) != 0 || !u->set) {
        stop(u);
        return;
    }
    u->lastSample = static_cast<uint8_t>(address);
    const SampleEntry* e = &u->set->entries[u->lastSample];
    if (!e->data) {
        stop(u);
        return;
    }
    u->playing = e;
    u->mode = static_cast<uint8_t>(e->channels + (e->bits == 16 ? 2 : 0));
    u->frames.set(e->rate, u->rate);
    u->position = 0;
}

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    Upd775x* u = blockOf<Upd775x>(source, offsetof(Upd775x, wave));
    if (u->mode == 0) {
        leftRight[0] = leftRight[1] = 0;
        return;
    }
    const SampleEntry* e = u->playing;
    const uint64_t advance = u->frames.next();
    const uint8_t* frame = e->data + size_t{u->position} * e->blockAlign;
    switch (u->mode) {
    case 1:
        u->left = u->right = static_cast<int16_t>((frame[0] - 128) * 256);
        break;
    case 2:
        u->left = static_cast<int16_t>((frame[0] - 128) * 256);
        u->right = static_cast<int16_t>((frame[1] - 128) * 256);
        break;
    case 3:
        u->left = u->right = static_cast<int16_t>(le16(frame));
        break;
    default:
        u->left = static_cast<int16_t>(le16(frame));
        u->right = static_cast<int16_t>(le16(frame + 2));
        break;
    }
    const uint64_t next = u->position + advance;
    if (next >= e->frames) {
        stop(u);
    } else {
        u->position = static_cast<uint32_t>(next);
    }
    leftRight[0] = u->left;
    leftRight[1] = u->right;
}

void ignoreStart(NKMOD_PININPUT*, int32_t) {}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Upd775x* u = upd775xOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_RESET:
        stop(u);
        u->lastSample = 0;
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        if (!acceptRate(arg, u"uPD775xC")) return NKRESULT_BADARG;
        u->rate = static_cast<uint32_t>(arg);
        // The sample playing starts again from its first frame.
        if (u->playing) u->frames.set(u->playing->rate, u->rate);
        u->position = 0;
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        u->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPROPERTY:
        if (sub != 0) break;
        return handOut(inout, &u->filename);
    case NKCTRL_GETPIN:
        if (sub != 0) break;
        return handOut(inout, &u->start);
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return handOut(inout, &u->bus);
    case NKCTRL_GETWAVESRC:
        return handOut(inout, &u->wave);
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    Upd775x* u = upd775xOf(instance);
    host->memFree(u->incoming.exchange(nullptr));
    host->memFree(u->set);
    releaseAfterWord(instance);
}

const NKMOD_PORT kPorts[] = {
    {u"filename", NKPORT_PROPERTY, 0x10000, 0, 0},
    {u"ST", NKPORT_PIN, 0x500, 0, 0},
    {u"I", NKPORT_ADDRESSBUS, 0xFD00, 0, 0},
    {u"wavesrc", NKPORT_WAVESRC, 0x100, 0, 0},
};

}  // namespace

WavCheck parseWav(const uint8_t* bytes, uint32_t size, SampleEntry* entry) {
    *entry = SampleEntry{};
    if (size < 12 || !tagIs(bytes, "RIFF")) return WavCheck::kNotRiff;
    const uint64_t riffSize = le32(bytes + 4);
    // The RIFF size counts the form type "WAVE" at least: a smaller one would
    // end the file before the first chunk and send the walk past its end.
    if (riffSize < 4 || riffSize > uint64_t{size} - 8) return WavCheck::kBadSize;
    if (!tagIs(bytes + 8, "WAVE")) return WavCheck::kNotRiff;
    const uint64_t end = 8 + riffSize;
    uint64_t at = 12;
    bool haveFormat = false;
    bool haveData = false;
    const uint8_t* data = nullptr;
    uint64_t dataBytes = 0;
    SampleEntry e{};
    while (at + 8 <= end) {
        const uint8_t* chunk = bytes + at;
        const uint64_t chunkBytes = le32(chunk + 4);
        const uint64_t body = at + 8;
        // A chunk may not claim more than the file holds after its header.
        if (chunkBytes > end - body) return WavCheck::kChunkTooLong;
        if (tagIs(chunk, "fmt ") && !haveFormat) {
            const uint8_t* f = bytes + body;
            if (chunkBytes < 16 || le16(f) != 1) return WavCheck::kBadFormat;
            e.channels = static_cast<uint16_t>(le16(f + 2));
            e.rate = le32(f + 4);
            const uint64_t byteRate = le32(f + 8);
            e.blockAlign = static_cast<uint16_t>(le16(f + 12));
            e.bits = static_cast<uint16_t>(le16(f + 14));
            if (e.channels < 1 || e.channels > 2 || (e.bits != 8 && e.bits != 16)) return WavCheck::kBadFormat;
            if (e.rate == 0 || e.rate > kMaxRate) return WavCheck::kBadFormat;
            if (e.blockAlign != e.bits * e.channels / 8) return WavCheck::kBadFormat;
            if (byteRate != uint64_t{e.rate} * e.blockAlign) return WavCheck::kBadFormat;
            e.format = f;
            haveFormat = true;
        } else if (tagIs(chunk, "data") && haveFormat && !haveData) {
            data = bytes + body;
            dataBytes = chunkBytes;
            haveData = true;
        } else if (tagIs(chunk, "data") && !haveFormat) {
            return WavCheck::kBadFormat;
        } else if (tagIs(chunk, "LIST") && haveFormat && haveData) {
            break;
        }
        at = body + chunkBytes + (chunkBytes & 1);
        if (at > end) break;
    }
    if (!haveFormat || !haveData) return WavCheck::kNoData;
    const uint64_t frames = dataBytes / e.blockAlign;
    if (frames == 0) return WavCheck::kNoFrames;
    e.data = data;
    e.frames = static_cast<uint32_t>(frames);
    *entry = e;
    return WavCheck::kOk;
}

int32_t sampleNumber(const char16_t* name) {
    size_t length = 0;
    while (name[length]) ++length;
    if (length <= 5) return -1;
    const char16_t* dot = name + length - 4;
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    if (dot[0] != u'.' || lower(dot[1]) != u'w' || lower(dot[2]) != u'a' || lower(dot[3]) != u'v') return -1;
    const char16_t tens = dot[-2];
    const char16_t ones = dot[-1];
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9') return -1;
    return (tens - u'0') * 10 + (ones - u'0');
}

Upd775x* upd775xOf(NKMOD_INSTANCE* instance) { return blockOf<Upd775x>(instance, offsetof(Upd775x, instance)); }

NKMOD_INSTANCE* upd775xCreate(NKMOD_MACHINE* owner, uint32_t) {
    Upd775x* u = allocateBlock<Upd775x>();
    if (!u) return nullptr;
    u->owner = owner;
    u->instance.release = release;
    u->instance.control = control;
    u->filename.get = filenameGet;
    u->filename.set = filenameSet;
    u->start.handler = ignoreStart;
    u->bus.read = host->busReadDefault;
    u->bus.write8 = startWrite;
    u->bus.write16 = startWrite;
    u->bus.write32 = startWrite;
    u->wave.getSample = getSample;
    u->rate = kDefaultRate;
    u->frames.set(kDefaultRate, kDefaultRate);
    return &u->instance;
}

void upd775xInit(NKMOD_INFO* record) {
    initKindRecord(record, u"uPD775xC", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = upd775xCreate;
}

}  // namespace wave
