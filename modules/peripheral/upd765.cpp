// The "uPD765" kind: module-info record, the CPU's registers, the commands
// and the execution steps on the drive bus.
#include "upd765.h"

#include <cstddef>

#include "nkfloppy.h"
#include "periphcommon.h"

namespace periph {

namespace {

enum : uint8_t { PHASE_IDLE, PHASE_COMMAND, PHASE_EXEC, PHASE_RESULT, PHASE_HELD };

enum : uint8_t {
    CMD_READ_TRACK = 2,
    CMD_SPECIFY = 3,
    CMD_SENSE_DRIVE = 4,
    CMD_WRITE = 5,
    CMD_READ = 6,
    CMD_RECALIBRATE = 7,
    CMD_SENSE_INTERRUPT = 8,
    CMD_WRITE_DELETED = 9,
    CMD_READ_ID = 10,
    CMD_READ_DELETED = 12,
    CMD_FORMAT = 13,
    CMD_SEEK = 15,
    CMD_SCAN_EQUAL = 17,
    CMD_SCAN_LOW = 25,
    CMD_SCAN_HIGH = 29,
};

enum : uint8_t { STEP_NONE, STEP_SEARCH, STEP_DATA_MARK, STEP_READ, STEP_WRITE, STEP_FORMAT };

// A track as the IBM formats lay it out, in bytes of its own recording (an
// FM byte takes twice as long): the ID field (sync, address mark, C H R N,
// CRC), what passes from its end to the first data byte (gap 2, the data
// field's sync and mark), what follows the data (its CRC and gap 3, the
// length a FORMAT of 16 sectors of 256 bytes in MFM, or of 128 in FM,
// gives it), and the index area (gap 4a, sync, index mark, gap 1).
struct TrackLayout {
    uint32_t idField;
    uint32_t toData;
    uint32_t afterData;
    uint32_t index;
};
constexpr TrackLayout kMfmTrack = {12 + 4 + 4 + 2, 22 + 12 + 4, 2 + 50, 80 + 12 + 4 + 50};
constexpr TrackLayout kFmTrack = {6 + 1 + 4 + 2, 11 + 6 + 1, 2 + 25, 40 + 6 + 1 + 26};

const NKMOD_PORT kPorts[] = {
    {u"RESET", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 1, 0},
    {u"TC", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 3, 0},
    {u"WPRT", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 4, 0},
    {u"INT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 5, 0},
    {u"DB", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, 0, 0},
    {u"FDD", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 1, 0},
    {u"FDD1", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 2, 0},
    {u"FDD2", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 3, 0},
    {u"FDD3", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 4, 0},
};

uint8_t commandBytes(uint8_t code) {
    switch (code) {
    case CMD_READ_TRACK:
    case CMD_WRITE:
    case CMD_READ:
    case CMD_WRITE_DELETED:
    case CMD_READ_DELETED:
    case CMD_SCAN_EQUAL:
    case CMD_SCAN_LOW:
    case CMD_SCAN_HIGH:
        return 9;
    case CMD_SPECIFY:
    case CMD_SEEK:
        return 3;
    case CMD_SENSE_DRIVE:
    case CMD_RECALIBRATE:
    case CMD_READ_ID:
        return 2;
    case CMD_FORMAT:
        return 6;
    default:
        return 1;
    }
}

bool reading(uint8_t op) { return op == CMD_READ || op == CMD_READ_DELETED || op == CMD_READ_TRACK; }
bool writing(uint8_t op) { return op == CMD_WRITE || op == CMD_WRITE_DELETED; }

uint32_t slotBytes(uint8_t n) { return 128u << (n > 7 ? 7 : n); }

// ---------------------------------------------------------------------------
// Lines and the drive bus
// ---------------------------------------------------------------------------

uint8_t busyUnits(const Upd765* u) {
    uint8_t bits = 0;
    for (uint32_t k = 0; k < kFdcUnits; ++k) {
        if (u->seekEvent[k].clock || (u->pendingMask & (1u << k) && u->pending[k] != (ST0_READY_CHANGE | k))) {
            bits = static_cast<uint8_t>(bits | 1u << k);
        }
    }
    return bits;
}

void setMsr(Upd765* u, uint8_t bits) { u->msr = static_cast<uint8_t>(bits | busyUnits(u)); }

void setInt(Upd765* u, uint8_t level) {
    if (u->interrupt == level) return;
    u->interrupt = level;
    u->intOut->handler(u->intOut, level);
}

uint32_t ask(Upd765* u, uint32_t op, uint32_t argument = 0) {
    if (!(u->wired & (1u << u->unit))) return op == NKFLOPPY_STATUS ? 0 : NKFLOPPY_NONE;
    NKMOD_ADDRESSBUS* bus = u->drive[u->unit];
    return bus->read(bus, NKFLOPPY_REQUEST(op, argument));
}

uint32_t byteTime(const Upd765* u) { return u->mf ? u->byteTicks : 2 * u->byteTicks; }
const TrackLayout& layout(const Upd765* u) { return u->mf ? kMfmTrack : kFmTrack; }
// The ticks that pass while count bytes pass the head.
uint32_t bytesTime(const Upd765* u, uint32_t count) { return count * byteTime(u); }
// A whole sector, from the end of its ID field to the end of the next one.
uint32_t sectorTime(const Upd765* u, uint8_t n) {
    const TrackLayout& t = layout(u);
    return bytesTime(u, t.toData + slotBytes(n) + t.afterData + t.idField);
}

void later(Upd765* u, uint32_t ticks) {
    if (!u->clock) return;
    if (u->stepEvent.clock) u->clock->cancel(u->clock, &u->stepEvent);
    u->clock->schedule(u->clock, &u->stepEvent, ticks ? ticks : 1);
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

void toIdle(Upd765* u) {
    u->phase = PHASE_IDLE;
    u->step = STEP_NONE;
    setMsr(u, MSR_RQM);
    setInt(u, u->pendingMask ? 1 : 0);
}

void results(Upd765* u, const uint8_t* bytes, uint8_t count, bool interrupt) {
    for (uint8_t k = 0; k < count; ++k) u->result[k] = bytes[k];
    u->resultCount = count;
    u->resultIndex = 0;
    u->phase = PHASE_RESULT;
    u->step = STEP_NONE;
    setMsr(u, MSR_RQM | MSR_DIO | MSR_CB);
    setInt(u, interrupt || u->pendingMask ? 1 : 0);
}

// The end of a transfer, READ ID or FORMAT: seven bytes, with INT.
void finish(Upd765* u, uint8_t ic) {
    if (u->stepEvent.clock) u->clock->cancel(u->clock, &u->stepEvent);
    u->st0 = static_cast<uint8_t>(u->st0 | ic | u->head << 2 | u->unit);
    const uint8_t bytes[7] = {u->st0, u->st1, u->st2, u->c, u->h, u->r, u->n};
    results(u, bytes, 7, true);
}

void invalid(Upd765* u) {
    const uint8_t st0 = ST0_INVALID;
    results(u, &st0, 1, false);
}

// The ID register after the last sector transferred: the next sector, or
// the first of the next side or cylinder after EOT.
void nextId(Upd765* u) {
    if (u->r != u->eot) {
        ++u->r;
        return;
    }
    u->r = 1;
    if (u->mt) {
        if (u->head) ++u->c;
        u->h ^= 1;
    } else {
        ++u->c;
    }
}

// ---------------------------------------------------------------------------
// Execution
// ---------------------------------------------------------------------------

// The search for a sector's ID: the first one passes the head ticks later.
void startSearch(Upd765* u, uint32_t ticks) {
    u->turns = 0;
    u->sawId = 0;
    u->otherCylinder = 0;
    u->step = STEP_SEARCH;
    later(u, ticks);
}

// After a sector's data: its CRC, gap 3 and the next ID field pass first.
uint32_t toNextId(const Upd765* u) { return bytesTime(u, layout(u).afterData + layout(u).idField); }

void searchFailed(Upd765* u) {
    u->st1 |= u->sawId ? ST1_ND : ST1_MA;
    if (u->otherCylinder) u->st2 |= u->otherCylinder == 0xFF ? ST2_BC | ST2_WC : ST2_WC;
    finish(u, ST0_ABNORMAL);
}

// The sector ends: the next one, the other side, or the end.
void sectorDone(Upd765* u) {
    if (u->dataError) {
        u->st1 |= ST1_DE;
        u->st2 |= ST2_DD;
        if (u->op != CMD_READ_TRACK) {
            finish(u, ST0_ABNORMAL);
            return;
        }
    }
    if (u->controlMark) {
        // The sector of the other mark was read; the command stops at it.
        u->st2 |= ST2_CM;
        finish(u, 0);
        return;
    }
    if (u->op == CMD_READ_TRACK) {
        ++u->sectorsDone;
        ++u->r;
        if (u->terminal || u->sectorsDone >= u->eot) {
            finish(u, (u->st1 | u->st2) ? ST0_ABNORMAL : 0);
        } else {
            u->between = 1;
            u->step = STEP_SEARCH;
            later(u, toNextId(u));
        }
        return;
    }
    if (u->terminal) {
        nextId(u);
        finish(u, 0);
        return;
    }
    if (u->r == u->eot) {
        if (u->mt && u->head == 0) {
            // On to the other side of the cylinder.
            u->head = 1;
            u->h ^= 1;
            u->r = 1;
            ask(u, NKFLOPPY_SELECT, 1);
            u->between = 1;
            startSearch(u, toNextId(u));
            return;
        }
        nextId(u);
        u->st1 |= ST1_EN;
        finish(u, ST0_ABNORMAL);
        return;
    }
    ++u->r;
    u->between = 1;
    startSearch(u, toNextId(u));
}

// The data field begins: from here on the sector is being moved.
void beginTransfer(Upd765* u, uint8_t n) {
    u->between = 0;
    u->slot = slotBytes(n);
    u->length = n == 0 && u->dtl < 128 ? u->dtl : u->slot;
    u->transfer = 0;
    if (writing(u->op)) {
        ask(u, NKFLOPPY_WRITE_FIELD, u->op == CMD_WRITE_DELETED ? 1 : 0);
        u->step = STEP_WRITE;
    } else {
        u->step = STEP_READ;
    }
    later(u, byteTime(u));
}

// The ID matched: gap 2 and the data field's mark pass before its data.
void awaitData(Upd765* u, uint8_t n) {
    u->dataN = n;
    u->step = STEP_DATA_MARK;
    later(u, bytesTime(u, layout(u).toData));
}

// A skipped sector counts as passed: the ID register moves on.
void sectorDoneSkipping(Upd765* u);

// An ID passed the head: whether the command takes this sector.
void idPassed(Upd765* u, uint32_t id) {
    const uint8_t c = static_cast<uint8_t>(id), n = static_cast<uint8_t>(id >> 8);
    const uint8_t r = static_cast<uint8_t>(id >> 16), h = static_cast<uint8_t>(id >> 24);
    const uint32_t info = ask(u, NKFLOPPY_INFO);
    const uint32_t pass = sectorTime(u, n);
    // A sector recorded in the other density is noise to the controller.
    if (info == NKFLOPPY_NONE || ((info & NKFLOPPY_FM) != 0) == (u->mf != 0)) {
        later(u, pass);
        return;
    }
    u->sawId = 1;
    const uint8_t status = static_cast<uint8_t>(info);
    if (u->op == CMD_READ_ID) {
        u->c = c;
        u->h = h;
        u->r = r;
        u->n = n;
        if (status == 0xA0) u->st1 |= ST1_DE;
        finish(u, status == 0xA0 ? ST0_ABNORMAL : 0);
        return;
    }
    if (u->op == CMD_READ_TRACK) {
        // Every sector from the index on, whatever its ID.
        if (c != u->c || h != u->h || r != u->r || n != u->n) u->st1 |= ST1_ND;
        if (status == 0xA0) u->st1 |= ST1_DE;
        u->dataError = status == 0xB0;
        u->controlMark = 0;
        awaitData(u, u->n);
        return;
    }
    if (c != u->c || h != u->h || r != u->r || n != u->n) {
        if (c != u->c) u->otherCylinder = c == 0xFF ? 0xFF : 1;
        later(u, pass);
        return;
    }
    if (status == 0xA0) {
        u->st1 |= ST1_DE;
        finish(u, ST0_ABNORMAL);
        return;
    }
    if (reading(u->op)) {
        if (status == 0xF0) {
            u->st1 |= ST1_MA;
            u->st2 |= ST2_MD;
            finish(u, ST0_ABNORMAL);
            return;
        }
        const bool deleted = (info & NKFLOPPY_DELETED) != 0;
        if (deleted != (u->op == CMD_READ_DELETED)) {
            if (u->sk) {
                // Skipped: the search goes on with the next sector.
                u->st2 |= ST2_CM;
                if (u->r == u->eot && !(u->mt && u->head == 0)) {
                    nextId(u);
                    u->st1 |= ST1_EN;
                    finish(u, ST0_ABNORMAL);
                } else {
                    sectorDoneSkipping(u);
                }
                return;
            }
            u->controlMark = 1;
        }
        u->dataError = status == 0xB0;
    }
    awaitData(u, n);
}

uint32_t stepEventFired(NKMOD_EVENT* event) {
    Upd765* u = nkmod::blockOf<Upd765>(event, offsetof(Upd765, stepEvent));
    switch (u->step) {
    case STEP_SEARCH: {
        const uint32_t id = ask(u, NKFLOPPY_NEXT_ID);
        if (id == NKFLOPPY_NONE) {
            // The index hole.
            if (++u->turns >= 2) {
                if (u->op == CMD_READ_ID || !u->sawId) {
                    u->st1 |= ST1_MA;
                    finish(u, ST0_ABNORMAL);
                } else {
                    searchFailed(u);
                }
                return 0;
            }
            later(u, bytesTime(u, layout(u).index + layout(u).idField));
            return 0;
        }
        idPassed(u, id);
        return 0;
    }
    case STEP_DATA_MARK:
        beginTransfer(u, u->dataN);
        return 0;
    case STEP_READ: {
        if (u->terminal || u->transfer >= u->length) {
            sectorDone(u);
            return 0;
        }
        const uint32_t value = ask(u, NKFLOPPY_READ, 1);
        if (value == NKFLOPPY_NONE) {
            sectorDone(u);
            return 0;
        }
        u->data = static_cast<uint8_t>(value);
        ++u->transfer;
        setMsr(u, MSR_RQM | MSR_DIO | MSR_EXM | MSR_CB);
        setInt(u, 1);
        return 0;
    }
    case STEP_WRITE:
        if (u->terminal || u->transfer >= u->length) {
            // A sector cut short is written out with zeros.
            while (u->transfer++ < u->slot) ask(u, NKFLOPPY_WRITE, 0);
            sectorDone(u);
            return 0;
        }
        setMsr(u, MSR_RQM | MSR_EXM | MSR_CB);
        setInt(u, 1);
        return 0;
    case STEP_FORMAT:
        setMsr(u, MSR_RQM | MSR_EXM | MSR_CB);
        setInt(u, 1);
        return 0;
    default:
        return 0;
    }
}

void sectorDoneSkipping(Upd765* u) {
    if (u->r == u->eot) {
        u->head = 1;
        u->h ^= 1;
        u->r = 1;
        ask(u, NKFLOPPY_SELECT, 1);
    } else {
        ++u->r;
    }
    u->step = STEP_SEARCH;
    later(u, sectorTime(u, u->n));
}

// ---------------------------------------------------------------------------
// Seeks
// ---------------------------------------------------------------------------

void seekEnded(Upd765* u, uint32_t unit) {
    const uint8_t saved = u->unit;
    u->unit = static_cast<uint8_t>(unit);
    uint8_t st0 = static_cast<uint8_t>(ST0_SE | u->seekHead[unit] << 2 | unit);
    if (!(ask(u, NKFLOPPY_STATUS) & NKFLOPPY_READY)) {
        st0 |= ST0_ABNORMAL | ST0_NR;
    } else {
        ask(u, NKFLOPPY_SEEK, u->target[unit]);
        u->pcn[unit] = u->target[unit];
        if (u->target[unit] == 0 && !(ask(u, NKFLOPPY_STATUS) & NKFLOPPY_TRACK0)) st0 |= ST0_ABNORMAL | ST0_EC;
    }
    u->unit = saved;
    u->pending[unit] = st0;
    u->pendingMask = static_cast<uint8_t>(u->pendingMask | 1u << unit);
    setMsr(u, static_cast<uint8_t>(u->msr & 0xF0));
    setInt(u, 1);
}

template <uint32_t Unit>
uint32_t seekEventFired(NKMOD_EVENT* event) {
    Upd765* u = nkmod::blockOf<Upd765>(event - Unit, offsetof(Upd765, seekEvent));
    seekEnded(u, Unit);
    return 0;
}

void startSeek(Upd765* u, uint8_t unit, uint8_t head, uint8_t target) {
    u->target[unit] = target;
    u->seekHead[unit] = head;
    u->pendingMask = static_cast<uint8_t>(u->pendingMask & ~(1u << unit));
    const uint32_t steps = u->pcn[unit] > target ? u->pcn[unit] - target : target - u->pcn[unit];
    const uint64_t stepTicks = uint64_t{u->clock ? u->clock->frequency : 0} * (16 - u->stepRate) * 2 / 1000;
    uint64_t ticks = stepTicks * (steps ? steps : 1);
    if (ticks == 0) ticks = 1;
    if (ticks > 0x7FFFFFFF) ticks = 0x7FFFFFFF;
    NKMOD_EVENT* event = &u->seekEvent[unit];
    if (!u->clock) return;
    if (event->clock) u->clock->cancel(u->clock, event);
    u->clock->schedule(u->clock, event, static_cast<uint32_t>(ticks));
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void senseInterrupt(Upd765* u) {
    for (uint32_t k = 0; k < kFdcUnits; ++k) {
        if (u->pendingMask & (1u << k)) {
            const uint8_t bytes[2] = {u->pending[k], u->pcn[k]};
            u->pendingMask = static_cast<uint8_t>(u->pendingMask & ~(1u << k));
            results(u, bytes, 2, false);
            return;
        }
    }
    invalid(u);
}

void senseDrive(Upd765* u) {
    const uint32_t status = ask(u, NKFLOPPY_STATUS);
    uint8_t st3 = static_cast<uint8_t>(u->head << 2 | u->unit);
    if ((status & NKFLOPPY_PROTECTED) || u->wprt.level) st3 |= ST3_WP;
    if (status & NKFLOPPY_READY) st3 |= ST3_RY;
    if (status & NKFLOPPY_TRACK0) st3 |= ST3_T0;
    if (status & NKFLOPPY_TWO_SIDED) st3 |= ST3_TS;
    results(u, &st3, 1, false);
}

// A transfer, READ ID or FORMAT begins: the drive must be ready (and
// writable for writes), then the side is selected.
bool driveReady(Upd765* u, bool write) {
    const uint32_t status = ask(u, NKFLOPPY_STATUS);
    if (!(status & NKFLOPPY_READY)) {
        u->st0 = ST0_NR;
        finish(u, ST0_ABNORMAL);
        return false;
    }
    if (write && ((status & NKFLOPPY_PROTECTED) || u->wprt.level)) {
        u->st1 = ST1_NW;
        finish(u, ST0_ABNORMAL);
        return false;
    }
    ask(u, NKFLOPPY_SELECT, u->head);
    return true;
}

void execute(Upd765* u) {
    const uint8_t* p = u->command;
    const uint8_t code = p[0] & 0x1F;
    if (code != CMD_SENSE_INTERRUPT) {
        // Ready changes a program does not ask for are forgotten by the
        // next command.
        for (uint32_t k = 0; k < kFdcUnits; ++k) {
            if ((u->pendingMask & (1u << k)) && u->pending[k] == (ST0_READY_CHANGE | k)) {
                u->pendingMask = static_cast<uint8_t>(u->pendingMask & ~(1u << k));
            }
        }
    }
    u->op = code;
    u->st0 = u->st1 = u->st2 = 0;
    u->terminal = 0;
    u->between = 0;
    u->controlMark = 0;
    u->dataError = 0;
    u->sectorsDone = 0;
    u->mt = p[0] >> 7;
    u->mf = (p[0] >> 6) & 1;
    u->sk = (p[0] >> 5) & 1;
    if (u->expected > 1) {
        u->unit = p[1] & 3;
        u->head = (p[1] >> 2) & 1;
    }
    switch (code) {
    case CMD_SENSE_INTERRUPT:
        senseInterrupt(u);
        return;
    case CMD_SENSE_DRIVE:
        senseDrive(u);
        return;
    case CMD_SPECIFY:
        u->stepRate = p[1] >> 4;
        u->nonDma = p[2] & 1;
        toIdle(u);
        return;
    case CMD_SEEK:
    case CMD_RECALIBRATE:
        startSeek(u, u->unit, u->head, code == CMD_SEEK ? p[2] : 0);
        toIdle(u);
        return;
    case CMD_READ:
    case CMD_READ_DELETED:
    case CMD_WRITE:
    case CMD_WRITE_DELETED:
    case CMD_READ_TRACK:
        u->c = p[2];
        u->h = p[3];
        u->r = p[4];
        u->n = p[5];
        u->eot = p[6];
        u->dtl = p[8];
        u->phase = PHASE_EXEC;
        setMsr(u, MSR_CB | MSR_EXM);
        if (code == CMD_READ_TRACK) u->mt = u->sk = 0;
        if (driveReady(u, writing(code))) startSearch(u, bytesTime(u, layout(u).idField));
        return;
    case CMD_READ_ID:
        u->phase = PHASE_EXEC;
        setMsr(u, MSR_CB | MSR_EXM);
        if (driveReady(u, false)) startSearch(u, bytesTime(u, layout(u).idField));
        return;
    case CMD_FORMAT:
        u->n = p[2];
        u->eot = p[3]; // sectors per track
        u->dtl = p[5]; // the filler
        u->c = u->h = u->r = 0;
        u->formatBytes = 0;
        u->phase = PHASE_EXEC;
        setMsr(u, MSR_CB | MSR_EXM);
        if (!driveReady(u, true)) return;
        if (u->eot == 0) {
            finish(u, 0);
            return;
        }
        u->step = STEP_FORMAT;
        later(u, byteTime(u));
        return;
    case CMD_SCAN_EQUAL:
    case CMD_SCAN_LOW:
    case CMD_SCAN_HIGH:
        if (!(u->logged & (1u << code))) {
            host->logPrintf(u"\002uPD765 : SCAN command %u is not supported", uint32_t{code});
            u->logged |= 1u << code;
        }
        invalid(u);
        return;
    default:
        invalid(u);
        return;
    }
}

// A data byte from the CPU in the execution phase.
void takeByte(Upd765* u, uint8_t value) {
    setInt(u, u->pendingMask ? 1 : 0);
    setMsr(u, MSR_CB | MSR_EXM);
    if (u->step == STEP_WRITE) {
        ask(u, NKFLOPPY_WRITE, value);
        ++u->transfer;
        later(u, byteTime(u));
        return;
    }
    // FORMAT: four ID bytes a sector.
    u->formatId[u->formatBytes++] = value;
    if (u->formatBytes < 4) {
        later(u, byteTime(u));
        return;
    }
    u->formatBytes = 0;
    u->c = u->formatId[0];
    u->h = u->formatId[1];
    u->r = u->formatId[2];
    u->n = u->formatId[3];
    if (u->wired & (1u << u->unit)) {
        NKMOD_ADDRESSBUS* bus = u->drive[u->unit];
        bus->write32(bus, 0, NKFLOPPY_ID(u->c, u->h, u->r, u->n));
    }
    ask(u, NKFLOPPY_FORMAT, u->dtl);
    if (++u->sectorsDone >= u->eot) {
        finish(u, 0);
        return;
    }
    later(u, sectorTime(u, u->n));
}

uint32_t dbRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Upd765* u = nkmod::blockOf<Upd765>(bus, offsetof(Upd765, db));
    if (!(address & 1)) return u->msr;
    // The debugger sees the next result byte, or the data byte, left where
    // they are.
    if (nkmod::debugReading(host)) return u->phase == PHASE_RESULT ? u->result[u->resultIndex] : u->data;
    if (u->phase == PHASE_RESULT) {
        const uint8_t value = u->result[u->resultIndex++];
        if (u->resultIndex >= u->resultCount) {
            toIdle(u);
        } else if (u->resultIndex == 1) {
            setInt(u, u->pendingMask ? 1 : 0);
        }
        return value;
    }
    if (u->phase == PHASE_EXEC && u->step == STEP_READ && (u->msr & MSR_RQM)) {
        setInt(u, u->pendingMask ? 1 : 0);
        setMsr(u, MSR_CB | MSR_EXM | MSR_DIO);
        later(u, byteTime(u));
    }
    return u->data;
}

void dbWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Upd765* u = nkmod::blockOf<Upd765>(bus, offsetof(Upd765, db));
    if (!(address & 1) || !(u->msr & MSR_RQM) || (u->msr & MSR_DIO)) return;
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (u->phase) {
    case PHASE_IDLE:
        u->command[0] = byte;
        u->count = 1;
        u->expected = commandBytes(byte & 0x1F);
        if (u->expected == 1) {
            execute(u);
        } else {
            u->phase = PHASE_COMMAND;
            setMsr(u, MSR_RQM | MSR_CB);
        }
        return;
    case PHASE_COMMAND:
        u->command[u->count++] = byte;
        if (u->count >= u->expected) execute(u);
        return;
    case PHASE_EXEC:
        u->data = byte;
        takeByte(u, byte);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Reset, pins, control
// ---------------------------------------------------------------------------

void cancelAll(Upd765* u) {
    if (!u->clock) return;
    if (u->stepEvent.clock) u->clock->cancel(u->clock, &u->stepEvent);
    for (NKMOD_EVENT& e : u->seekEvent) {
        if (e.clock) u->clock->cancel(u->clock, &e);
    }
}

// The chip comes out of reset: idle, with a ready change to report for
// each unit, as its polling finds them.
void resetDone(Upd765* u) {
    cancelAll(u);
    u->step = STEP_NONE;
    u->phase = PHASE_IDLE;
    for (uint32_t k = 0; k < kFdcUnits; ++k) u->pending[k] = static_cast<uint8_t>(ST0_READY_CHANGE | k);
    u->pendingMask = 0x0F;
    setMsr(u, MSR_RQM);
    setInt(u, 1);
}

void hold(Upd765* u) {
    cancelAll(u);
    u->step = STEP_NONE;
    u->phase = PHASE_HELD;
    u->pendingMask = 0;
    u->msr = 0;
    setInt(u, 0);
}

void onReset(NKMOD_PIN* pin, int32_t level) {
    Upd765* u = reinterpret_cast<Upd765*>(pin->user);
    if (level) {
        hold(u);
    } else {
        resetDone(u);
    }
}

void onTc(NKMOD_PIN* pin, int32_t level) {
    Upd765* u = reinterpret_cast<Upd765*>(pin->user);
    if (!level || u->phase != PHASE_EXEC) return;
    if (u->between && (u->step == STEP_SEARCH || u->step == STEP_DATA_MARK)) {
        // Between two sectors: the command ends before the next one is
        // touched, and the ID register already names it.
        finish(u, u->op == CMD_READ_TRACK && (u->st1 | u->st2) ? ST0_ABNORMAL : 0);
        return;
    }
    if (u->step != STEP_READ && u->step != STEP_WRITE) return;
    u->terminal = 1;
    if (u->msr & MSR_RQM) {
        // The byte asked for is not wanted any more.
        setInt(u, u->pendingMask ? 1 : 0);
        setMsr(u, MSR_CB | MSR_EXM);
        later(u, 1);
    }
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    Upd765* u = upd765Of(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_RESET:
        if (u->reset.level) {
            hold(u);
        } else {
            resetDone(u);
        }
        return NKRESULT_OK;
    case NKCTRL_DESTROY:
        cancelAll(u);
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        cancelAll(u);
        u->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        u->byteTicks = u->clock->frequency / 31250;
        if (u->byteTicks == 0) u->byteTicks = 1;
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub == 1) return handOut(inout, &u->reset.input);
        if (sub == 3) return handOut(inout, &u->tc.input);
        if (sub == 4) return handOut(inout, &u->wprt.input);
        break;
    case NKCTRL_SETPIN:
        if (sub != 5 || !inout) break;
        u->intOut = static_cast<NKMOD_PININPUT*>(inout);
        u->intOut->handler(u->intOut, u->interrupt);
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return handOut(inout, &u->db);
    case NKCTRL_SETADDRESSBUS:
        if (sub < 1 || sub > kFdcUnits || !inout) break;
        u->drive[sub - 1] = static_cast<NKMOD_ADDRESSBUS*>(inout);
        u->wired = static_cast<uint8_t>(u->wired | 1u << (sub - 1));
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    Upd765* u = upd765Of(instance);
    cancelAll(u);
    host->memFree(u);
}

}  // namespace

Upd765* upd765Of(NKMOD_INSTANCE* instance) { return blockOf<Upd765>(instance, offsetof(Upd765, instance)); }

NKMOD_INSTANCE* upd765Create(NKMOD_MACHINE* owner, uint32_t) {
    Upd765* u = allocateBlock<Upd765>();
    if (!u) return nullptr;
    u->owner = owner;
    u->instance.release = release;
    u->instance.control = control;
    u->stepEvent.callback = stepEventFired;
    u->seekEvent[0].callback = seekEventFired<0>;
    u->seekEvent[1].callback = seekEventFired<1>;
    u->seekEvent[2].callback = seekEventFired<2>;
    u->seekEvent[3].callback = seekEventFired<3>;
    host->pinInit(&u->reset, NKPIN_CHANGE, onReset, 0);
    host->pinInit(&u->tc, NKPIN_CHANGE, onTc, 0);
    host->pinInit(&u->wprt, NKPIN_CHANGE, nullptr, 0);
    u->reset.user = reinterpret_cast<uintptr_t>(u);
    u->tc.user = reinterpret_cast<uintptr_t>(u);
    u->intOut = host->nullPin();
    for (NKMOD_ADDRESSBUS*& bus : u->drive) bus = host->nullAddressBus();
    u->db.read = dbRead;
    u->db.write8 = dbWrite;
    u->db.write16 = host->busWrite16Default;
    u->db.write32 = host->busWrite32Default;
    u->byteTicks = 1;
    u->msr = MSR_RQM;
    return &u->instance;
}

void upd765Init(NKMOD_INFO* record) {
    initKindRecord(record, u"uPD765", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = upd765Create;
}

}  // namespace periph
