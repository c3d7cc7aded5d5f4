// The cartridge flash chips: block tables, the command sequences, the
// status reads and the save record.
#include "ngpflash.h"

#include <stddef.h>
#include <string.h>

#include "platformcommon.h"

namespace platform {
namespace {

constexpr uint32_t kUnlock1 = 0x5555;
constexpr uint32_t kUnlock2 = 0x2AAA;
constexpr uint8_t kMakerToshiba = 0x98;
// Reads after a program or an erase that still answer the status.
constexpr uint8_t kStatusReads = 2;
constexpr uint8_t kToggleBit = 0x40;
constexpr uint8_t kEraseTimerBit = 0x08;

enum : uint8_t {
    STATE_IDLE = 0,
    STATE_UNLOCK1 = 1,   // AA at 0x5555 seen
    STATE_UNLOCK2 = 2,   // 55 at 0x2AAA seen
    STATE_ERASE = 3,     // 80 seen
    STATE_ERASE1 = 4,    // second AA seen
    STATE_ERASE2 = 5,    // second 55 seen: 30 or 10 follows
    STATE_PROGRAM = 10,  // A0 seen: the next write is the data
};

enum : uint8_t {
    CMD_UNLOCK1 = 0xAA,
    CMD_UNLOCK2 = 0x55,
    CMD_ERASE = 0x80,
    CMD_ID = 0x90,
    CMD_PROGRAM = 0xA0,
    CMD_BLOCK_ERASE = 0x30,
    CMD_CHIP_ERASE = 0x10,
    CMD_RESET = 0xF0,
};

// 4 Mbit: seven 64 KB blocks, then 32, 8, 8 and 16 KB at the top.
const NgpFlashBlock kBlocksAB[] = {
    {0x00000, 0x10000}, {0x10000, 0x10000}, {0x20000, 0x10000}, {0x30000, 0x10000},
    {0x40000, 0x10000}, {0x50000, 0x10000}, {0x60000, 0x10000}, {0x70000, 0x8000},
    {0x78000, 0x2000},  {0x7A000, 0x2000},  {0x7C000, 0x4000},
};

// 8 Mbit: fifteen 64 KB blocks, then 32, 8, 8 and 16 KB.
const NgpFlashBlock kBlocks2C[] = {
    {0x00000, 0x10000}, {0x10000, 0x10000}, {0x20000, 0x10000}, {0x30000, 0x10000}, {0x40000, 0x10000},
    {0x50000, 0x10000}, {0x60000, 0x10000}, {0x70000, 0x10000}, {0x80000, 0x10000}, {0x90000, 0x10000},
    {0xA0000, 0x10000}, {0xB0000, 0x10000}, {0xC0000, 0x10000}, {0xD0000, 0x10000}, {0xE0000, 0x10000},
    {0xF0000, 0x8000},  {0xF8000, 0x2000},  {0xFA000, 0x2000},  {0xFC000, 0x4000},
};

// 16 Mbit: thirty-one 64 KB blocks, then 32, 8, 8 and 16 KB.
struct Table2F {
    NgpFlashBlock blocks[35];
    constexpr Table2F() : blocks() {
        for (uint32_t k = 0; k < 31; ++k) blocks[k] = {k * 0x10000, 0x10000};
        blocks[31] = {0x1F0000, 0x8000};
        blocks[32] = {0x1F8000, 0x2000};
        blocks[33] = {0x1FA000, 0x2000};
        blocks[34] = {0x1FC000, 0x4000};
    }
};
constexpr Table2F kBlocks2F{};

static_assert(sizeof kBlocksAB / sizeof kBlocksAB[0] == 11, "4 Mbit: 11 blocks");
static_assert(sizeof kBlocks2C / sizeof kBlocks2C[0] == 19, "8 Mbit: 19 blocks");

NgpFlashChip* chipOf(NKMOD_ADDRESSBUS* bus) { return reinterpret_cast<NgpFlashChip*>(bus); }
NgpFlashChip* chipOfDirect(NKMOD_BUSDIRECT* direct) {
    return reinterpret_cast<NgpFlashChip*>(reinterpret_cast<char*>(direct) - offsetof(NgpFlashChip, direct));
}

// A read answers the array, and nothing else happens.
bool readsArray(const NgpFlashChip* chip) { return chip->mode == NGP_FLASH_READ && chip->statusReads == 0; }

void directChanged(NgpFlashChip* chip) { ++*chip->changes; }

// The array in place while reads answer it; writes always go to the
// command sequences.
void flashMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    NgpFlashChip* chip = chipOfDirect(direct);
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    if (!readsArray(chip)) return;
    const uint32_t a = address & (kNgpFlashBytes - 1);
    const uint32_t left = kNgpFlashBytes - a;
    out->read = chip->data + a;
    out->length = left < 0x10000 ? left : 0x10000;
}

uint32_t chipBytes(const NgpFlashChip* chip) {
    if (chip->blockCount == 0) return 0;
    const NgpFlashBlock& top = chip->blocks[chip->blockCount - 1];
    return top.offset + top.size;
}

void idle(NgpFlashChip* chip) {
    chip->commandState = STATE_IDLE;
    chip->mode = NGP_FLASH_READ;
}

void busy(NgpFlashChip* chip, uint8_t status) {
    chip->status = status;
    chip->statusReads = kStatusReads;
}

void eraseBlock(NgpFlashChip* chip, int32_t block) {
    const NgpFlashBlock& b = chip->blocks[block];
    memset(chip->data + b.offset, 0xFF, b.size);
    chip->changed |= uint64_t{1} << block;
}

uint32_t flashRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    NgpFlashChip* chip = chipOf(bus);
    if (chip->statusReads) {
        // The debugger sees the status without toggling it or using up a read.
        if (nkmod::debugReading(host)) return chip->status;
        if (--chip->statusReads == 0 && chip->mode == NGP_FLASH_READ) directChanged(chip);
        const uint8_t status = chip->status;
        chip->status ^= kToggleBit;
        return status;
    }
    if (chip->mode == NGP_FLASH_ID) {
        switch (address & 0xFFF) {
        case 0: return chip->makerId;
        case 1: return chip->deviceId;
        case 3: return 0x80;
        default: return 0;
        }
    }
    return chip->data[address & (kNgpFlashBytes - 1)];
}

void command(NgpFlashChip* chip, uint32_t address, uint32_t value) {
    const uint32_t a = address & (kNgpFlashBytes - 1);
    const uint8_t v = static_cast<uint8_t>(value);
    if (chip->commandState == STATE_PROGRAM) {
        chip->commandState = STATE_IDLE;
        const int32_t block = ngpFlashBlockOf(chip, a);
        if (block < 0) return;
        chip->data[a] &= v;
        chip->changed |= uint64_t{1} << block;
        busy(chip, static_cast<uint8_t>(~v & 0x80));
        return;
    }
    if (v == CMD_RESET) {
        idle(chip);
        return;
    }
    switch (chip->commandState) {
    case STATE_IDLE:
    case STATE_ERASE:
        if (a == kUnlock1 && v == CMD_UNLOCK1) ++chip->commandState;
        break;
    case STATE_UNLOCK1:
    case STATE_ERASE1:
        if (a == kUnlock2 && v == CMD_UNLOCK2) {
            ++chip->commandState;
        } else {
            idle(chip);
        }
        break;
    case STATE_UNLOCK2:
        chip->commandState = STATE_IDLE;
        if (a == kUnlock1 && v == CMD_ERASE) {
            chip->commandState = STATE_ERASE;
        } else if (a == kUnlock1 && v == CMD_ID) {
            chip->mode = NGP_FLASH_ID;
        } else if (a == kUnlock1 && v == CMD_PROGRAM) {
            chip->mode = NGP_FLASH_READ;
            chip->commandState = STATE_PROGRAM;
        } else {
            chip->mode = NGP_FLASH_READ;
        }
        break;
    case STATE_ERASE2:
        idle(chip);
        if (v == CMD_BLOCK_ERASE) {
            const int32_t block = ngpFlashBlockOf(chip, a);
            if (block < 0) return;
            eraseBlock(chip, block);
            busy(chip, kEraseTimerBit);
        } else if (v == CMD_CHIP_ERASE && a == kUnlock1 && chip->blockCount) {
            for (uint32_t k = 0; k < chip->blockCount; ++k) eraseBlock(chip, static_cast<int32_t>(k));
            busy(chip, kEraseTimerBit);
        }
        break;
    default:
        idle(chip);
        break;
    }
}

void flashWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    NgpFlashChip* chip = chipOf(bus);
    const bool plain = readsArray(chip);
    command(chip, address, value);
    if (readsArray(chip) != plain) directChanged(chip);
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

// The blocks a chip's record part takes: the bytes they hold in the record.
uint64_t recordBytes(const NgpFlashChip* chip, uint64_t mask) {
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < chip->blockCount; ++k) {
        if ((mask >> k) & 1) bytes += chip->blocks[k].size;
    }
    return bytes;
}

uint64_t readMask(const uint8_t* in) {
    uint64_t mask = 0;
    for (int k = 7; k >= 0; --k) mask = (mask << 8) | in[k];
    return mask;
}

void writeMask(uint8_t* out, uint64_t mask) {
    for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(mask >> (8 * k));
}

uint64_t validMask(const NgpFlashChip* chip) {
    return chip->blockCount >= 64 ? ~uint64_t{0} : (uint64_t{1} << chip->blockCount) - 1;
}

}  // namespace

void ngpFlashInit(NgpFlashChip* chip, uint32_t* changes) {
    chip->ownChanges = 0;
    chip->changes = changes ? changes : &chip->ownChanges;
    chip->direct.map = flashMap;
    chip->direct.changes = chip->changes;
    chip->bus.read = flashRead;
    chip->bus.write8 = flashWrite8;
    chip->bus.write16 = ignoreWrite;
    chip->bus.write32 = ignoreWrite;
    chip->makerId = chip->deviceId = 0;
    chip->blocks = kBlocksAB;
    chip->blockCount = 0;
    chip->changed = 0;
    chip->statusReads = 0;
    idle(chip);
    memset(chip->data, 0xFF, sizeof chip->data);
    memset(chip->header, 0xFF, sizeof chip->header);
}

void ngpFlashLoad(NgpFlashChip chips[2], const uint8_t* image, uint32_t size) {
    uint32_t remaining = image ? size : 0;
    for (int k = 0; k < 2; ++k) {
        NgpFlashChip* chip = &chips[k];
        uint32_t copied = 0;
        if (remaining == 0) {
            chip->makerId = chip->deviceId = 0;
            chip->blocks = kBlocksAB;
            chip->blockCount = 0;
        } else {
            if (remaining <= 0x80000) {
                chip->deviceId = 0xAB;
                chip->blocks = kBlocksAB;
                chip->blockCount = 11;
            } else if (remaining <= 0x100000) {
                chip->deviceId = 0x2C;
                chip->blocks = kBlocks2C;
                chip->blockCount = 19;
            } else {
                chip->deviceId = 0x2F;
                chip->blocks = kBlocks2F.blocks;
                chip->blockCount = 35;
            }
            chip->makerId = kMakerToshiba;
            copied = remaining < kNgpFlashBytes ? remaining : kNgpFlashBytes;
            memcpy(chip->data, image, copied);
            image += copied;
            remaining -= copied;
        }
        // What the image does not fill reads as erased cells, never as the
        // previous cartridge.
        memset(chip->data + copied, 0xFF, kNgpFlashBytes - copied);
        memcpy(chip->header, chip->data, kNgpFlashHeaderBytes);
        chip->changed = 0;
        chip->statusReads = 0;
        idle(chip);
        directChanged(chip);
    }
}

void ngpFlashReset(NgpFlashChip chips[2]) {
    for (int k = 0; k < 2; ++k) {
        idle(&chips[k]);
        chips[k].statusReads = 0;
        directChanged(&chips[k]);
    }
}

int32_t ngpFlashBlockOf(const NgpFlashChip* chip, uint32_t offset) {
    if (offset >= chipBytes(chip)) return -1;
    // The greatest block offset not above offset, by halving.
    uint32_t low = 0, high = chip->blockCount;
    while (high - low > 1) {
        const uint32_t mid = (low + high) / 2;
        if (chip->blocks[mid].offset <= offset) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return static_cast<int32_t>(low);
}

int32_t ngpFlashSave(const NgpFlashChip chips[2], uint64_t capacity, void* buffer) {
    const uint64_t blocks = recordBytes(&chips[0], chips[0].changed) + recordBytes(&chips[1], chips[1].changed);
    if (blocks == 0) return 0;
    const uint64_t size = kNgpFlashRecordHead + blocks;
    if (!buffer) return static_cast<int32_t>(size);
    if (capacity < size) return NKRESULT_BADARG;
    auto* out = static_cast<uint8_t*>(buffer);
    memcpy(out, chips[0].header, kNgpFlashHeaderBytes);
    writeMask(out + 64, chips[0].changed);
    writeMask(out + 72, chips[1].changed);
    uint8_t* at = out + kNgpFlashRecordHead;
    for (int c = 0; c < 2; ++c) {
        const NgpFlashChip& chip = chips[c];
        for (uint32_t k = 0; k < chip.blockCount; ++k) {
            if (!((chip.changed >> k) & 1)) continue;
            memcpy(at, chip.data + chip.blocks[k].offset, chip.blocks[k].size);
            at += chip.blocks[k].size;
        }
    }
    return static_cast<int32_t>(size);
}

int32_t ngpFlashRestore(NgpFlashChip chips[2], uint64_t length, const void* record) {
    const auto* in = static_cast<const uint8_t*>(record);
    if (!in || length < kNgpFlashRecordHead) return NKRESULT_FAILED;
    if (memcmp(in, chips[0].header, kNgpFlashHeaderBytes) != 0) return NKRESULT_FAILED;
    const uint64_t masks[2] = {readMask(in + 64), readMask(in + 72)};
    // The whole record is checked first: masks only name blocks the chips
    // have, and the blocks fill the record exactly.
    uint64_t expected = kNgpFlashRecordHead;
    for (int c = 0; c < 2; ++c) {
        if (masks[c] & ~validMask(&chips[c])) return NKRESULT_FAILED;
        expected += recordBytes(&chips[c], masks[c]);
    }
    if (expected != length) return NKRESULT_FAILED;
    const uint8_t* at = in + kNgpFlashRecordHead;
    for (int c = 0; c < 2; ++c) {
        NgpFlashChip& chip = chips[c];
        for (uint32_t k = 0; k < chip.blockCount; ++k) {
            if (!((masks[c] >> k) & 1)) continue;
            memcpy(chip.data + chip.blocks[k].offset, at, chip.blocks[k].size);
            at += chip.blocks[k].size;
        }
        // Restored blocks stay in every later save, or a save of other
        // blocks would replace the file without them.
        chip.changed |= masks[c];
    }
    return NKRESULT_OK;
}

}  // namespace platform
