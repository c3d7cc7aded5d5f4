// The uPD765 controller with the FDD drive, built by the host from this
// build's module files (peripheral, mediaload), worked as a program works it:
// command bytes through the data register while the main status register
// asks for them, the execution phase's data bytes, the result bytes; INT and
// TC on the controller's pins. The disks are D88 files made for each case
// (sectors with deleted marks, CRC errors, missing marks, wrong cylinders,
// FM sectors, a write-protected disk) and SF-7000 raw images; what is
// written is saved on eject and read again after the disk goes back in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_testing.h"
#include "machine.h"
#include "runner.h"
#include "upd765.h"
#include "testsupport/testing.h"

namespace {

namespace fs = std::filesystem;
using media::test::buildD88;
using media::test::D88Disk;
using media::test::D88Sector;
using media::test::D88Track;
using media::test::sectorBytes;

// 8,000,000 ticks a second: a byte of MFM (32 us) is 256 ticks.
constexpr uint32_t kByteTicks = 256;

const char* kDescription = R"([nuvokfileinfo]
name = "uPD765 and FDD"
version = 1
[keyconfig]
[module]
clk = clockgen(4000000)
fdc = uPD765
fdd = FDD(1)
drive = menu("Disk", "Insert...", "Disk 1", "Disk 2", "Eject", "New...")
insert = filesel(open, "Disk", "d88;d77;sf7;zip")
[assign]
fdc.FDD = fdd.addressbus
fdc.WPRT = fdd.WPRT
fdd.menu = drive.menu
drive(1) = insert
[setup]
nuvok = clockgen(clk.clk)
nuvok = menu(file, drive)
)";

// Result bytes of a transfer: ST0, ST1, ST2, C, H, R, N.
using Result = std::vector<uint8_t>;

struct IntProbe {
    NKMOD_PININPUT cell; // first
    int32_t level = 0;
    uint32_t rises = 0;
    IntProbe() {
        cell = {[](NKMOD_PININPUT* c, int32_t v) {
                    IntProbe* p = reinterpret_cast<IntProbe*>(c);
                    if (v && !p->level) ++p->rises;
                    p->level = v;
                },
                0};
    }
};

// A disk with a cylinder of each kind of trouble.
//   cylinder 0, both sides: 16 good sectors of 256 bytes
//   cylinder 1, side 0: R1 good, R2 deleted, R3 data CRC error, R4 ID CRC
//     error, R5 no data mark, R6 no ID mark, R7 good
//   cylinder 2, side 0: IDs that say cylinder 3; cylinder 4: IDs of C 0xFF
//   cylinder 3, side 0: two FM sectors of 128 bytes
//   cylinder 6, side 0: N = 0 sectors of 128 bytes
D88Disk troubleDisk() {
    D88Disk d;
    d.name = "TROUBLE";
    d.tracks.push_back(media::test::fullTrack(0, 0, 16, 1));
    d.tracks.push_back(media::test::fullTrack(0, 1, 16, 1));
    D88Track marks = media::test::fullTrack(1, 0, 7, 1);
    marks.sectors[1].deleted = 0x10;
    marks.sectors[2].status = 0xB0;
    marks.sectors[3].status = 0xA0;
    marks.sectors[4].status = 0xF0;
    marks.sectors[5].status = 0xE0;
    d.tracks.push_back(marks);
    D88Track wrong = media::test::fullTrack(2, 0, 4, 1);
    for (D88Sector& s : wrong.sectors) s.c = 3;
    d.tracks.push_back(wrong);
    D88Track bad = media::test::fullTrack(4, 0, 2, 1);
    for (D88Sector& s : bad.sectors) s.c = 0xFF;
    d.tracks.push_back(bad);
    D88Track fm = media::test::fullTrack(3, 0, 2, 0);
    for (D88Sector& s : fm.sectors) s.density = 0x40;
    d.tracks.push_back(fm);
    d.tracks.push_back(media::test::fullTrack(6, 0, 3, 0));
    return d;
}

class FloppyMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::path(NUVOK_TEST_TMP) / info->name();
        fs::remove_all(folder_, ignored_);
        fs::create_directories(folder_);
        runner_ = std::make_unique<nk::runner::Machine>(nk::runner::widen(UPD765_PROGRAM_DIR),
                                                        nk::runner::Description::text(kDescription, "upd765"));
        ASSERT_TRUE(runner_->ok()) << runner_->error();
        ASSERT_TRUE(runner_->findMemory("fdc.DB:0", &db_)) << runner_->error();
        NkConnectionPoint* fdc = nk::findPoint(runner_->record(), u"fdc.TC");
        ASSERT_NE(fdc, nullptr);
        fdc_ = fdc->instance;
        ASSERT_EQ(0, fdc_->control(fdc_, NKCTRL_SETPIN | 5, 0, &int_.cell));
        ASSERT_EQ(0, fdc_->control(fdc_, NKCTRL_GETPIN | 3, 0, &tc_));
        NkConnectionPoint* fdd = nk::findPoint(runner_->record(), u"fdd.menu");
        ASSERT_NE(fdd, nullptr);
        fdd_ = fdd->instance;
    }
    void TearDown() override { runner_.reset(); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return path.generic_string();
    }
    std::vector<uint8_t> contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Through the menu's insert item, then a second for the drive.
    void insert(const std::string& path) {
        ASSERT_EQ(0, openDisk(path)) << runner_->error();
        run(8000000 + 10000);
    }
    // The insert item's file selection, as its menu item opens it.
    int32_t openDisk(const std::string& path) {
        const NKMOD_MENUINFO* menu = runner_->record()->menus[NKMENU_HOST_FILE];
        for (uint32_t i = 0; menu && i < menu->itemCount; ++i) {
            if (menu->items[i].fileSelCount) return runner_->openFileInSlot(menu->items[i].slotCode, path);
        }
        ADD_FAILURE() << "no insert item";
        return NKRESULT_FAILED;
    }
    int32_t menu(uint32_t command) {
        char16_t empty[1] = {0};
        return fdd_->control(fdd_, NKCTRL_SELECTMENU, command, empty);
    }
    void run(uint64_t ticks) { ASSERT_EQ(runner_->runTicks(ticks), NKSTOP_PAUSE); }

    uint8_t msr() { return static_cast<uint8_t>(runner_->read(db_)); }
    // Waits (in steps of a byte's time, at most a few turns of the disk) for
    // the main status register to show bits under a mask.
    bool waitFor(uint8_t mask, uint8_t bits, uint32_t limit = 40000) {
        for (uint32_t k = 0; k < limit; ++k) {
            if ((msr() & mask) == bits) return true;
            run(kByteTicks / 2);
        }
        return false;
    }
    // A command, each byte when RQM asks with DIO clear.
    void command(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) {
            ASSERT_TRUE(waitFor(MSR_RQM_DIO, 0x80)) << std::hex << int(msr());
            runner_->write(db_.at(1), b);
        }
    }
    // The data of an execution phase that sends it, until the result phase.
    std::vector<uint8_t> readData(size_t stopAfter = SIZE_MAX) {
        std::vector<uint8_t> data;
        for (;;) {
            if (!waitFor(0x80, 0x80)) {
                ADD_FAILURE() << "no byte and no result";
                break;
            }
            const uint8_t status = msr();
            if (!(status & 0x20)) break; // the result phase
            EXPECT_EQ(status & 0x40, 0x40) << "a byte to read";
            EXPECT_EQ(int_.level, 1) << "INT asks for each byte";
            data.push_back(static_cast<uint8_t>(runner_->read(db_.at(1))));
            EXPECT_EQ(int_.level, 0);
            if (data.size() == stopAfter) break;
        }
        return data;
    }
    void writeData(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) {
            ASSERT_TRUE(waitFor(0xE0, 0xA0)) << std::hex << int(msr());
            runner_->write(db_.at(1), b);
        }
    }
    Result results() {
        Result out;
        EXPECT_TRUE(waitFor(0xC0, 0xC0));
        EXPECT_EQ(msr() & 0x10, 0x10) << "CB in the result phase";
        while ((msr() & 0xC0) == 0xC0 && out.size() < 8) out.push_back(static_cast<uint8_t>(runner_->read(db_.at(1))));
        EXPECT_EQ(msr() & 0xD0, 0x80) << "idle after the last result byte";
        return out;
    }
    void pulseTc() {
        tc_->handler(tc_, 1);
        tc_->handler(tc_, 0);
    }
    // READ DATA and its variants: the command byte's flags, head and unit,
    // then C, H, R, N, EOT, GPL, DTL.
    void transfer(uint8_t code, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t eot, uint8_t dtl = 0xFF,
                  uint8_t unitHead = 0xFF) {
        command({code, static_cast<uint8_t>(unitHead == 0xFF ? h << 2 : unitHead), c, h, r, n, eot, 0x0E, dtl});
    }
    // A seek, waited for by its interrupt (steps of up to 32 ms each).
    void seek(uint8_t unit, uint8_t cylinder) {
        command({0x0F, unit, cylinder});
        for (int k = 0; k < 200 && !int_.level; ++k) run(100000);
        ASSERT_EQ(int_.level, 1) << "the seek ended";
        command({0x08});
        const Result r = results();
        ASSERT_EQ(r, (Result{static_cast<uint8_t>(0x20 | unit), cylinder}));
    }
    // The reset's ready changes, taken.
    void takeReadyChanges() {
        for (uint8_t unit = 0; unit < 4; ++unit) {
            command({0x08});
            EXPECT_EQ(results(), (Result{static_cast<uint8_t>(0xC0 | unit), 0}));
        }
    }

    static constexpr uint8_t MSR_RQM_DIO = 0xC0;
    fs::path folder_;
    std::error_code ignored_;
    std::unique_ptr<nk::runner::Machine> runner_;
    nk::runner::MemoryRef db_;
    NKMOD_INSTANCE* fdc_ = nullptr;
    NKMOD_INSTANCE* fdd_ = nullptr;
    NKMOD_PININPUT* tc_ = nullptr;
    IntProbe int_;
};

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(FloppyMachine, ResetReadyChangesInvalidCommandsAndSpecify) {
    EXPECT_EQ(msr(), 0x80);
    EXPECT_EQ(int_.level, 1) << "the reset's ready changes";
    takeReadyChanges();
    EXPECT_EQ(int_.level, 0);
    command({0x08});
    EXPECT_EQ(results(), Result{0x80}) << "no interrupt to report: invalid";
    for (uint8_t code : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x1F, 0xF4}) {
        command({code});
        EXPECT_EQ(msr(), 0xD0) << "RQM, DIO and CB: one result byte";
        EXPECT_EQ(results(), Result{0x80}) << int(code);
    }
    EXPECT_EQ(int_.rises, 1u) << "invalid commands raise no interrupt";
    command({0x03});
    EXPECT_EQ(msr(), 0x90) << "CB from the first byte on";
    command({0xDF, 0x03});
    EXPECT_EQ(msr(), 0x80) << "SPECIFY has no result";
    // Ready changes a program does not ask for are gone with the next command.
    fdc_->control(fdc_, NKCTRL_RESET, 1, nullptr);
    command({0x03, 0xDF, 0x03});
    command({0x08});
    EXPECT_EQ(results(), Result{0x80});
}

// The debugger's reads of the two registers answer what a read would (the
// status; the next result byte) and take nothing: the result phase, its
// bytes and INT stay for the program.
TEST_F(FloppyMachine, TheDebuggersReadsTakeNoResultByte) {
    command({0x08});
    ASSERT_EQ(msr(), 0xD0);
    ASSERT_EQ(int_.level, 1);
    const auto* fdc = reinterpret_cast<const periph::Upd765*>(reinterpret_cast<const char*>(fdc_) -
                                                              offsetof(periph::Upd765, instance));
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(fdc),
                                      reinterpret_cast<const uint8_t*>(fdc) + sizeof *fdc);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(runner_->peek(db_), 0xD0u);
        EXPECT_EQ(runner_->peek(db_.at(1)), 0xC0u) << "the first unit's ready change";
    }
    EXPECT_TRUE(before == std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(fdc),
                                               reinterpret_cast<const uint8_t*>(fdc) + sizeof *fdc))
        << "a debugger's read changed the controller";
    EXPECT_EQ(int_.level, 1);
    EXPECT_EQ(results(), (Result{0xC0, 0}));
}

TEST_F(FloppyMachine, SeekRecalibrateAndTheirInterrupts) {
    takeReadyChanges();
    insert(write("seek.d88", buildD88({troubleDisk()})));
    command({0x03, 0xDF, 0x03}); // steps of 6 ms
    command({0x0F, 0x04, 0x05}); // unit 0, head 1, cylinder 5
    EXPECT_EQ(msr(), 0x81) << "the command phase is free again; unit 0 busy";
    EXPECT_EQ(int_.level, 0);
    run(5 * 6 * 8000 - 100);
    EXPECT_EQ(int_.level, 0);
    run(200);
    EXPECT_EQ(int_.level, 1) << "five steps of 6 ms";
    command({0x08});
    EXPECT_EQ(results(), (Result{0x24, 5})) << "seek end, head 1, unit 0";
    EXPECT_EQ(msr(), 0x80);
    EXPECT_EQ(int_.level, 0);
    command({0x07, 0x00});
    run(2000000);
    command({0x08});
    EXPECT_EQ(results(), (Result{0x20, 0}));
    // A unit without a drive is not ready.
    command({0x0F, 0x01, 0x03});
    run(2000000);
    command({0x08});
    EXPECT_EQ(results(), (Result{0x69, 0}));
    // Sense drive status: ready, track 0, two sides, head 1.
    command({0x04, 0x04});
    EXPECT_EQ(results(), Result{0x3C});
    seek(0, 1);
    command({0x04, 0x00});
    EXPECT_EQ(results(), Result{0x28});
    command({0x04, 0x02});
    EXPECT_EQ(results(), Result{0x02}) << "unit 2: nothing";
}

TEST_F(FloppyMachine, ReadDataToTheEndOfTheCylinderOrTheTerminalCount) {
    takeReadyChanges();
    insert(write("read.d88", buildD88({troubleDisk()})));
    // One sector, EOT = R, no TC: the data, then end of cylinder.
    transfer(0x46, 0, 0, 1, 1, 1);
    EXPECT_EQ(readData(), sectorBytes(0, 0, 1, 256));
    EXPECT_EQ(int_.level, 1) << "the result phase's interrupt";
    const uint32_t rises = int_.rises;
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 1, 0, 1, 1}));
    EXPECT_EQ(int_.level, 0);
    EXPECT_EQ(int_.rises, rises);
    // Several sectors, ended by TC after the second: a normal end, R next.
    transfer(0x46, 0, 0, 3, 1, 16);
    EXPECT_EQ(readData(512), joined({sectorBytes(0, 0, 3, 256), sectorBytes(0, 0, 4, 256)}));
    pulseTc();
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 0, 0, 5, 1}));
    // TC after the last sector of the track: the next cylinder.
    transfer(0x46, 0, 0, 16, 1, 16);
    EXPECT_EQ(readData(256), sectorBytes(0, 0, 16, 256));
    pulseTc();
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 1, 0, 1, 1}));
    // Multi-track: side 0's last two sectors, then all of side 1.
    transfer(0xC6, 0, 0, 15, 1, 16);
    std::vector<uint8_t> expected = joined({sectorBytes(0, 0, 15, 256), sectorBytes(0, 0, 16, 256)});
    for (uint8_t r = 1; r <= 16; ++r) expected = joined({expected, sectorBytes(0, 1, r, 256)});
    EXPECT_EQ(readData(), expected);
    EXPECT_EQ(results(), (Result{0x44, 0x80, 0x00, 1, 0, 1, 1}));
    // N = 0: DTL bytes of the 128.
    seek(0, 6);
    transfer(0x46, 6, 0, 2, 0, 2, 0x40);
    const std::vector<uint8_t> whole = sectorBytes(6, 0, 2, 128);
    EXPECT_EQ(readData(), std::vector<uint8_t>(whole.begin(), whole.begin() + 64));
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 7, 0, 1, 0}));
}

// The IBM track layout at 250 kbit/s MFM: after a sector's last data byte
// come its CRC (2 bytes), gap 3 (at least the 32 bytes a read or write
// command's GPL gives for 16 sectors of 256 bytes, 50 as formatted), the
// next ID field (12 sync bytes, the 4-byte mark, C H R N, CRC: 22), gap 2
// (22) and the data field's sync and mark (16): the next sector's first byte
// is at least 2 + 32 + 22 + 22 + 16 + 1 = 95 byte times away, and at most
// 2 + 50 + 22 + 22 + 16 + 1 = 113.
constexpr uint32_t kNextDataMin = 95, kNextDataMax = 113;

TEST_F(FloppyMachine, TheNextSectorsDataComesAfterTheGapsAndItsId) {
    takeReadyChanges();
    insert(write("gaps.d88", buildD88({troubleDisk()})));
    transfer(0x46, 0, 0, 1, 1, 16);
    ASSERT_EQ(readData(256), sectorBytes(0, 0, 1, 256));
    uint32_t halves = 0;
    while (!(msr() & 0x80) && halves < 1000) {
        run(kByteTicks / 2);
        ++halves;
    }
    EXPECT_GE(halves, 2 * kNextDataMin) << "byte times to the next sector's first byte, twice over";
    EXPECT_LE(halves, 2 * kNextDataMax + 2);
    EXPECT_EQ(msr() & 0xF0, 0xF0) << "the byte is offered";
    pulseTc();
    readData();
    results();

    transfer(0x45, 0, 0, 5, 1, 16);
    writeData(std::vector<uint8_t>(256, 0x5A));
    halves = 0;
    while (!(msr() & 0x80) && halves < 1000) {
        run(kByteTicks / 2);
        ++halves;
    }
    EXPECT_GE(halves, 2 * kNextDataMin);
    EXPECT_LE(halves, 2 * kNextDataMax + 2);
    EXPECT_EQ(msr() & 0xF0, 0xB0) << "a byte is asked for";
}

// TC between two sectors of a multi-sector transfer, from half a byte time
// to 80 byte times after the last byte of a sector (all before the next
// sector's data can begin): the command ends with a normal termination, R
// names the sector after the last one moved, no data is offered or asked
// for, and on a write no sector but the ones written changes.
TEST_F(FloppyMachine, TerminalCountBetweenSectorsEndsTheCommand) {
    takeReadyChanges();
    const std::string path = write("tc.d88", buildD88({troubleDisk()}));
    insert(path);
    // TC halves half byte times after the last byte moved: nothing offered
    // or asked for before it, the result phase after it, R the next sector.
    auto terminalCount = [&](uint32_t halves, uint8_t next) {
        run(halves * (kByteTicks / 2));
        EXPECT_EQ(msr() & 0xA0, 0x20) << "no byte offered or asked for before the TC";
        pulseTc();
        run(2 * kByteTicks);
        ASSERT_EQ(msr() & 0xF0, 0xD0) << "the result phase, not another byte";
        EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 0, 0, next, 1}));
    };
    const uint32_t halfBytes[] = {1, 2, 3, 4, 10, 40, 80, 120, 160}; // 0.5 to 80 byte times
    uint8_t r = 1;
    for (uint32_t halves : halfBytes) {
        SCOPED_TRACE(testing::Message() << "read, TC " << halves / 2.0 << " byte times after sector " << int(r + 1));
        transfer(0x46, 0, 0, r, 1, 16);
        ASSERT_EQ(readData(512), joined({sectorBytes(0, 0, r, 256), sectorBytes(0, 0, static_cast<uint8_t>(r + 1), 256)}));
        terminalCount(halves, static_cast<uint8_t>(r + 2));
        r = static_cast<uint8_t>(r % 13 + 1);
    }
    r = 1;
    for (uint32_t halves : {1u, 2u, 3u, 4u, 10u, 40u, 120u, 160u}) {
        SCOPED_TRACE(testing::Message() << "write, TC " << halves / 2.0 << " byte times after sector " << int(r));
        transfer(0x45, 0, 0, r, 1, 16);
        writeData(std::vector<uint8_t>(256, static_cast<uint8_t>(0xC0 + r)));
        terminalCount(halves, static_cast<uint8_t>(r + 1));
        r = static_cast<uint8_t>(r + 2);
    }
    // Out and in again: the odd sectors hold what was written, the even ones
    // what they held.
    ASSERT_EQ(0, menu(4));
    insert(path);
    transfer(0x46, 0, 0, 1, 1, 16);
    const std::vector<uint8_t> track = readData();
    results();
    ASSERT_EQ(track.size(), 16u * 256);
    for (uint8_t s = 1; s <= 16; ++s) {
        const std::vector<uint8_t> got(track.begin() + (s - 1) * 256, track.begin() + s * 256);
        EXPECT_EQ(got, s % 2 ? std::vector<uint8_t>(256, static_cast<uint8_t>(0xC0 + s)) : sectorBytes(0, 0, s, 256))
            << "sector " << int(s);
    }
}

TEST_F(FloppyMachine, MarksAndErrorsAsTheDiskRecordsThem) {
    takeReadyChanges();
    insert(write("marks.d88", buildD88({troubleDisk()})));
    seek(0, 1);
    struct Case {
        const char* what;
        uint8_t code, r, eot;
        size_t bytes; // data handed over before the result
        Result result;
    };
    const Case cases[] = {
        {"deleted, read without skip: the sector, CM, and the end", 0x46, 2, 7, 256, {0x00, 0x00, 0x40, 1, 0, 2, 1}},
        {"deleted, skipped at EOT", 0x66, 2, 2, 0, {0x40, 0x80, 0x40, 2, 0, 1, 1}},
        {"read deleted data", 0x4C, 2, 2, 256, {0x40, 0x80, 0x00, 2, 0, 1, 1}},
        {"read deleted data meets a good sector", 0x4C, 1, 2, 256, {0x00, 0x00, 0x40, 1, 0, 1, 1}},
        {"data CRC error: the data, then DE and DD", 0x46, 3, 7, 256, {0x40, 0x20, 0x20, 1, 0, 3, 1}},
        {"ID CRC error", 0x46, 4, 7, 0, {0x40, 0x20, 0x00, 1, 0, 4, 1}},
        {"no data address mark", 0x46, 5, 7, 0, {0x40, 0x01, 0x01, 1, 0, 5, 1}},
        {"no ID address mark: no data", 0x46, 6, 7, 0, {0x40, 0x04, 0x00, 1, 0, 6, 1}},
        {"no such sector", 0x46, 9, 9, 0, {0x40, 0x04, 0x00, 1, 0, 9, 1}},
        {"an FM command sees no MFM ID at all", 0x06, 1, 1, 0, {0x40, 0x01, 0x00, 1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer(c.code, 1, 0, c.r, 1, c.eot);
        const std::vector<uint8_t> data = readData();
        EXPECT_EQ(data.size(), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(data, sectorBytes(1, 0, c.r, 256));
        }
        EXPECT_EQ(results(), c.result);
    }
    // Skipping goes on to the next good sector.
    transfer(0x66, 1, 0, 1, 1, 2);
    EXPECT_EQ(readData(), sectorBytes(1, 0, 1, 256));
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x40, 2, 0, 1, 1}));
    // FM sectors answer FM commands only.
    seek(0, 3);
    transfer(0x06, 3, 0, 1, 0, 1, 0x80);
    EXPECT_EQ(readData(), sectorBytes(3, 0, 1, 128));
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 4, 0, 1, 0}));
    transfer(0x46, 3, 0, 1, 0, 1, 0x80);
    EXPECT_TRUE(readData().empty());
    EXPECT_EQ(results(), (Result{0x40, 0x01, 0x00, 3, 0, 1, 0})) << "no ID at all in MFM: MA";
    // IDs of another cylinder: ND with WC; of cylinder 0xFF also BC.
    seek(0, 2);
    transfer(0x46, 2, 0, 1, 1, 1);
    EXPECT_TRUE(readData().empty());
    EXPECT_EQ(results(), (Result{0x40, 0x04, 0x10, 2, 0, 1, 1}));
    seek(0, 4);
    transfer(0x46, 4, 0, 1, 1, 1);
    EXPECT_TRUE(readData().empty());
    EXPECT_EQ(results(), (Result{0x40, 0x04, 0x12, 4, 0, 1, 1}));
    // An empty track: no address mark at all.
    seek(0, 20);
    transfer(0x46, 20, 0, 1, 1, 1);
    EXPECT_EQ(results(), (Result{0x40, 0x01, 0x00, 20, 0, 1, 1}));
}

TEST_F(FloppyMachine, ReadIdAndReadATrack) {
    takeReadyChanges();
    insert(write("id.d88", buildD88({troubleDisk()})));
    command({0x4A, 0x04});
    EXPECT_EQ(results(), (Result{0x04, 0x00, 0x00, 0, 1, 1, 1})) << "the first ID of side 1";
    seek(0, 20);
    command({0x4A, 0x00});
    EXPECT_EQ(results(), (Result{0x40, 0x01, 0x00, 0, 1, 1, 1})) << "none: MA (C, H, R, N as they were)";
    seek(0, 0);
    // READ A TRACK: every sector from the index on, EOT of them.
    transfer(0x42, 0, 0, 1, 1, 3);
    EXPECT_EQ(readData(), joined({sectorBytes(0, 0, 1, 256), sectorBytes(0, 0, 2, 256), sectorBytes(0, 0, 3, 256)}));
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 0, 0, 4, 1}));
    transfer(0x42, 0, 0, 7, 1, 2);
    EXPECT_EQ(readData().size(), 512u);
    EXPECT_EQ(results(), (Result{0x40, 0x04, 0x00, 0, 0, 9, 1})) << "IDs other than asked: ND, and it reads on";
}

TEST_F(FloppyMachine, NotReadyAndWriteProtected) {
    takeReadyChanges();
    transfer(0x46, 0, 0, 1, 1, 1);
    EXPECT_EQ(results(), (Result{0x48, 0x00, 0x00, 0, 0, 1, 1})) << "no disk";
    command({0x4A, 0x00});
    EXPECT_EQ(results()[0], 0x48);
    D88Disk locked = troubleDisk();
    locked.protect = 0x10;
    const std::string path = write("locked.d88", buildD88({locked}));
    const std::vector<uint8_t> before = contents(path);
    insert(path);
    command({0x04, 0x00});
    EXPECT_EQ(results(), Result{0x78}) << "WP, RY, T0, TS";
    transfer(0x45, 0, 0, 1, 1, 1);
    EXPECT_EQ(results(), (Result{0x40, 0x02, 0x00, 0, 0, 1, 1}));
    command({0x4D, 0x00, 0x01, 0x02, 0x1B, 0xE5});
    EXPECT_EQ(results()[1], 0x02);
    ASSERT_EQ(0, menu(4));
    EXPECT_EQ(contents(path), before);
    // The disk gone: not ready again.
    transfer(0x46, 0, 0, 1, 1, 1);
    EXPECT_EQ(results()[0], 0x48);
}

TEST_F(FloppyMachine, WritesAndFormatsAreSavedAndReadBack) {
    takeReadyChanges();
    const std::string path = write("write.d88", buildD88({troubleDisk()}));
    insert(path);
    std::vector<uint8_t> mine(256);
    for (size_t k = 0; k < mine.size(); ++k) mine[k] = static_cast<uint8_t>(0xA5 ^ k);
    // Two sectors, then TC.
    transfer(0x45, 0, 0, 7, 1, 16);
    writeData(mine);
    writeData(std::vector<uint8_t>(256, 0x3C));
    pulseTc();
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 0, 0, 9, 1}));
    // A write cut short by TC: the rest of the sector is zeros.
    transfer(0x45, 0, 0, 10, 1, 16);
    writeData({1, 2, 3});
    pulseTc();
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 0, 0, 11, 1}));
    // WRITE DELETED DATA: the sector's mark follows.
    seek(0, 1);
    transfer(0x49, 1, 0, 1, 1, 1);
    writeData(mine);
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 2, 0, 1, 1}));
    // FORMAT A TRACK on cylinder 5: nine sectors of 512 bytes.
    seek(0, 5);
    command({0x4D, 0x00, 0x02, 0x09, 0x54, 0xE5});
    for (uint8_t r = 1; r <= 9; ++r) {
        const uint8_t id[4] = {5, 0, static_cast<uint8_t>(10 - r), 2};
        writeData(std::vector<uint8_t>(id, id + 4));
    }
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 5, 0, 1, 2}));
    command({0x4A, 0x00});
    EXPECT_EQ(results(), (Result{0x00, 0x00, 0x00, 5, 0, 9, 2})) << "the sectors in the order formatted";

    // Out and in again: everything is on the disk.
    ASSERT_EQ(0, menu(4));
    EXPECT_NE(contents(path), buildD88({troubleDisk()}));
    insert(path);
    seek(0, 0);
    transfer(0x46, 0, 0, 7, 1, 8);
    EXPECT_EQ(readData(), joined({mine, std::vector<uint8_t>(256, 0x3C)}));
    EXPECT_EQ(results()[0], 0x40);
    std::vector<uint8_t> cut(256, 0);
    cut[0] = 1;
    cut[1] = 2;
    cut[2] = 3;
    transfer(0x46, 0, 0, 10, 1, 10);
    EXPECT_EQ(readData(), cut);
    results();
    seek(0, 1);
    transfer(0x4C, 1, 0, 1, 1, 1);
    EXPECT_EQ(readData(), mine);
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 2, 0, 1, 1}));
    seek(0, 5);
    transfer(0x46, 5, 0, 3, 2, 3);
    EXPECT_EQ(readData(), std::vector<uint8_t>(512, 0xE5));
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 6, 0, 1, 2}));
}

TEST_F(FloppyMachine, Sf7000Images) {
    takeReadyChanges();
    const std::vector<uint8_t> image = media::test::sf7Image();
    const std::string path = write("disk.sf7", image);
    insert(path);
    command({0x04, 0x00});
    EXPECT_EQ(results(), Result{0x30}) << "one side: no TS";
    seek(0, 5);
    transfer(0x46, 5, 0, 3, 1, 4);
    const size_t at = 5 * 4096 + 2 * 256;
    EXPECT_EQ(readData(), std::vector<uint8_t>(image.begin() + at, image.begin() + at + 512));
    EXPECT_EQ(results(), (Result{0x40, 0x80, 0x00, 6, 0, 1, 1}));
    // Side 1 has no sectors.
    transfer(0x46, 5, 1, 1, 1, 1, 0xFF, 0x04);
    EXPECT_EQ(results(), (Result{0x44, 0x01, 0x00, 5, 1, 1, 1}));
    // A write goes to its place in the file.
    transfer(0x45, 5, 0, 16, 1, 16);
    writeData(std::vector<uint8_t>(256, 0x77));
    EXPECT_EQ(results()[1], 0x80);
    ASSERT_EQ(0, menu(4));
    std::vector<uint8_t> expected = image;
    std::fill(expected.begin() + 5 * 4096 + 15 * 256, expected.begin() + 6 * 4096, 0x77);
    EXPECT_EQ(contents(path), expected);
}

TEST_F(FloppyMachine, MalformedImagesAreRefusedWithALogLine) {
    D88Disk bad = troubleDisk();
    bad.offsetField[3] = 0x7FFFFFF0; // cylinder 1, side 1: far past the file
    const std::string path = write("bad.d88", buildD88({bad}));
    EXPECT_LT(openDisk(path), 0);
    bool said = false;
    for (const std::string& line : runner_->logLines()) said = said || line.find("bad.d88") != std::string::npos;
    EXPECT_TRUE(said);
    run(8000000 + 10000);
    takeReadyChanges();
    transfer(0x46, 0, 0, 1, 1, 1);
    EXPECT_EQ(results()[0], 0x48) << "nothing went in";
}

}  // namespace
