// Mappers 72 and 92: Jaleco's JF-17 and JF-19. One latch at 0x8000-0xFFFF:
// bits 0-3 a bank number, taken as the 16 KB PRG bank when bit 7 rises
// (at 0x8000 on 72, 0xC000 on 92, the other half fixed) and as the 8 KB
// CHR bank when bit 6 rises, in each case the number written with the
// rising bit (the board's bank latches take the data bus as their clock
// input goes from 0 to 1); bits 4-5 drive a uPD7756C speech chip, bit 4
// falling picking the sample from the write's address, bit 4 rising with
// bit 5 set starting it, bit 5 falling stopping it. An image from a ZIP
// archive names the archive to the speech chip's file property.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct JalecoLatch {
    uint8_t latch;  // the last byte written
    uint8_t sample; // the speech sample picked last
    uint32_t page;  // the 8 KB page of the switched 16 KB: 0 or 2
};
static_assert(sizeof(JalecoLatch) <= kMapperStateBytes, "mapper state");

JalecoLatch* state(HvcConsole* c) { return reinterpret_cast<JalecoLatch*>(c->mapperState); }

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    JalecoLatch* s = state(c);
    const uint8_t v = static_cast<uint8_t>(value);
    const uint8_t p = s->latch;
    s->latch = v;
    const uint8_t rose = static_cast<uint8_t>(~p & v);
    const uint8_t changed = static_cast<uint8_t>(p ^ v);
    if (rose & 0x80) setPrg16k(c, s->page, 2u * (v & 0x0Fu));
    if (rose & 0x40) setChr8k(c, (v & 0x0Fu) << 3);
    NKMOD_ADDRESSBUS* speech = c->speech.bus;
    if ((changed & 0x20) && !(v & 0x20)) {
        speech->write8(speech, s->sample, 1);
    } else if (changed & 0x10) {
        if ((v & 0x30) == 0x30) {
            speech->write8(speech, s->sample, 0);
        } else if (!(v & 0x10)) {
            s->sample = static_cast<uint8_t>(address & 0x1F);
        }
    }
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->speech.sound);
}

}  // namespace

void mapper72Init(HvcConsole* c, uint32_t phase) {
    JalecoLatch* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        hvcBus(c, HVC_BUS_SOUND)->read = soundMix;
        if (c->mapperNumber == 92) {
            s->page = 2;
            setPrg16k(c, 0, 0);
        } else {
            s->page = 0;
            setPrg16k(c, 2, c->prgBankMask & 0xFEu);
        }
        if (c->imageOrigin & HVC_ORIGIN_ZIP) {
            NKMOD_PROPVALUE name{};
            name.type = NKPROP_TEXT;
            name.text = c->imagePath;
            c->speech.filename->set(c->speech.filename, &name);
        }
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    s->latch = 0x30;
    s->sample = 0;
}

}  // namespace platform
