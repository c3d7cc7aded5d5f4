// Mapper 20: the disk system's RAM adapter and its drive. The disk loader
// (disk.cpp) has put RAM at 0x6000-0xDFFF, the BIOS at 0xE000 and the sides'
// track images in the PRG area; this board adds the adapter's registers at
// 0x4020-0x4033, its cycle timer, the drive that walks a side's track image
// one byte every kByteCycles CPU cycles, and the RP2C33 sound chip's
// registers at 0x4040 and up (the "RP2C33" kind, through the console's
// links; it keeps its own time on the machine's clock).
//
// Writes: 0x4020/0x4021 the timer's reload value; 0x4022 bit 1 starts the
// timer from the reload value (clear: stops it and acknowledges its
// interrupt), bit 0 repeats it (clear: it stops after its interrupt);
// 0x4023 bit 0 enables the disk registers and the timer (clear: the timer
// stops and both interrupts are acknowledged), bit 1 the sound registers;
// 0x4024 the byte to write; 0x4025 the drive: bit 0 motor on, bit 1
// transfer reset (holds the byte clock), bit 2 read
// (clear: write), bit 3 horizontal nametables, bit 4 the check bytes, bit 6
// transfer (in read mode: from the next block mark), bit 7 interrupt per
// byte; 0x4026 the expansion port's outputs.
//
// Reads answer whatever 0x4023 says: 0x4030 the status (bit 0 timer
// interrupt, bit 1 byte transferred, bit 6 end of the side, bit 7 a byte
// moved), which acknowledges both interrupts and clears bits 0 and 1;
// 0x4031 the byte read, which clears bit 1 and acknowledges the transfer
// interrupt as a write of 0x4024 does; 0x4032 the drive (bit 0 no disk,
// bit 1 not ready, bit 2 write protected); 0x4033 the expansion port
// (bit 7 battery good).
//
// The timer counts down once a CPU cycle while running; the cycle that
// finds it at 0 raises its interrupt and loads the reload value again, so
// a reload of n interrupts every n + 1 cycles.
//
// The drive moves while a disk is in, spun up, the motor on and the
// transfer reset clear (which holds the byte clock, not the head). The
// motor switched off, and a disk put in, send the head back to the start
// of the side, kRewindBytes a byte time; moving from there, the drive is
// ready after its first byte time. The head moves only while transfer is
// on: in read mode it first skips the gap (zeros) up to the block mark,
// then hands over a byte each byte time; in write mode each byte time
// writes the byte of 0x4024 into the track image, where the console's save
// finds it.
// At the end of the side the head stops, the status says so and, with
// byte interrupts on, one last interrupt comes.
#include <string.h>

#include "hvc001.h"
#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kByteCycles = 140;
constexpr uint32_t kResetSpinUp = 1789;        // a reset with the disk in
constexpr uint32_t kInsertSpinUp = 1938919;    // a side put in from the menu
constexpr int32_t kRewindBytes = 1000;         // the head's way back per byte time

enum : uint8_t {
    TIMER_REPEAT = 0x01,
    TIMER_RUN = 0x02,
    IO_DISK = 0x01,
    IO_SOUND = 0x02,
    CTRL_MOTOR = 0x01,
    CTRL_RESET = 0x02,
    CTRL_READ = 0x04,
    CTRL_HORIZONTAL = 0x08,
    CTRL_TRANSFER = 0x40,
    CTRL_IRQ = 0x80,
    STATUS_TIMER = 0x01,
    STATUS_BYTE = 0x02,
    STATUS_END = 0x40,
    STATUS_MOVED = 0x80,
    DRIVE_NO_DISK = 0x01,
    DRIVE_NOT_READY = 0x02,
    DRIVE_PROTECTED = 0x04,
    DRIVE_OUT = 0x47, // no disk, not ready, protected (bit 6 reads set)
    IRQ_TIMER = 0x01,
    IRQ_DISK = 0x02,
};

struct DiskSystem {
    uint16_t reload;
    uint16_t timer;
    uint8_t timerControl;
    uint8_t ioEnable;
    uint8_t writeData;
    uint8_t control;
    uint8_t extOut;
    uint8_t status;
    uint8_t readData;
    uint8_t driveStatus;
    uint8_t extIn;
    uint8_t irqSources;
    uint8_t diskIn;    // 0 none, 1-4 the side in the drive
    uint8_t searching; // read transfer waiting for the block mark
    uint8_t moving;    // the last byte time found the drive moving
    uint8_t rewinding; // the head on its way back to the start
    uint32_t spinUp;   // cycles until an inserted disk reads as there
    uint32_t byteTimer;
    int32_t head;      // byte of the track image under the head (0-67,000)
};
static_assert(sizeof(DiskSystem) <= kMapperStateBytes, "mapper state");

DiskSystem* state(HvcConsole* c) { return reinterpret_cast<DiskSystem*>(c->mapperState); }

// The side's track image, or null without a disk (or a side the image lacks).
uint8_t* trackOf(HvcConsole* c, const DiskSystem* s) {
    if (s->diskIn == 0 || s->diskIn > c->diskSides) return nullptr;
    return hvcDiskTrack(c, s->diskIn);
}

void updateIrq(HvcConsole* c, DiskSystem* s) {
    const int32_t level = s->irqSources ? 0 : 1;
    if (level != c->intLevel) hvcDriveInt(c, level);
}

void raise(HvcConsole* c, DiskSystem* s, uint8_t source) {
    s->irqSources |= source;
    updateIrq(c, s);
}

void acknowledge(HvcConsole* c, DiskSystem* s, uint8_t sources) {
    s->irqSources &= static_cast<uint8_t>(~sources);
    updateIrq(c, s);
}

// The byte for the CPU has been taken, or the next byte to write given.
void byteServiced(HvcConsole* c, DiskSystem* s) {
    s->status &= static_cast<uint8_t>(~STATUS_BYTE);
    acknowledge(c, s, IRQ_DISK);
}

void byteTime(HvcConsole* c, DiskSystem* s) {
    uint8_t* track = trackOf(c, s);
    if (s->rewinding) {
        s->driveStatus |= DRIVE_NOT_READY;
        s->head = s->head > kRewindBytes ? s->head - kRewindBytes : 0;
        if (s->head == 0) {
            s->rewinding = 0;
            s->status &= static_cast<uint8_t>(~STATUS_END);
        }
        return;
    }
    if (!track || !(s->control & CTRL_MOTOR)) {
        s->moving = 0;
        s->driveStatus |= DRIVE_NOT_READY;
        return;
    }
    // The transfer reset holds the byte clock; the disk keeps its place.
    if (s->control & CTRL_RESET) return;
    if (!s->moving) {
        // Just started: ready from the next byte on.
        s->moving = 1;
        s->driveStatus &= static_cast<uint8_t>(~DRIVE_NOT_READY);
        return;
    }
    // The head never touches a byte past the side's end.
    if (s->head >= static_cast<int32_t>(kDiskTrackBytes)) {
        if (!(s->status & STATUS_END)) {
            s->status |= STATUS_END;
            s->driveStatus |= DRIVE_NOT_READY;
            if (s->control & CTRL_IRQ) raise(c, s, IRQ_DISK);
        }
        return;
    }
    // The images keep a single gap byte before each block where a disk has
    // hundreds: the head waits for the transfer, so that no block passes
    // while the CPU takes its time to ask for it.
    if (!(s->control & CTRL_TRANSFER)) return;
    const uint32_t at = static_cast<uint32_t>(s->head++);
    if (s->control & CTRL_READ) {
        if (s->searching) {
            // The gap's zeros pass unseen; the mark starts the block.
            if (track[at] != 0) s->searching = 0;
            return;
        }
        s->readData = track[at];
    } else {
        if (s->driveStatus & DRIVE_PROTECTED) return;
        track[at] = s->writeData;
    }
    s->status |= STATUS_BYTE | STATUS_MOVED;
    if (s->control & CTRL_IRQ) raise(c, s, IRQ_DISK);
}

// One CPU cycle: the timer, then the drive.
void tick(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_SOUND);
    DiskSystem* s = state(c);
    if ((s->timerControl & TIMER_RUN) && (s->ioEnable & IO_DISK)) {
        if (s->timer == 0) {
            s->status |= STATUS_TIMER;
            s->timer = s->reload;
            if (!(s->timerControl & TIMER_REPEAT)) s->timerControl &= static_cast<uint8_t>(~TIMER_RUN);
            raise(c, s, IRQ_TIMER);
        } else {
            --s->timer;
        }
    }
    if (s->spinUp != 0) {
        if (--s->spinUp == 0) s->driveStatus &= static_cast<uint8_t>(~(DRIVE_NO_DISK | DRIVE_PROTECTED));
        return;
    }
    if (s->byteTimer == 0 || --s->byteTimer == 0) {
        s->byteTimer = kByteCycles;
        byteTime(c, s);
    }
}

void controlWrite(HvcConsole* c, DiskSystem* s, uint8_t v) {
    const uint8_t changed = s->control ^ v;
    s->control = v;
    if (changed & CTRL_HORIZONTAL) setMirroring(c, (v & CTRL_HORIZONTAL) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL);
    // Motor off: the head goes back to the start of the side.
    if ((changed & CTRL_MOTOR) && !(v & CTRL_MOTOR)) {
        s->rewinding = 1;
        s->moving = 0;
    }
    // Transfer switched on in read mode: the next block mark first.
    if ((changed & (CTRL_TRANSFER | CTRL_READ)) && (v & (CTRL_TRANSFER | CTRL_READ)) == (CTRL_TRANSFER | CTRL_READ)) {
        s->searching = 1;
    }
    if (v & CTRL_RESET) byteServiced(c, s);
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    DiskSystem* s = state(c);
    const uint8_t v = static_cast<uint8_t>(value);
    address &= 0x1FFF;
    if (address >= 0x40 && address < 0xA0) {
        if (s->ioEnable & IO_SOUND) {
            NKMOD_ADDRESSBUS* sound = c->expansion[HVC_RP2C33].bus;
            sound->write8(sound, address - 0x40, v);
        }
        return;
    }
    if (address == 0x23) {
        s->ioEnable = v & (IO_DISK | IO_SOUND);
        if (!(v & IO_DISK)) {
            s->timerControl &= static_cast<uint8_t>(~TIMER_RUN);
            acknowledge(c, s, IRQ_TIMER | IRQ_DISK);
        }
        return;
    }
    if (!(s->ioEnable & IO_DISK)) return;
    switch (address) {
    case 0x20:
        s->reload = static_cast<uint16_t>((s->reload & 0xFF00) | v);
        break;
    case 0x21:
        s->reload = static_cast<uint16_t>((s->reload & 0x00FF) | v << 8);
        break;
    case 0x22:
        s->timerControl = v & (TIMER_REPEAT | TIMER_RUN);
        if (v & TIMER_RUN) {
            s->timer = s->reload;
        } else {
            acknowledge(c, s, IRQ_TIMER);
        }
        break;
    case 0x24:
        s->writeData = v;
        byteServiced(c, s);
        break;
    case 0x25:
        controlWrite(c, s, v);
        break;
    case 0x26:
        s->extOut = v;
        break;
    default:
        break;
    }
}

uint32_t registerRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    DiskSystem* s = state(c);
    address &= 0x1FFF;
    // The sound chip answers its wave RAM and its two gains.
    if ((address >= 0x40 && address < 0x80) || address == 0x90 || address == 0x92) {
        NKMOD_ADDRESSBUS* sound = c->expansion[HVC_RP2C33].bus;
        return sound->read(sound, address - 0x40);
    }
    // The debugger's reads see the status and the byte and take neither.
    const bool look = nkmod::debugReading(host);
    switch (address) {
    case 0x30: {
        const uint8_t status = s->status;
        if (look) return status;
        s->status &= static_cast<uint8_t>(~(STATUS_TIMER | STATUS_BYTE));
        acknowledge(c, s, IRQ_TIMER | IRQ_DISK);
        return status;
    }
    case 0x31:
        if (!look) byteServiced(c, s);
        return s->readData;
    case 0x32:
        return s->driveStatus;
    case 0x33:
        return s->extIn;
    default:
        return hvcUndrivenRead(bus, address);
    }
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->expansion[HVC_RP2C33].sound);
}

void insert(DiskSystem* s, uint32_t side, uint32_t spinUp) {
    s->diskIn = static_cast<uint8_t>(side);
    s->control = CTRL_RESET | CTRL_READ | CTRL_MOTOR;
    s->driveStatus = DRIVE_OUT;
    s->searching = 0;
    s->moving = 0;
    s->rewinding = 1;
    s->spinUp = side ? spinUp : 0;
    s->byteTimer = kByteCycles;
}

}  // namespace

void mapper20Init(HvcConsole* c, uint32_t phase) {
    DiskSystem* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcMapPrgRam(c, true, true);
        NKMOD_ADDRESSBUS* ext0 = hvcBus(c, HVC_BUS_EXT0);
        ext0->read = registerRead;
        ext0->write8 = registerWrite;
        NKMOD_ADDRESSBUS* sound = hvcBus(c, HVC_BUS_SOUND);
        sound->read = soundMix;
        sound->write16 = tick;
        // As after a reset, until the first one comes.
        s->extIn = 0x80;
        insert(s, c->diskSide, kResetSpinUp);
        return;
    }
    if (phase == NES_MAPPER_RESET) {
        const uint8_t diskIn = s->diskIn;
        const int32_t head = s->head;
        memset(s, 0, sizeof *s);
        s->head = head;
        s->extIn = 0x80;
        insert(s, diskIn, kResetSpinUp);
        setMirroring(c, MIRROR_VERTICAL);
        acknowledge(c, s, IRQ_TIMER | IRQ_DISK);
        hvcDriveInt(c, 1);
        return;
    }
    if (phase >= NES_MAPPER_DISKSIDE && phase <= NES_MAPPER_DISKSIDE + kDiskMaxSides) {
        s->status = static_cast<uint8_t>((s->status & ~STATUS_BYTE) | STATUS_MOVED);
        acknowledge(c, s, IRQ_DISK);
        insert(s, phase - NES_MAPPER_DISKSIDE, kInsertSpinUp);
    }
}

}  // namespace platform
