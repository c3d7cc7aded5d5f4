// The "FDD" kind: module-info record, the drive bus, the menu commands, the
// motor, index and lamp.
#include "fdd.h"

#include <stddef.h>
#include <string.h>

#include "mediacommon.h"
#include "nkfloppy.h"
#include "nkmodutil.h"

namespace media {

namespace {

constexpr uint32_t kSpinUpTicks = 1000;
constexpr uint8_t kLastCylinder = kDiskMaxCylinders + 1; // the head's stop
constexpr uint32_t kNewDisks = 2;

const NKMOD_PORT kPorts[] = {
    {u"bin", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"/MOTOR", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 0, 0},
    {u"INDEX", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 1, 0},
    {u"WPRT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 2, 0},
    {u"DSKCHG", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 3, 0},
    {u"ACCESS", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 4, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
};

const NKMOD_LANGTABLE* strings(const Fdd* f) { return f->owner ? f->owner->langTable : nullptr; }

void drive(NKMOD_PININPUT* out, int32_t level) { out->handler(out, level); }

uint32_t ticks(const Fdd* f, uint32_t divisor) {
    const uint32_t t = f->clock ? f->clock->frequency / divisor : 0;
    return t ? t : 1;
}

void cancel(NKMOD_EVENT* event) {
    if (event->clock) event->clock->cancel(event->clock, event);
}

void schedule(Fdd* f, NKMOD_EVENT* event, uint32_t delay) {
    if (!f->clock) return;
    cancel(event);
    f->clock->schedule(f->clock, event, delay ? delay : 1);
}

// ---------------------------------------------------------------------------
// The disk under the head
// ---------------------------------------------------------------------------

DiskImage* image(Fdd* f) {
    if (!f->set || !(f->flags & FDD_READY) || f->selected >= f->set->count) return nullptr;
    return &f->set->images[f->selected];
}

bool turning(const Fdd* f) { return (f->flags & FDD_SPINNING) != 0; }

bool protectedDisk(Fdd* f) {
    DiskImage* d = image(f);
    return !d || d->writeProtected || (f->flags & (FDD_ARCHIVED | FDD_READ_ONLY));
}

// The track under the head, looked up each time: nothing is kept that an
// eject, a change of disk or a seek could leave pointing at the wrong place.
DiskTrack* track(Fdd* f) {
    DiskImage* d = image(f);
    if (!d || !turning(f) || f->side >= d->sides || f->cylinder >= d->cylinders) return nullptr;
    return d->tracks[f->side][f->cylinder];
}

DiskSector* sector(Fdd* f) {
    DiskTrack* t = track(f);
    if (!t || f->sector >= t->count) return nullptr;
    return &t->sectors[f->sector];
}

void lamp(Fdd* f) {
    if (!(f->flags & FDD_LAMP)) {
        f->flags |= FDD_LAMP;
        drive(f->lampOut, 1);
    }
    schedule(f, &f->lampEvent, ticks(f, 10));
}

void headMoved(Fdd* f) {
    f->nextSector = 0;
    f->sector = kNoSector;
    f->byteIndex = 0;
    f->formatted = 0;
}

// A status of 0x10 marks deleted data in some files: a good sector.
uint8_t fieldStatus(const DiskSector* s) { return s->status == 0x10 ? 0 : s->status; }

uint32_t nextId(Fdd* f) {
    DiskTrack* t = track(f);
    if (!t) return NKFLOPPY_NONE;
    while (f->nextSector < t->count) {
        const uint32_t k = f->nextSector++;
        const DiskSector& s = t->sectors[k];
        if (s.status == 0xE0) continue; // no address mark: never seen
        f->sector = k;
        f->byteIndex = 0;
        return NKFLOPPY_ID(s.c, s.h, s.r, s.n);
    }
    // The index hole: the next request starts the round again.
    f->nextSector = 0;
    f->sector = kNoSector;
    return NKFLOPPY_NONE;
}

uint32_t readByte(Fdd* f, uint32_t anyway) {
    DiskSector* s = sector(f);
    if (!s || f->byteIndex >= s->size) return NKFLOPPY_NONE;
    if (fieldStatus(s) && !anyway) return 0x80000000u | s->status;
    lamp(f);
    return trackData(track(f))[s->offset + f->byteIndex++];
}

uint32_t writeByte(Fdd* f, uint8_t value) {
    DiskSector* s = sector(f);
    if (!s || protectedDisk(f) || f->byteIndex >= s->size) return NKFLOPPY_NONE;
    trackData(track(f))[s->offset + f->byteIndex++] = value;
    image(f)->modified = 1;
    lamp(f);
    return 0;
}

uint32_t writeField(Fdd* f, uint32_t deleted) {
    DiskSector* s = sector(f);
    if (!s || protectedDisk(f)) return NKFLOPPY_NONE;
    s->deleted = deleted ? 0x10 : 0;
    // A new data field has its mark and a good CRC; a bad ID stays bad.
    if (s->status != 0xA0) s->status = 0;
    f->byteIndex = 0;
    image(f)->modified = 1;
    lamp(f);
    return 0;
}

uint32_t formatSector(Fdd* f, uint8_t fill) {
    DiskImage* d = image(f);
    if (!d || !turning(f) || protectedDisk(f)) return NKFLOPPY_NONE;
    const uint64_t size = uint64_t{128} << (f->formatId[3] & 31);
    // The first sector formatted after the side was chosen starts the track
    // over, with room for the largest track the image holds.
    DiskTrack* t = f->formatted == 0 ? diskTrackRenew(d, f->side, f->cylinder) : track(f);
    if (!t) return NKFLOPPY_NONE;
    if (t->count >= d->maxSectors || t->used + size > t->capacity) return NKFLOPPY_NONE;
    DiskSector& s = t->sectors[t->count++];
    s = DiskSector{};
    s.c = f->formatId[0];
    s.h = f->formatId[1];
    s.r = f->formatId[2];
    s.n = f->formatId[3];
    s.size = static_cast<uint32_t>(size);
    s.offset = t->used;
    memset(trackData(t) + s.offset, fill, s.size);
    t->used += s.size;
    ++f->formatted;
    d->modified = 1;
    lamp(f);
    return 0;
}

uint32_t info(Fdd* f) {
    DiskSector* s = sector(f);
    if (!s) return NKFLOPPY_NONE;
    uint32_t answer = fieldStatus(s);
    if (s->deleted || s->status == 0x10) answer |= NKFLOPPY_DELETED;
    if (s->density & 0x40) answer |= NKFLOPPY_FM;
    return answer;
}

uint32_t status(Fdd* f) {
    uint32_t answer = f->cylinder == 0 ? NKFLOPPY_TRACK0 : 0;
    DiskImage* d = image(f);
    if (d && turning(f)) answer |= NKFLOPPY_READY;
    if (d && d->sides > 1) answer |= NKFLOPPY_TWO_SIDED;
    if (f->set && protectedDisk(f)) answer |= NKFLOPPY_PROTECTED;
    return answer;
}

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Fdd* f = nkmod::blockOf<Fdd>(bus, offsetof(Fdd, bus));
    const uint32_t argument = (address >> 16) & 0xFF;
    switch (address & 0xFF) {
    case NKFLOPPY_SEEK:
        f->cylinder = static_cast<uint8_t>(argument > kLastCylinder ? kLastCylinder : argument);
        headMoved(f);
        return 0;
    case NKFLOPPY_SELECT:
        f->side = static_cast<uint8_t>(argument & 1);
        headMoved(f);
        return 0;
    case NKFLOPPY_NEXT_ID:
        return nextId(f);
    case NKFLOPPY_READ:
        return readByte(f, argument & 1);
    case NKFLOPPY_WRITE:
        return writeByte(f, static_cast<uint8_t>(argument));
    case NKFLOPPY_FORMAT:
        return formatSector(f, static_cast<uint8_t>(argument));
    case NKFLOPPY_INFO:
        return info(f);
    case NKFLOPPY_STATUS:
        return status(f);
    case NKFLOPPY_WRITE_FIELD:
        return writeField(f, argument & 1);
    default:
        return NKFLOPPY_NONE;
    }
}

void busIgnore(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

void busWrite32(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    if (address != 0) return;
    Fdd* f = nkmod::blockOf<Fdd>(bus, offsetof(Fdd, bus));
    f->formatId[0] = static_cast<uint8_t>(value);       // C
    f->formatId[3] = static_cast<uint8_t>(value >> 8);  // N
    f->formatId[2] = static_cast<uint8_t>(value >> 16); // R
    f->formatId[1] = static_cast<uint8_t>(value >> 24); // H
}

// ---------------------------------------------------------------------------
// Motor, index, readiness, lamp
// ---------------------------------------------------------------------------

void updateProtect(Fdd* f) { drive(f->protectOut, f->set && protectedDisk(f) && image(f) ? 1 : 0); }

uint32_t indexStep(NKMOD_EVENT* event) {
    Fdd* f = nkmod::blockOf<Fdd>(event, offsetof(Fdd, indexEvent));
    const uint32_t revolution = ticks(f, 5);
    const uint32_t pulse = ticks(f, 250) < revolution ? ticks(f, 250) : 1;
    f->flags |= FDD_SPINNING;
    if (f->flags & FDD_INDEX) {
        f->flags &= ~FDD_INDEX;
        if (image(f)) drive(f->indexOut, 0);
        return revolution - pulse ? revolution - pulse : 1;
    }
    f->flags |= FDD_INDEX;
    if (image(f)) drive(f->indexOut, 1);
    return pulse;
}

bool motorWanted(const Fdd* f) { return (f->flags & FDD_MOTOR_ON) || ((f->flags & FDD_ALWAYS_ON) && f->set); }

void motorChanged(Fdd* f) {
    if (motorWanted(f)) {
        if (!(f->flags & FDD_SPINNING) && !f->indexEvent.clock) schedule(f, &f->indexEvent, kSpinUpTicks);
    } else {
        cancel(&f->indexEvent);
        f->flags &= ~(FDD_SPINNING | FDD_INDEX);
        drive(f->indexOut, 0);
    }
}

void onMotor(NKMOD_PIN* pin, int32_t level) {
    Fdd* f = reinterpret_cast<Fdd*>(pin->user);
    f->flags = level ? (f->flags & ~FDD_MOTOR_ON) : (f->flags | FDD_MOTOR_ON);
    motorChanged(f);
}

uint32_t readyStep(NKMOD_EVENT* event) {
    Fdd* f = nkmod::blockOf<Fdd>(event, offsetof(Fdd, readyEvent));
    if (f->set) f->flags |= FDD_READY;
    updateProtect(f);
    return 0;
}

uint32_t lampOff(NKMOD_EVENT* event) {
    Fdd* f = nkmod::blockOf<Fdd>(event, offsetof(Fdd, lampEvent));
    f->flags &= ~FDD_LAMP;
    drive(f->lampOut, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Disks in and out
// ---------------------------------------------------------------------------

// The user's answer to a question (the host's askUser), or the choices'
// default answer in a host that cannot ask or gives an answer the buttons
// do not offer.
template <typename... Args>
int32_t ask(Fdd* f, uint32_t id, uint32_t choices, Args... args) {
    const int32_t fallback = static_cast<int32_t>((choices >> 8) & 0xFF);
    if (!host->askUser) return fallback;
    const int32_t answer = host->askUser(strings(f), id, choices, args...);
    const uint32_t buttons = choices & 0xFF;
    const bool offered = buttons == NKASK_OKONLY ? answer == NKASK_OK
                                                 : answer == NKASK_YES || answer == NKASK_NO ||
                                                       (buttons == NKASK_YESNOCANCEL && answer == NKASK_CANCEL);
    return offered ? answer : fallback;
}

bool changedSet(const DiskSet* set) {
    for (uint32_t k = 0; k < set->count; ++k) {
        if (set->images[k].modified) return true;
    }
    return false;
}

// A file beside path for the disk as a file of format: the file's name with
// "-1", "-2" ... "-99" before its extension (the format's own when it is
// another format), which no file has yet and which fits the drive's paths
// (the name cut short where it must). False when there is none.
bool besideName(const char16_t* path, const DiskFormat* format, char16_t* out) {
    const size_t length = textLength(path);
    const size_t nameAt = static_cast<size_t>(host->fileNamePart(path) - path);
    const char16_t* extension = host->fileExtension(path);
    const size_t extensionAt = static_cast<size_t>(extension - path);
    const size_t stemEnd = extensionAt > nameAt && path[extensionAt - 1] == u'.' ? extensionAt - 1 : length;
    const char16_t* newExtension = diskFormatFor(path) == format ? extension : format->extension;
    const size_t extensionLength = textLength(newExtension);
    for (uint32_t k = 1; k < 100; ++k) {
        char16_t number[8];
        host->formatUnsigned(k, 10, number);
        // "-" number "." extension, and a unit of the stem at least.
        const size_t tail = 1 + textLength(number) + 1 + extensionLength;
        if (nameAt + 1 + tail > kDiskPathUnits - 1) return false;
        const size_t stem = stemEnd + tail > kDiskPathUnits - 1 ? kDiskPathUnits - 1 - tail : stemEnd;
        size_t at = 0;
        for (size_t i = 0; i < stem; ++i) out[at++] = path[i];
        out[at++] = u'-';
        for (const char16_t* p = number; *p; ++p) out[at++] = *p;
        out[at++] = u'.';
        for (const char16_t* p = newExtension; *p; ++p) out[at++] = *p;
        out[at] = 0;
        NKMOD_FILESTAT stat{};
        if (host->fileStat(out, &stat) != 0) return true;
    }
    return false;
}

// The format a file beside the disk takes: the disk's own, or D88 (which
// holds every track of the model) when the disk has a track its own format
// cannot store.
const DiskFormat* formatThatHolds(const DiskSet* set) {
    DiskSaveResult result;
    uint32_t length = 0;
    uint8_t* bytes = set->format->save(set, &length, &result);
    if (bytes) host->memFree(bytes);
    return !bytes && result.error == DiskSaveError::unfit ? &kD88Format : set->format;
}

void markSaved(DiskSet* set) {
    for (uint32_t k = 0; k < set->count; ++k) set->images[k].modified = 0;
}

// Saves the set as a file of format at path beside its file, which is the
// disk's file from then on: 0, or negative with the failure logged.
int32_t saveBeside(Fdd* f, const char16_t* beside, const DiskFormat* format) {
    DiskSaveResult result;
    DiskFileStamp stamp;
    if (diskSetSave(f->set, format, beside, &result, &stamp) != 0) {
        if (result.error == DiskSaveError::noMemory) {
            host->logMessage(strings(f), kMsgNoMemory);
        } else {
            host->logMessage(strings(f), kMsgNotWritten, beside);
        }
        return NKRESULT_FAILED;
    }
    copyText(f->set->path, kDiskPathUnits, beside);
    f->set->format = format;
    f->file = stamp;
    markSaved(f->set);
    host->logPrintf(u"FDD : the disk was saved as %s", beside);
    return NKRESULT_OK;
}

// A disk that could be saved nowhere at the machine's end.
int32_t lost(Fdd* f) {
    host->logMessage(strings(f), kMsgDiskLost, f->set->path);
    return NKRESULT_FAILED;
}

// Writes a changed set back. 0 when the drive may let the disk go (saved,
// to its file or beside it, or nothing to save); negative when it stays in
// (the user chose so, or nothing could be written), the reason logged. At
// the machine's end (atEnd) the disk cannot stay: what is not saved is lost.
int32_t writeBack(Fdd* f, bool atEnd) {
    if (!f->set || (f->flags & (FDD_ARCHIVED | FDD_READ_ONLY)) || !changedSet(f->set)) return NKRESULT_OK;
    const DiskFormat* format = f->set->format;
    char16_t beside[kDiskPathUnits];
    if (diskFileChanged(f->set->path, f->file)) {
        // Someone else's change to the file is not overwritten unasked.
        const DiskFormat* holds = formatThatHolds(f->set);
        if (!besideName(f->set->path, holds, beside)) {
            host->logMessage(strings(f), kMsgNotWritten, f->set->path);
            return atEnd ? lost(f) : NKRESULT_FAILED;
        }
        if (ask(f, kMsgDiskChangedOutside, NKASK_CHOICES(NKASK_YESNO, NKASK_NO), f->set->path, beside) != NKASK_YES) {
            if (saveBeside(f, beside, holds) == 0) return NKRESULT_OK;
            return atEnd ? lost(f) : NKRESULT_FAILED;
        }
    }
    DiskSaveResult result;
    DiskFileStamp stamp;
    if (diskSetSave(f->set, format, f->set->path, &result, &stamp) == 0) {
        f->file = stamp;
        markSaved(f->set);
        return NKRESULT_OK;
    }
    if (result.error == DiskSaveError::noMemory) {
        host->logMessage(strings(f), kMsgNoMemory);
        return atEnd ? lost(f) : NKRESULT_FAILED;
    }
    // The file cannot take the disk: a file beside it can, in a format that
    // holds every track when the format was the trouble.
    const DiskFormat* other = result.error == DiskSaveError::unfit ? &kD88Format : format;
    if (!besideName(f->set->path, other, beside)) {
        host->logMessage(strings(f), kMsgNotWritten, f->set->path);
        return atEnd ? lost(f) : NKRESULT_FAILED;
    }
    if (atEnd) {
        char16_t path[kDiskPathUnits];
        copyText(path, kDiskPathUnits, f->set->path);
        if (saveBeside(f, beside, other) != 0) return lost(f);
        ask(f, kMsgDiskSavedBeside, NKASK_CHOICES(NKASK_OKONLY, NKASK_OK), path, beside);
        return NKRESULT_OK;
    }
    const uint32_t choices = NKASK_CHOICES(NKASK_YESNO, NKASK_YES);
    const int32_t answer = result.error == DiskSaveError::unfit
                               ? ask(f, kMsgDiskUnfit, choices, f->set->path, result.track / 2, beside)
                               : ask(f, kMsgDiskNotWritten, choices, f->set->path, beside);
    if (answer != NKASK_YES) return NKRESULT_FAILED;
    return saveBeside(f, beside, other);
}

void forget(Fdd* f) {
    diskSetFree(f->set);
    f->set = nullptr;
    f->file = DiskFileStamp{};
    f->selected = 0;
    f->flags &= ~(FDD_READY | FDD_ARCHIVED | FDD_READ_ONLY);
    headMoved(f);
}

void setDiskItems(Fdd* f) {
    const bool two = f->set && f->set->count > 1;
    f->menu->setEnabled(f->menu, FDD_ITEM_DISK1, two);
    f->menu->setEnabled(f->menu, FDD_ITEM_DISK2, two);
    f->menu->setChecked(f->menu, FDD_ITEM_DISK1, f->set && f->selected == 0);
    f->menu->setChecked(f->menu, FDD_ITEM_DISK2, f->set && f->selected == 1);
    f->menu->setEnabled(f->menu, FDD_ITEM_EJECT, f->set != nullptr);
}

int32_t eject(Fdd* f) {
    if (!f->set) return NKRESULT_OK;
    if (writeBack(f, false) != 0) return NKRESULT_FAILED;
    forget(f);
    cancel(&f->readyEvent);
    setDiskItems(f);
    drive(f->protectOut, 0);
    drive(f->changeOut, 0);
    motorChanged(f);
    return NKRESULT_OK;
}

void logRefusal(Fdd* f, const char16_t* path, const DiskLoadResult& r, uint32_t length) {
    const NKMOD_LANGTABLE* t = strings(f);
    switch (r.error) {
    case DiskError::header:
    case DiskError::tooMany:
        host->logMessage(t, kMsgDiskHeader, path, r.image);
        break;
    case DiskError::track:
        host->logMessage(t, kMsgDiskTrack, path, r.image, r.track);
        break;
    case DiskError::tooLarge:
        host->logMessage(t, kMsgDiskTooLarge, path, length);
        break;
    case DiskError::shared:
        host->logMessage(t, kMsgDiskSharedTrack, path, r.image, r.track);
        break;
    case DiskError::model:
        host->logMessage(t, kMsgDiskModel, path, static_cast<uint32_t>(r.model >> 10), length >> 10);
        break;
    case DiskError::noMemory:
        host->logMessage(t, kMsgNoMemory);
        break;
    default:
        host->logMessage(t, kMsgDiskRefused, path);
        break;
    }
}

int32_t insert(Fdd* f, const char16_t* path) {
    if (!path || !path[0]) return NKRESULT_BADARG;
    if (textLength(path) >= kDiskPathUnits) {
        host->logMessage(strings(f), kMsgDiskPathLong, path);
        return NKRESULT_BADARG;
    }
    // A changed disk is saved before anything is read, so that a file put
    // in again comes back with what was written to it.
    if (writeBack(f, false) != 0) return NKRESULT_FAILED;
    NKMOD_FILESTAT stat{};
    if (host->fileStat(path, &stat) != 0) {
        host->logMessage(strings(f), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    const bool archive = sameTextNoCase(host->fileExtension(path), u"zip");
    void* buffer = nullptr;
    uint32_t length = 0;
    char16_t member[2 * kDiskPathUnits] = {0};
    int32_t rc;
    if (archive) {
        rc = host->zipLoadFile(path, u"d88;d77;sf7", member, &buffer, &length);
    } else {
        rc = host->readFile(path, &buffer, &length);
        // The host reads no empty file; its format still decides what an
        // empty one is (an SF-7000 disk of zeros, as short files read).
        if (rc == NKRESULT_FAILED && stat.size == 0) {
            rc = 0;
            buffer = nullptr;
            length = 0;
        }
    }
    if (rc != 0) {
        host->logMessage(strings(f), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    const DiskFormat* format = diskFormatFor(archive ? member : path);
    if (!format) {
        host->memFree(buffer);
        host->logMessage(strings(f), kMsgDiskRefused, path);
        return NKRESULT_BADARG;
    }
    DiskLoadResult result;
    DiskSet* set = format->load(static_cast<const uint8_t*>(buffer), length, &result);
    const DiskFileStamp stamp = archive ? DiskFileStamp{} : diskFileStamp(buffer, length);
    host->memFree(buffer);
    if (!set) {
        logRefusal(f, path, result, length);
        return NKRESULT_FAILED;
    }
    // The old disk (saved above) goes out only now, when the new one loads.
    eject(f);
    copyText(set->path, kDiskPathUnits, path);
    f->set = set;
    f->file = stamp;
    if (archive) f->flags |= FDD_ARCHIVED;
    if (stat.flags & NKFILE_READONLY_ATTR) f->flags |= FDD_READ_ONLY;
    f->selected = 0;
    headMoved(f);
    host->logMessage(strings(f), kMsgDiskInserted, path, static_cast<int32_t>(set->count));
    schedule(f, &f->readyEvent, ticks(f, 1));
    setDiskItems(f);
    drive(f->changeOut, 1);
    motorChanged(f);
    return NKRESULT_OK;
}

int32_t selectDisk(Fdd* f, uint32_t index) {
    if (!f->set || index >= f->set->count) return NKRESULT_BADARG;
    if (index == f->selected) return NKRESULT_OK;
    f->selected = index;
    f->flags &= ~FDD_READY;
    headMoved(f);
    setDiskItems(f);
    drive(f->protectOut, 0);
    schedule(f, &f->readyEvent, ticks(f, 1));
    return NKRESULT_OK;
}

int32_t makeNew(Fdd* f, const char16_t* path) {
    const DiskFormat* format = path && path[0] ? diskFormatFor(path) : nullptr;
    if (!format) format = &kD88Format;
    uint32_t length = 0;
    uint8_t* bytes = format->blank(kNewDisks, &length);
    const int32_t rc = bytes ? host->writeFile(path, bytes, static_cast<int32_t>(length)) : NKRESULT_NOMEMORY;
    if (bytes) host->memFree(bytes);
    if (rc != 0) {
        host->logMessage(strings(f), kMsgNotWritten, path ? path : u"");
        return NKRESULT_FAILED;
    }
    return NKRESULT_OK;
}

int32_t selectMenu(Fdd* f, uint64_t command, const char16_t* path) {
    switch (command) {
    case FDD_ITEM_INSERT:
        return insert(f, path);
    case FDD_ITEM_DISK1:
    case FDD_ITEM_DISK2:
        return selectDisk(f, static_cast<uint32_t>(command - FDD_ITEM_DISK1));
    case FDD_ITEM_EJECT:
        return eject(f);
    case FDD_ITEM_NEW:
        return makeNew(f, path);
    default:
        return NKRESULT_OK;
    }
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Fdd* f = fddOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_DESTROY:
        // No one is left to keep the disk for.
        writeBack(f, true);
        forget(f);
        cancel(&f->readyEvent);
        cancel(&f->indexEvent);
        cancel(&f->lampEvent);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        f->cylinder = 0;
        headMoved(f);
        return NKRESULT_OK;
    case NKCTRL_ENABLE:
        f->menu->setEnabled(f->menu, FDD_ITEM_HEADING, arg != 0);
        return NKRESULT_OK;
    case NKCTRL_SETMENU:
        if (sub != 0 || !inout) break;
        f->menu = static_cast<NKMOD_MENU*>(inout);
        setDiskItems(f);
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        return selectMenu(f, arg, static_cast<const char16_t*>(inout));
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        cancel(&f->readyEvent);
        cancel(&f->indexEvent);
        cancel(&f->lampEvent);
        f->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        f->flags &= ~FDD_SPINNING;
        motorChanged(f);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub != 0) break;
        return nkmod::handOut(inout, &f->motor.input);
    case NKCTRL_SETPIN: {
        if (!inout || sub < 1 || sub > 4) break;
        NKMOD_PININPUT* peer = static_cast<NKMOD_PININPUT*>(inout);
        NKMOD_PININPUT** slots[] = {&f->indexOut, &f->protectOut, &f->changeOut, &f->lampOut};
        *slots[sub - 1] = peer;
        drive(peer, 0);
        return NKRESULT_OK;
    }
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return nkmod::handOut(inout, &f->bus);
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    Fdd* f = fddOf(instance);
    cancel(&f->readyEvent);
    cancel(&f->indexEvent);
    cancel(&f->lampEvent);
    diskSetFree(f->set);
    host->memFree(f);
}

}  // namespace

Fdd* fddOf(NKMOD_INSTANCE* instance) { return nkmod::blockOf<Fdd>(instance, offsetof(Fdd, instance)); }

NKMOD_INSTANCE* fddCreate(NKMOD_MACHINE* owner, uint32_t number) {
    Fdd* f = static_cast<Fdd*>(host->memAllocZero(sizeof(Fdd)));
    if (!f) return nullptr;
    f->owner = owner;
    f->instance.release = release;
    f->instance.control = control;
    f->menu = host->nullMenu();
    f->readyEvent.callback = readyStep;
    f->indexEvent.callback = indexStep;
    f->lampEvent.callback = lampOff;
    host->pinInit(&f->motor, NKPIN_CHANGE, onMotor, 1);
    f->motor.user = reinterpret_cast<uintptr_t>(f);
    f->indexOut = f->protectOut = f->changeOut = f->lampOut = host->nullPin();
    f->bus.read = busRead;
    f->bus.write8 = busIgnore;
    f->bus.write16 = busIgnore;
    f->bus.write32 = busWrite32;
    if (number & 1) f->flags |= FDD_ALWAYS_ON;
    headMoved(f);
    return &f->instance;
}

void fddInit(NKMOD_INFO* record) {
    nkmod::initKindRecord(record, u"FDD", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = fddCreate;
}

}  // namespace media
