// The "hvc-001" console: its buses, reset, menus, battery save, memory view,
// disk BIOS and file reading, on a console made by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console_testbed.h"
#include "disk_testbed.h"
#include "testhost/nktesthost.h"

namespace platform {
namespace {

using nk::test::ScratchFile;
using test::bankIdImage;
using test::narrow;
using test::RecordingBus;

using nk::test::storedZip;

class ConsoleBuses : public test::ConsoleTest {};

// Every link starts at the host's null objects: an unwired console loads a
// cartridge whose database record asks for an input device and the BASIC
// tools, resets and drives "/INT" without a peer.
TEST_F(ConsoleBuses, AnUnwiredConsoleRunsOnNullObjects) {
    EXPECT_EQ(host->nullModule(), c_->cpuModule);
    EXPECT_EQ(host->nullPin(), c_->intPin);
    EXPECT_EQ(host->nullAddressBus(), c_->bankBus);
    EXPECT_EQ(host->nullMenu(), c_->menuDisk);
    for (const HvcExpansionLink& link : c_->expansion) {
        EXPECT_EQ(host->nullPin(), link.clock);
        EXPECT_EQ(host->nullAddressBus(), link.bus);
        EXPECT_EQ(host->nullWavesrc(), link.sound);
    }
    EXPECT_EQ(host->nullProperty(), c_->speech.filename);

    const std::vector<uint8_t> image = bankIdImage(1, 1);
    char line[128];
    std::snprintf(line, sizeof line, "0x%08x, 1, 1, 0, 0, 0, 0, 0, 0x1010, Keyboard game\n",
                  host->crc32(image.data() + 16, static_cast<int32_t>(image.size() - 16)));
    ScratchFile db("unwired.csv", std::string(line));
    ASSERT_EQ(0, loadCartDatabase(c_, db.path()));
    ASSERT_EQ(0, download(image));
    EXPECT_EQ(0, control(NKCTRL_RESETIO));
    EXPECT_EQ(0, control(NKCTRL_RESET, 1));
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SELECTMENU, 3)) << "a cartridge has no disk side";
    c_->diskBiosLoaded = 1;
    ASSERT_EQ(0, download(test::numberedDisk(2), u"game.fds"));
    EXPECT_EQ(0, control(NKCTRL_RESET, 1));
    EXPECT_EQ(0, control(NKCTRL_SELECTMENU, 3));
    EXPECT_EQ(0, control(NKCTRL_SELECTMENU, 1));
}

// A new console shows bank 0 in every CPU page, the first 8 KB of CHR and
// vertical mirroring, and reports its banks once.
TEST_F(ConsoleBuses, CreateSetsTheDefaultPages) {
    EXPECT_EQ(0x8000u, c_->prgSize);
    EXPECT_EQ(0x2000u, c_->chrSize);
    for (const MemoryPage& p : c_->prgPages) {
        EXPECT_EQ(kPageRom, p.flags);
        EXPECT_EQ(c_->prgRom, p.page);
    }
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(kPageRom, c_->ppuPages[kChrPage0 + i].flags);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}), nametables());
}

struct BankCase {
    const char* what;
    uint8_t prgUnits;
    std::vector<uint32_t> banks;
    uint32_t report;
};

// The bank-ID image through "prg": each CPU page shows the bank the default
// mapping gives it, reported on the bank bus as one 32-bit write.
TEST_F(ConsoleBuses, BankIdImagesThroughThePrgBus) {
    wire();
    const BankCase cases[] = {
        {"16 KB", 1, {0, 1, 0, 1}, 0x01000100},
        {"32 KB", 2, {0, 1, 2, 3}, 0x03020100},
        {"48 KB: mask 5 makes banks 2 and 3 read 0 and 1", 3, {0, 1, 0, 1}, 0x01000100},
        {"128 KB", 8, {0, 1, 2, 3}, 0x03020100},
    };
    for (const BankCase& b : cases) {
        SCOPED_TRACE(b.what);
        bankBus_.accesses.clear();
        ASSERT_EQ(0, download(bankIdImage(b.prgUnits, 1)));
        EXPECT_EQ(b.banks, prgBanks());
        for (uint32_t page = 0; page < 4; ++page) {
            EXPECT_EQ(b.banks[page], read(HVC_BUS_PRG, page * 0x2000)) << page;
            EXPECT_EQ(b.banks[page], read(HVC_BUS_PRG, page * 0x2000 + 0x1FFF)) << page;
            EXPECT_EQ(b.banks[page], c_->prgPages[page].bankNumber) << page;
        }
        EXPECT_EQ((std::vector<RecordingBus::Access>{{32, 8, b.report}}), bankBus_.accesses);
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}), chrBanks());
        // ROM pages drop writes.
        write(HVC_BUS_PRG, 0x0000, 0xEE);
        write(HVC_BUS_PPU, 0x0000, 0xEE);
        EXPECT_EQ(0u, read(HVC_BUS_PRG, 0x0000));
        EXPECT_EQ(0u, read(HVC_BUS_PPU, 0x0000));
    }
}

// The bank functions mask banks and report PRG changes.
TEST_F(ConsoleBuses, BankFunctionsMaskAndReport) {
    wire();
    ASSERT_EQ(0, download(bankIdImage(3, 1)));
    bankBus_.accesses.clear();
    setPrg8k(c_, 0, 6);
    EXPECT_EQ(4u, read(HVC_BUS_PRG, 0x0000)) << "bank 6 of a 48 KB image is bank 4";
    setPrg16k(c_, 2, 5);
    EXPECT_EQ((std::vector<uint32_t>{4, 1, 5, 4}), prgBanks()) << "pages 2 and 3 only";
    setPrg32k(c_, 2);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 4, 5}), prgBanks()) << "2 and 3 AND 5 are 0 and 1";
    EXPECT_EQ((std::vector<RecordingBus::Access>{{8, 8, 4}, {16, 12, 0x0405}, {32, 8, 0x05040100}}),
              bankBus_.accesses);

    setMirroring(c_, MIRROR_ONE_B);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}), nametables());
    setMirroring(c_, 5);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}), nametables());
    setNametables(c_, 0xE4);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}), nametables());
    setNametables(c_, 0x00);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}), nametables());

    // CHR RAM pages come back as ROM pages.
    ASSERT_EQ(0, download(bankIdImage(1, 0)));
    EXPECT_EQ(kPageRam, c_->ppuPages[kChrPage0].flags);
    resetChr(c_);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(kPageRom, c_->ppuPages[kChrPage0 + i].flags) << i;
}

TEST_F(ConsoleBuses, PictureChipMemoryAndTheOtherBuses) {
    // Vertical: 0x2400 is nametable B; 0x3000 repeats 0x2000.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x01)));
    write(HVC_BUS_PPU, 0x2000, 0x11);
    write(HVC_BUS_PPU, 0x2400, 0x22);
    EXPECT_EQ(0x22u, read(HVC_BUS_PPU, 0x2400));
    EXPECT_EQ(0x22u, read(HVC_BUS_PPU, 0x2C00));
    EXPECT_EQ(0x11u, read(HVC_BUS_PPU, 0x3000));
    EXPECT_EQ(0x22, c_->ciram[1][0]);
    // Horizontal: 0x2400 is nametable A.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x00)));
    write(HVC_BUS_PPU, 0x2000, 0x33);
    EXPECT_EQ(0x33u, read(HVC_BUS_PPU, 0x2400));
    EXPECT_EQ(0x33, c_->ciram[0][0]);
    // CHR RAM takes writes.
    ASSERT_EQ(0, download(bankIdImage(1, 0)));
    write(HVC_BUS_PPU, 0x1ABC, 0x44);
    EXPECT_EQ(0x44u, read(HVC_BUS_PPU, 0x1ABC));
    EXPECT_EQ(0x44, c_->chrMem[0x1ABC]);

    // "dppu" reads a page whatever its flags.
    ASSERT_EQ(0, download(bankIdImage(1, 1)));
    c_->ppuPages[kChrPage0 + 3].flags = 0;
    c_->ppuPages[kChrPage0 + 3].openBus = 0x99;
    EXPECT_EQ(0x99u, read(HVC_BUS_PPU, 0x0C00));
    EXPECT_EQ(3u, read(HVC_BUS_DPPU, 0x0C00));

    // "sound" answers the sample it is handed; the cycle tick does nothing.
    NKMOD_ADDRESSBUS* sound = bus(HVC_BUS_SOUND);
    sound->write16(sound, 0, 0x1234);
    EXPECT_EQ(0xFFFFFFFBu, sound->read(sound, 0xFFFFFFFB));
    // "ext0" and "ext1" drop writes by default; "ext1" reads 0.
    write(HVC_BUS_EXT0, 0x20, 0x55);
    write(HVC_BUS_EXT1, 0x0000, 0x55);
    EXPECT_EQ(0u, read(HVC_BUS_EXT1, 0x0000));
}

// Nothing on the console drives the data bus at 0x4020-0x5FFF: without a
// board that answers there, every read says so, and the CPU reads the last
// byte its bus carried. A load puts the default back.
TEST_F(ConsoleBuses, NothingAnswersTheExpansionAreaByDefault) {
    for (uint32_t address : {0x0020u, 0x1000u, 0x1FFFu}) {
        EXPECT_EQ(NKBUS_UNDRIVEN, read(HVC_BUS_EXT0, address)) << std::hex << address;
    }
    ASSERT_EQ(0, download(bankIdImage(1, 1)));
    bus(HVC_BUS_EXT0)->read = host->busReadDefault;
    ASSERT_EQ(0, download(bankIdImage(1, 1)));
    EXPECT_EQ(NKBUS_UNDRIVEN, read(HVC_BUS_EXT0, 0x1000));
}

TEST_F(ConsoleBuses, TheMemoryViewReadsThePictureChipSpace) {
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x01)));
    NKMOD_MEMORYCTRL* m = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETMEMORYCTRL, 0, &m));
    const NKMOD_MEMSPACE* spaces = nullptr;
    ASSERT_EQ(1u, m->getMemorySpaces(m, &spaces));
    EXPECT_EQ(u"memory", std::u16string(spaces[0].name));
    EXPECT_EQ(0u, spaces[0].first);
    EXPECT_EQ(0x3FFFu, spaces[0].last);
    EXPECT_EQ(-2, m->reserved1(m));
    EXPECT_EQ(5u, m->readMemory(m, 0x1400));
    EXPECT_EQ(0, m->writeMemory(m, 0x12400, 0x66)) << "cut to 16 bits";
    EXPECT_EQ(0x66u, m->readMemory(m, 0x2400));
    EXPECT_EQ(0x66, c_->ciram[1][0]);
}

// The picture unit's "sync" as the console uses it: what it was told the
// board watches, and the picture memory as it stood at each catch-up.
struct PictureSync {
    NKMOD_ADDRESSBUS bus; // first
    HvcConsole* console = nullptr;
    std::vector<uint32_t> watches;
    struct Seen {
        const uint8_t* pages[16];
        uint8_t flags[16];
        uint8_t byte; // picture memory 0x0010
        uint32_t changes; // the host's change counter of direct access
    };
    std::vector<Seen> seen;

    Seen now() const {
        Seen s{};
        for (uint32_t k = 0; k < 16; ++k) {
            s.pages[k] = console->ppuPages[k].page;
            s.flags[k] = console->ppuPages[k].flags;
        }
        s.byte = console->ppuPages[0].page ? console->ppuPages[0].page[0x10] : 0;
        s.changes = console->directChanges ? *console->directChanges : 0;
        return s;
    }
    static bool same(const Seen& a, const Seen& b) {
        return std::memcmp(a.pages, b.pages, sizeof a.pages) == 0 &&
               std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 && a.byte == b.byte;
    }

    PictureSync() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t) -> uint32_t {
            auto* s = reinterpret_cast<PictureSync*>(b);
            s->seen.push_back(s->now());
            return 0;
        };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t, uint32_t v) {
            reinterpret_cast<PictureSync*>(b)->watches.push_back(v);
        };
        bus.write16 = bus.write32 = [](NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {};
    }
};

// The picture unit hears what the board watches once it is wired and after
// every load, so it may hold back the fetches nobody else sees, and after
// every reset, which may clear what the board saw of A12.
TEST_F(ConsoleBuses, ThePictureUnitLearnsWhatTheBoardWatches) {
    PictureSync sync;
    sync.console = c_;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 15, 0, &sync.bus));
    ASSERT_EQ(0, download(bankIdImage(2, 2, 0x30)));        // mapper 3
    ASSERT_EQ(0, download(bankIdImage(16, 32, 0x40)));      // MMC3
    ASSERT_EQ(0, control(NKCTRL_RESET, 0));
    ASSERT_EQ(0, download(bankIdImage(8, 16, 0x90)));       // MMC2
    ASSERT_EQ(0, download(bankIdImage(2, 2, 0x30)));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, HVC_WATCH_A12, HVC_WATCH_A12, HVC_WATCH_ORDER, 0}), sync.watches);
}

// Before a page of the picture memory moves (a bank, the nametables, a
// debugger's write), the unit is caught up: every fetch due so far reads
// the memory as it was.
TEST_F(ConsoleBuses, ThePictureUnitIsCaughtUpBeforeItsPagesMove) {
    PictureSync sync;
    sync.console = c_;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 15, 0, &sync.bus));
    NKMOD_MEMORYCTRL* m = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETMEMORYCTRL, 0, &m));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::function<void()> move;
    };
    const Case cases[] = {
        {"a mapper's CHR switch", bankIdImage(2, 2, 0x30), [&] { write(HVC_BUS_PRG, 0, 1); }},
        {"setChr1k", bankIdImage(2, 2), [&] { setChr1k(c_, 3, 9); }},
        {"setChr8k", bankIdImage(2, 2), [&] { setChr8k(c_, 8); }},
        {"resetChr on CHR RAM", bankIdImage(2, 0), [&] { resetChr(c_); }},
        {"setMirroring", bankIdImage(2, 2), [&] { setMirroring(c_, MIRROR_ONE_B); }},
        {"setNametables", bankIdImage(2, 2), [&] { setNametables(c_, 0xE4); }},
        {"the namco163's nametable page", bankIdImage(8, 16, 0x30, 0x10), [&] { write(HVC_BUS_PRG, 0x4000, 0xE1); }},
        {"a debugger's write", bankIdImage(2, 0), [&] { m->writeMemory(m, 0x0010, 0x5A); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(0, download(k.image));
        sync.seen.clear();
        const PictureSync::Seen before = sync.now();
        k.move();
        EXPECT_FALSE(PictureSync::same(before, sync.now())) << "the case moves nothing";
        ASSERT_FALSE(sync.seen.empty());
        EXPECT_TRUE(PictureSync::same(before, sync.seen.front()));
    }
}

// The picture chip reads the pages in place while the console's own read
// handler serves them, and a board's own handler (it watches the reads) gets
// every read, but for a board that watches A12 alone (the chip brings it the
// reads that change A12). A page move first catches the chip up, which may
// map the pages as they still are, and only then moves the host's change
// counter.
TEST_F(ConsoleBuses, ThePictureChipReadsThePagesInPlace) {
    NKMOD_BUSDIRECT* direct = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | HVC_BUS_PPU, 0, &direct));
    ASSERT_NE(nullptr, direct->changes);
    PictureSync sync;
    sync.console = c_;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 15, 0, &sync.bus));
    ASSERT_EQ(0, download(bankIdImage(2, 2, 0x30))); // mapper 3, vertical nametables
    NKMOD_BUSPAGE page{};
    direct->map(direct, 0x0523, &page);
    ASSERT_NE(nullptr, page.read);
    EXPECT_EQ(1u, *page.read);
    EXPECT_EQ(0x400u - 0x123u, page.length);
    EXPECT_EQ(nullptr, page.write);
    direct->map(direct, 0x2C05, &page);
    EXPECT_EQ(c_->ciram[1] + 5, page.read);

    sync.seen.clear();
    const uint32_t before = *direct->changes;
    write(HVC_BUS_PRG, 0, 1);
    ASSERT_FALSE(sync.seen.empty());
    EXPECT_EQ(before, sync.seen.front().changes);
    EXPECT_NE(before, *direct->changes);
    direct->map(direct, 0x0000, &page);
    ASSERT_NE(nullptr, page.read);
    EXPECT_EQ(8u, *page.read);

    ASSERT_EQ(0, download(bankIdImage(8, 16, 0x90))); // MMC2
    for (uint32_t address : {0x0000u, 0x1C00u, 0x2000u}) {
        direct->map(direct, address, &page);
        EXPECT_EQ(nullptr, page.read) << address;
    }
    ASSERT_EQ(0, download(bankIdImage(16, 32, 0x40))); // MMC3: in place, CHR bank 7 at 0x1C00
    direct->map(direct, 0x1C05, &page);
    ASSERT_NE(nullptr, page.read);
    EXPECT_EQ(7u, *page.read);
}

// ---------------------------------------------------------------------------
// Reset, mapper phases, menus
// ---------------------------------------------------------------------------

std::vector<uint32_t> phases;
void spyMapper(HvcConsole*, uint32_t phase) { phases.push_back(phase); }

class ConsoleControl : public test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
        phases.clear();
    }
};

TEST_F(ConsoleControl, ResetsFillTheNametablesAndRunTheMapper) {
    ASSERT_EQ(0, download(bankIdImage(1, 1)));
    c_->mapperInit = spyMapper;
    std::memset(c_->ciram, 0x12, sizeof c_->ciram);
    EXPECT_EQ(0, control(NKCTRL_RESET, 0));
    EXPECT_EQ(0x12, c_->ciram[0][0]) << "a warm reset keeps the nametables";
    EXPECT_EQ(0, control(NKCTRL_RESET, 1));
    for (int page = 0; page < 2; ++page) {
        for (uint32_t k = 0; k < kNametableBytes; ++k) ASSERT_EQ(0xFF, c_->ciram[page][k]) << page << " " << k;
    }
    EXPECT_EQ(0x12, c_->ciram[2][0]) << "pages C and D stay";
    EXPECT_EQ((std::vector<uint32_t>{NES_MAPPER_RESET, NES_MAPPER_RESET}), phases);

    intPin_.levels.clear();
    EXPECT_EQ(0, control(NKCTRL_RESETIO));
    EXPECT_EQ(std::vector<int32_t>{1}, intPin_.levels);
    hvcDriveInt(c_, 0);
    EXPECT_EQ((std::vector<int32_t>{1, 0}), intPin_.levels);
    EXPECT_EQ(0, c_->intLevel);
}

TEST_F(ConsoleControl, TheDiskMenuChangesSidesOnce) {
    EXPECT_FALSE(diskMenu_.enabled[0]) << "disabled when the menu is wired";
    EXPECT_FALSE(basicMenu_.enabled[0]);
    c_->diskBiosLoaded = 1;
    ASSERT_EQ(0, download(test::numberedDisk(4), u"game.fds"));
    c_->mapperInit = spyMapper;
    struct Step {
        uint64_t command;
        int32_t result;
        uint8_t side;
        std::vector<uint32_t> phases;
    };
    const Step steps[] = {
        {2, 0, 1, {}}, // side 1 is in the drive after the load
        {3, 0, 2, {NES_MAPPER_DISKSIDE + 2}},
        {3, 0, 2, {}}, // the side in the drive again: nothing
        {5, 0, 4, {NES_MAPPER_DISKSIDE + 4}},
        {1, 0, 0, {NES_MAPPER_DISKSIDE}},
        {0, NKRESULT_BADARG, 0, {}}, // the heading names no side
        {6, NKRESULT_BADARG, 0, {}},
        {9, NKRESULT_BADARG, 0, {}},
        {7, NKRESULT_FAILED, 0, {}}, // the BASIC commands, without a file
        {8, NKRESULT_FAILED, 0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        phases.clear();
        EXPECT_EQ(s.result, control(NKCTRL_SELECTMENU, s.command));
        EXPECT_EQ(s.side, c_->diskSide);
        EXPECT_EQ(s.phases, phases);
        for (uint32_t item = 1; item <= 5; ++item) EXPECT_EQ(item == s.side + 1u, diskMenu_.checked[item]) << item;
    }

    // A cartridge takes the disk out of the drive and disables both menus.
    EXPECT_EQ(0, control(NKCTRL_SELECTMENU, 4));
    diskMenu_.enabled[0] = basicMenu_.enabled[0] = true;
    ASSERT_EQ(0, download(bankIdImage(1, 1)));
    EXPECT_EQ(0, c_->diskSide);
    EXPECT_FALSE(diskMenu_.checked[4]);
    EXPECT_FALSE(diskMenu_.enabled[0]);
    EXPECT_FALSE(basicMenu_.enabled[0]);

    for (uint32_t item = 1; item <= 5; ++item) EXPECT_FALSE(diskMenu_.enabled[item]) << item;
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SELECTMENU, 3)) << "a cartridge has no disk side";

    // A smaller disk after a larger one: only its own sides are offered.
    ASSERT_EQ(0, download(test::numberedDisk(2), u"small.fds"));
    for (uint32_t item = 1; item <= 5; ++item) EXPECT_EQ(item <= 3, diskMenu_.enabled[item]) << item;
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SELECTMENU, 4)) << "side 3 of a two-side disk";

    // Without a mapper only the marks change.
    c_->mapperInit = nullptr;
    phases.clear();
    EXPECT_EQ(0, control(NKCTRL_SELECTMENU, 1));
    EXPECT_TRUE(diskMenu_.checked[1]);
    EXPECT_FALSE(diskMenu_.checked[2]);
    EXPECT_TRUE(phases.empty());
}

// The path's extension marks where the image came from.
TEST_F(ConsoleControl, ImageOrigins) {
    const std::vector<uint8_t> image = bankIdImage(1, 1);
    const struct {
        const char16_t* path;
        uint16_t origin;
    } cases[] = {
        {u"dir/game.zip", HVC_ORIGIN_ZIP}, {u"GAME.ZIP", HVC_ORIGIN_ZIP}, {u"source.Asm", HVC_ORIGIN_ASM},
        {u"game.nes", 0},                  {u"zip.nes", 0},               {nullptr, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, download(image, c.path));
        EXPECT_EQ(c.origin, c_->imageOrigin);
        EXPECT_EQ(c.path ? std::u16string(c.path) : std::u16string(), std::u16string(c_->imagePath));
    }
    // A path too long for the field is cut, never overrun.
    const std::u16string longPath(400, u'x');
    ASSERT_EQ(0, download(image, longPath.c_str()));
    EXPECT_EQ(longPath.substr(0, kPathUnits - 1), std::u16string(c_->imagePath));
}

// ---------------------------------------------------------------------------
// The battery save
// ---------------------------------------------------------------------------

class BatterySave : public test::ConsoleTest {
protected:
    int32_t backup(std::vector<uint8_t>* out = nullptr) {
        const int32_t size = control(NKCTRL_BACKUPSTATE, 0, nullptr);
        if (out && size > 0) {
            out->assign(static_cast<size_t>(size), 0xEE);
            EXPECT_EQ(size, control(NKCTRL_BACKUPSTATE, out->size(), out->data()));
        }
        return size;
    }
    int32_t restore(const std::vector<uint8_t>& data) {
        return control(NKCTRL_RESTORESTATE, data.size(), const_cast<uint8_t*>(data.data()));
    }
};

TEST_F(BatterySave, WholeRamOrNothing) {
    // No battery: no record, and nothing to restore into.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x00)));
    c_->prgRam[0] = 1;
    EXPECT_EQ(0, backup());
    EXPECT_EQ(NKRESULT_FAILED, restore(std::vector<uint8_t>(8192, 1)));

    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x02)));
    EXPECT_EQ(0, backup()) << "a RAM that never held data has no record";
    EXPECT_EQ(NKRESULT_FAILED, restore(std::vector<uint8_t>(8191, 1)));
    EXPECT_EQ(NKRESULT_FAILED, restore(std::vector<uint8_t>(8193, 1)));
    EXPECT_EQ(0, c_->prgRam[0]);

    write(HVC_BUS_EXT1, 0x1FFF, 0x7E);
    std::vector<uint8_t> saved;
    ASSERT_EQ(8192, backup(&saved));
    EXPECT_EQ(0x7E, saved[0x1FFF]);
    EXPECT_EQ(0, saved[0]);
}

// A save the game erased is saved as zeros: the old file must not come back.
TEST_F(BatterySave, AnErasedSaveIsWrittenAsZeros) {
    std::vector<uint8_t> data(8192, 0);
    data[5] = 0x42;
    // Restored, then erased.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x02)));
    ASSERT_EQ(0, restore(data));
    EXPECT_EQ(0x42u, read(HVC_BUS_EXT1, 5));
    write(HVC_BUS_EXT1, 5, 0);
    std::vector<uint8_t> saved;
    ASSERT_EQ(8192, backup(&saved));
    EXPECT_EQ(std::vector<uint8_t>(8192, 0), saved);

    // Written, saved once, then erased.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x02)));
    EXPECT_EQ(0, backup());
    write(HVC_BUS_EXT1, 9, 1);
    ASSERT_EQ(8192, backup());
    write(HVC_BUS_EXT1, 9, 0);
    ASSERT_EQ(8192, backup(&saved));
    EXPECT_EQ(std::vector<uint8_t>(8192, 0), saved);

    // The next image starts without a save.
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x02)));
    EXPECT_EQ(0, backup());
}

// ---------------------------------------------------------------------------
// Files: disk BIOS, the file slot's reader
// ---------------------------------------------------------------------------

TEST_F(ConsoleControl, DiskBios) {
    std::vector<uint8_t> bios(8192 + 100);
    for (size_t k = 0; k < bios.size(); ++k) bios[k] = static_cast<uint8_t>(k * 7);
    ScratchFile full("bios-full.rom", bios);
    ScratchFile shortFile("bios-short.rom", std::vector<uint8_t>(8191, 0x55));
    const std::u16string missing = nk::test::scratchPath("bios-missing.rom");

    nk::test::logClear();
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(full.path())));
    EXPECT_EQ(0, std::memcmp(c_->diskBios, bios.data(), 8192));
    EXPECT_TRUE(test::logTexts().empty());
    EXPECT_EQ(1, c_->diskBiosLoaded);

    for (const char16_t* path : {shortFile.path(), missing.c_str()}) {
        std::memset(c_->diskBios, 0x77, sizeof c_->diskBios);
        nk::test::logClear();
        EXPECT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path)));
        EXPECT_EQ(std::vector<std::string>{"bios " + narrow(path)}, test::logTexts());
        EXPECT_EQ(std::vector<uint8_t>(8192, 0), std::vector<uint8_t>(c_->diskBios, c_->diskBios + 8192));
        EXPECT_EQ(0, c_->diskBiosLoaded);
    }
    // No path names no BIOS: zeros, no message.
    std::memset(c_->diskBios, 0x77, sizeof c_->diskBios);
    nk::test::logClear();
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(u"")));
    EXPECT_TRUE(test::logTexts().empty());
    EXPECT_EQ(0, c_->diskBios[0]);
}

TEST_F(ConsoleControl, TheFileSlotReaderHandsOverImages) {
    NKMOD_PROGRAM program{};
    EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETDATA, 0, &program)) << "nothing read yet";

    const std::vector<uint8_t> image = bankIdImage(1, 1);
    ScratchFile file("reader.nes", image);
    NKMOD_LOADREQUEST request{};
    request.path = file.path();
    request.maxSize = 0x200010;
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    EXPECT_EQ(NKPROGRAM_LOADED, program.flags);
    EXPECT_EQ(1, program.version);
    EXPECT_EQ(std::u16string(file.path()), std::u16string(program.path));
    EXPECT_EQ(u"reader.nes", std::u16string(program.name));
    EXPECT_EQ(u"nes", std::u16string(program.extension));
    ASSERT_EQ(image.size(), program.size);
    EXPECT_EQ(image, std::vector<uint8_t>(program.data, program.data + program.size));
    EXPECT_EQ(nullptr, program.debugInfo);
    EXPECT_EQ(0, control(NKCTRL_DOWNLOAD, 0, &program));

    // A file larger than the slot takes is not read; the message says by
    // how much.
    request.maxSize = static_cast<uint32_t>(image.size() - 1);
    nk::test::logClear();
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_PARSEFILE, 0, &request));
    EXPECT_EQ(std::vector<std::string>{"over the slot " + narrow(file.path()) + " 24592 24591"}, test::logTexts());
    EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETDATA, 0, &program));

    // A missing file.
    const std::u16string missing = nk::test::scratchPath("missing.nes");
    request.path = missing.c_str();
    request.maxSize = 0;
    nk::test::logClear();
    EXPECT_EQ(NKRESULT_FAILED, control(NKCTRL_PARSEFILE, 0, &request));
    EXPECT_EQ(std::vector<std::string>{"not read " + narrow(missing)}, test::logTexts());
}

TEST_F(ConsoleControl, TheFileSlotReaderOpensZipArchives) {
    const std::vector<uint8_t> image = bankIdImage(2, 1, 0x01);
    ScratchFile zip("game.zip", storedZip({{"readme.txt", {'t', 'e', 'x', 't'}}, {"Game.NES", image}}));
    NKMOD_LOADREQUEST request{};
    request.path = zip.path();
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    NKMOD_PROGRAM program{};
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    EXPECT_EQ(NKPROGRAM_LOADED | NKPROGRAM_ZIP, program.flags);
    ASSERT_EQ(image.size(), program.size);
    EXPECT_EQ(image, std::vector<uint8_t>(program.data, program.data + program.size));
    ASSERT_EQ(0, control(NKCTRL_DOWNLOAD, 0, &program));
    EXPECT_EQ(HVC_ORIGIN_ZIP, c_->imageOrigin);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), prgBanks());

    // A member larger than the slot takes is refused with the reason, as a
    // plain file is, not handed over.
    request.maxSize = static_cast<uint32_t>(image.size() - 1);
    nk::test::logClear();
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_PARSEFILE, 0, &request));
    EXPECT_EQ(std::vector<std::string>{"member over the slot " + narrow(zip.path()) + " Game.NES 40976"},
              test::logTexts());
    EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETDATA, 0, &program));
}

// An archive's word on a member's size decides before anything is inflated:
// a member that declares more than the slot takes is refused by that size,
// whatever it holds (a 300 KB archive once made the reader hold 313 MB), and
// one that holds more than it declares gives its declared bytes and no more.
TEST_F(ConsoleControl, ZipMembersAreTakenByTheSizeTheyDeclare) {
    const std::vector<uint8_t> image = bankIdImage(1, 1); // 24,592 bytes
    std::vector<uint8_t> longer = image;
    longer.insert(longer.end(), 5000, 0xEE);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t declared;
        int32_t result;
        std::string log; // after the archive's path
    };
    const Case cases[] = {
        {"declaring 300 MB", image, 300u << 20, NKRESULT_BADARG, " game.nes 314572800"},
        {"declaring a byte over the slot", image, 0x200011, NKRESULT_BADARG, " game.nes 2097169"},
        {"holding more than it declares", longer, 24592, NKRESULT_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile zip("declared.zip", storedZip({{"game.nes", c.bytes}}, {c.declared}));
        NKMOD_LOADREQUEST request{};
        request.path = zip.path();
        request.maxSize = 0x200010; // the shipped slot's
        nk::test::logClear();
        EXPECT_EQ(c.result, control(NKCTRL_PARSEFILE, 0, &request));
        NKMOD_PROGRAM program{};
        if (c.result != NKRESULT_OK) {
            EXPECT_EQ(std::vector<std::string>{"member over the slot " + narrow(zip.path()) + c.log}, test::logTexts());
            EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETDATA, 0, &program));
            continue;
        }
        EXPECT_TRUE(test::logTexts().empty());
        ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
        ASSERT_EQ(c.declared, program.size);
        EXPECT_EQ(image, std::vector<uint8_t>(program.data, program.data + program.size));
        EXPECT_EQ(0, control(NKCTRL_DOWNLOAD, 0, &program));
    }
}

// A 6502 source through the file slot's reader: the console's assembler
// makes a cartridge of it, with debug information.
TEST_F(ConsoleControl, TheAssemblerMakesCartridgesOfSources) {
    ScratchFile source("game.asm",
                       " .INESPRG 2\n .INESMAP 0\n .ORG $8000\nSTART: LDA #1\n JMP START\n"
                       " .BANK 3\n .ORG $FFFC\n .DW START, START\n");
    NKMOD_LOADREQUEST request{};
    request.path = source.path();
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    NKMOD_PROGRAM program{};
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    EXPECT_EQ(NKPROGRAM_DEBUGSTEP, program.flags);
    EXPECT_EQ(u"game.asm", std::u16string(program.name));
    EXPECT_EQ(u"asm", std::u16string(program.extension));
    ASSERT_EQ(16u + 0x8000u, program.size);
    EXPECT_EQ(0, std::memcmp(program.data, "NES\x1A\x02\x00\x00\x00", 8));
    NKMOD_DEBUGINFO* info = program.debugInfo;
    ASSERT_NE(nullptr, info);
    const NKMOD_SRCLINE* line = info->findLine(info, 0x8000);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(4, line->line);
    ASSERT_EQ(0, control(NKCTRL_DOWNLOAD, 0, &program));
    EXPECT_EQ(HVC_ORIGIN_ASM, c_->imageOrigin);
    EXPECT_EQ(0xA9u, read(HVC_BUS_PRG, 0x0000));
    EXPECT_EQ(0x4Cu, read(HVC_BUS_PRG, 0x0002));
    EXPECT_EQ(0x00u, read(HVC_BUS_PRG, 0x7FFC));
    EXPECT_EQ(0x80u, read(HVC_BUS_PRG, 0x7FFD));

    // A source that does not assemble leaves the cartridge's debug
    // information as it was.
    ScratchFile broken("broken.asm", " LDA\n");
    request.path = broken.path();
    EXPECT_EQ(NKRESULT_FAILED, control(NKCTRL_PARSEFILE, 0, &request));
    EXPECT_EQ(line, info->findLine(info, 0x8000));

    // An image read afterwards replaces the assembly.
    const std::vector<uint8_t> image = bankIdImage(1, 1);
    ScratchFile file("after.nes", image);
    request.path = file.path();
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    EXPECT_EQ(nullptr, program.debugInfo);
    EXPECT_EQ(image.size(), program.size);
}

}  // namespace
}  // namespace platform
