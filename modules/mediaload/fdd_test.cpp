// The floppy drive: readiness and the motor, the drive bus over D88 and
// SF-7000 disks (IDs in track order, data, marks and statuses, writes,
// formatting and its limits), the menu's commands, saving on eject, and
// disks that must not be written.
#include "fdd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "d88_testing.h"
#include "media_testbed.h"
#include "nkfloppy.h"

namespace media {
namespace {

using test::buildD88;
using test::D88Disk;
using test::D88Sector;

constexpr uint32_t kTicks = 100000; // the ready delay is 100,000 ticks

struct Pin {
    NKMOD_PININPUT cell; // first
    std::vector<int32_t> levels;
    Pin() { cell = {[](NKMOD_PININPUT* c, int32_t v) { reinterpret_cast<Pin*>(c)->levels.push_back(v); }, 0}; }
    int32_t last() const { return levels.empty() ? -1 : levels.back(); }
};

// A menu that keeps its items' states.
struct Menu {
    NKMOD_MENU menu; // first
    bool enabled[8] = {};
    bool checked[8] = {};
    Menu() {
        menu.setEnabled = [](NKMOD_MENU* m, uint32_t i, uint32_t on) -> int32_t {
            reinterpret_cast<Menu*>(m)->enabled[i] = on != 0;
            return 0;
        };
        menu.setChecked = [](NKMOD_MENU* m, uint32_t i, uint32_t on) -> int32_t {
            reinterpret_cast<Menu*>(m)->checked[i] = on != 0;
            return 0;
        };
        menu.setNotify = [](NKMOD_MENU*, NKMOD_MENUNOTIFYFN, void*) {};
    }
};

struct Stopper {
    NKMOD_EVENT event; // first
    NKMOD_CLOCKGEN* clock;
};

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        test::takeLog();
        nk::test::answerQuestions({});
        clockInstance_ = nk::test::createClock(kTicks);
        ASSERT_EQ(0, clockInstance_->control(clockInstance_, NKCTRL_GETCLOCKGEN, 0, &clock_));
        create(0);
    }
    void TearDown() override {
        destroy();
        clockInstance_->release(clockInstance_);
    }
    void create(uint32_t number) {
        instance_ = fddCreate(strings_.machine(), number);
        ASSERT_NE(instance_, nullptr);
        ASSERT_EQ(0, control(NKCTRL_SETCLOCKGEN, 0, clock_));
        ASSERT_EQ(0, control(NKCTRL_SETMENU, 0, &menu_.menu));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS, 0, &bus_));
        ASSERT_EQ(0, control(NKCTRL_GETPIN | 0, 0, &motor_));
        for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(0, control(NKCTRL_SETPIN | (k + 1), 0, &pins_[k].cell));
    }
    void destroy() {
        if (!instance_) return;
        control(NKCTRL_DESTROY);
        instance_->release(instance_);
        instance_ = nullptr;
    }
    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    void run(uint32_t ticks) {
        Stopper stop{{}, clock_};
        stop.event.priority = 32000;
        stop.event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            Stopper* s = reinterpret_cast<Stopper*>(e);
            s->clock->stop(s->clock, NKSTOP_PAUSE);
            return 0;
        };
        clock_->schedule(clock_, &stop.event, ticks);
        clock_->run(clock_);
        clock_->cancel(clock_, &stop.event);
    }
    uint32_t ask(uint32_t op, uint32_t arg = 0) { return bus_->read(bus_, NKFLOPPY_REQUEST(op, arg)); }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = std::string(NUVOK_TEST_TMP) + "/" + name;
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     ignored_);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::vector<uint8_t> contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int32_t menu(uint32_t command, const std::string& path = "") {
        std::u16string p = test::u16(path);
        return control(NKCTRL_SELECTMENU, command, const_cast<char16_t*>(p.c_str()));
    }
    // In, ready, motor on and turning.
    void insertReady(const std::string& path) {
        ASSERT_EQ(0, menu(FDD_ITEM_INSERT, path));
        motor_->handler(motor_, 0);
        run(kTicks);
    }
    // The IDs of the track under the head, in order.
    std::vector<uint32_t> ids() {
        std::vector<uint32_t> out;
        for (uint32_t id; (id = ask(NKFLOPPY_NEXT_ID)) != NKFLOPPY_NONE && out.size() < 64;) out.push_back(id);
        return out;
    }
    // Finds R on the track of a side (SELECT first) and reads its data.
    std::vector<uint8_t> readSector(uint8_t r, uint32_t anyway = 0, uint32_t side = 0) {
        ask(NKFLOPPY_SELECT, side);
        for (uint32_t id; (id = ask(NKFLOPPY_NEXT_ID)) != NKFLOPPY_NONE;) {
            if (((id >> 16) & 0xFF) != r) continue;
            std::vector<uint8_t> out;
            for (uint32_t b; (b = ask(NKFLOPPY_READ, anyway)) != NKFLOPPY_NONE && !(b & 0x80000000u);) {
                out.push_back(static_cast<uint8_t>(b));
            }
            return out;
        }
        return {};
    }

    test::TestStrings strings_;
    NKMOD_INSTANCE* clockInstance_ = nullptr;
    NKMOD_CLOCKGEN* clock_ = nullptr;
    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_ADDRESSBUS* bus_ = nullptr;
    NKMOD_PININPUT* motor_ = nullptr;
    Pin pins_[4]; // INDEX, WPRT, DSKCHG, ACCESS
    Menu menu_;
    std::error_code ignored_;
};

std::vector<uint8_t> sampleD88() {
    D88Disk disk;
    disk.tracks.push_back(test::fullTrack(0, 0, 16, 1));
    disk.tracks.push_back(test::fullTrack(5, 1, 9, 2));
    D88Disk second;
    second.name = "SECOND";
    second.tracks.push_back(test::fullTrack(0, 0, 4, 3));
    return buildD88({disk, second});
}

TEST_F(DriveTest, AnswersOnlyOnceReadyAndTurning) {
    const std::string path = file("ready.d88", sampleD88());
    EXPECT_EQ(ask(NKFLOPPY_STATUS), uint32_t{NKFLOPPY_TRACK0}) << "no disk";
    ASSERT_EQ(0, menu(FDD_ITEM_INSERT, path));
    EXPECT_EQ(pins_[2].last(), 1) << "DSKCHG";
    EXPECT_TRUE(menu_.enabled[FDD_ITEM_EJECT]);
    EXPECT_TRUE(menu_.enabled[FDD_ITEM_DISK2]) << "two disks in the file";
    EXPECT_TRUE(menu_.checked[FDD_ITEM_DISK1]);
    run(kTicks - 1);
    motor_->handler(motor_, 0);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_NONE) << "not yet a second in";
    run(1);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_NONE) << "the motor has not turned yet";
    run(998);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_NONE);
    run(1);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_ID(0, 0, 1, 1));
    EXPECT_EQ(ask(NKFLOPPY_STATUS), uint32_t{NKFLOPPY_READY | NKFLOPPY_TRACK0 | NKFLOPPY_TWO_SIDED});
    // The index: five revolutions a second, high 4 ms of each.
    pins_[0].levels.clear();
    run(kTicks);
    EXPECT_EQ(std::count(pins_[0].levels.begin(), pins_[0].levels.end(), 1), 5);
    motor_->handler(motor_, 1);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_NONE) << "the motor stopped";
}

TEST_F(DriveTest, IdsDataMarksAndStatuses) {
    D88Disk disk;
    disk.tracks.push_back(test::fullTrack(0, 0, 3, 1));
    auto& sectors = disk.tracks[0].sectors;
    sectors[1].status = 0xB0; // data CRC error
    sectors[2].deleted = 0x10;
    D88Sector hidden = sectors[0];
    hidden.r = 9;
    hidden.status = 0xE0; // no address mark
    sectors.insert(sectors.begin() + 1, hidden);
    D88Sector fm = sectors[0];
    fm.r = 4;
    fm.density = 0x40;
    sectors.push_back(fm);
    insertReady(file("marks.d88", buildD88({disk})));
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{NKFLOPPY_ID(0, 0, 1, 1), NKFLOPPY_ID(0, 0, 2, 1), NKFLOPPY_ID(0, 0, 3, 1),
                                            NKFLOPPY_ID(0, 0, 4, 1)}));
    // After the index the round starts over.
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_ID(0, 0, 1, 1));
    EXPECT_EQ(ask(NKFLOPPY_INFO), 0u);
    EXPECT_EQ(readSector(1), test::sectorBytes(0, 0, 1, 256));
    // The CRC error: its status instead of data, unless asked anyway.
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_INFO), 0xB0u);
    EXPECT_EQ(ask(NKFLOPPY_READ), 0x800000B0u);
    EXPECT_EQ(ask(NKFLOPPY_READ), 0x800000B0u) << "without moving on";
    EXPECT_EQ(readSector(2, 1), test::sectorBytes(0, 0, 2, 256));
    ask(NKFLOPPY_SELECT, 0);
    for (int k = 0; k < 3; ++k) ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_INFO), uint32_t{NKFLOPPY_DELETED});
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_INFO), uint32_t{NKFLOPPY_FM});
    // Side 1 and a cylinder without a track show no IDs.
    ask(NKFLOPPY_SELECT, 1);
    EXPECT_TRUE(ids().empty());
    ask(NKFLOPPY_SEEK, 40);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(ask(NKFLOPPY_STATUS) & NKFLOPPY_TRACK0, 0u);
}

TEST_F(DriveTest, WritesAndDataFieldsAreSavedOnEject) {
    const std::string path = file("write.d88", sampleD88());
    insertReady(path);
    ask(NKFLOPPY_SEEK, 5);
    ask(NKFLOPPY_SELECT, 1);
    ask(NKFLOPPY_NEXT_ID);
    ask(NKFLOPPY_NEXT_ID); // R = 2
    ASSERT_EQ(ask(NKFLOPPY_WRITE_FIELD, 1), 0u);
    for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(ask(NKFLOPPY_WRITE, k & 0xFF), 0u) << k;
    EXPECT_EQ(ask(NKFLOPPY_WRITE, 0), NKFLOPPY_NONE) << "past the sector's end";
    EXPECT_EQ(pins_[3].last(), 1) << "the lamp is lit";
    run(kTicks / 10);
    EXPECT_EQ(pins_[3].last(), 0) << "and goes out a tenth of a second after";
    const std::vector<uint8_t> before = contents(path);
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    EXPECT_EQ(pins_[2].last(), 0);
    EXPECT_FALSE(menu_.enabled[FDD_ITEM_EJECT]);
    const std::vector<uint8_t> after = contents(path);
    EXPECT_NE(before, after);
    // Put in again: the write and the deleted mark are there.
    insertReady(path);
    ask(NKFLOPPY_SEEK, 5);
    std::vector<uint8_t> expected(512);
    for (uint32_t k = 0; k < 512; ++k) expected[k] = static_cast<uint8_t>(k);
    EXPECT_EQ(readSector(2, 0, 1), expected);
    ask(NKFLOPPY_SELECT, 1);
    ask(NKFLOPPY_NEXT_ID);
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_INFO), uint32_t{NKFLOPPY_DELETED});
    // An eject without changes leaves the file alone.
    const auto stamp = std::filesystem::last_write_time(path);
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    EXPECT_EQ(contents(path), after);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

TEST_F(DriveTest, FormattingFillsTheTrackUpToItsSize) {
    const std::string path = file("format.d88", sampleD88());
    insertReady(path);
    ask(NKFLOPPY_SEEK, 2);
    ask(NKFLOPPY_SELECT, 0);
    for (uint32_t k = 0; k < 12; ++k) {
        bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, k + 1, 3));
        ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0xE5), 0u) << k;
    }
    // A thirteenth 1,024-byte sector would end at 13,312 bytes.
    bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, 13, 3));
    EXPECT_EQ(ask(NKFLOPPY_FORMAT, 0xE5), NKFLOPPY_NONE);
    bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, 13, 1));
    EXPECT_EQ(ask(NKFLOPPY_FORMAT, 0xE5), 0u) << "a 256-byte one fits";
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 13u);
    EXPECT_EQ(readSector(7), std::vector<uint8_t>(1024, 0xE5));
    // Formatting again starts the track over.
    ask(NKFLOPPY_SELECT, 0);
    bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, 1, 0));
    ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0x00), 0u);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids(), std::vector<uint32_t>{NKFLOPPY_ID(2, 0, 1, 0)});
    // An out-of-range size code is refused, not shifted into nonsense.
    bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, 2, 40));
    EXPECT_EQ(ask(NKFLOPPY_FORMAT, 0x00), NKFLOPPY_NONE);
}

TEST_F(DriveTest, DisksFromArchivesAndReadOnlyFilesAreNeverWritten) {
    const std::vector<uint8_t> d88 = sampleD88();
    const std::string zip = file("disk.zip", test::storedZip({{"readme.txt", {'h', 'i'}}, {"GAME.D88", d88}}));
    const std::vector<uint8_t> zipBefore = contents(zip);
    insertReady(zip);
    EXPECT_EQ(pins_[1].last(), 1) << "WPRT";
    EXPECT_NE(ask(NKFLOPPY_STATUS) & NKFLOPPY_PROTECTED, 0u);
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(readSector(3), test::sectorBytes(0, 0, 3, 256));
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_WRITE_FIELD, 0), NKFLOPPY_NONE);
    EXPECT_EQ(ask(NKFLOPPY_WRITE, 1), NKFLOPPY_NONE);
    bus_->write32(bus_, 0, NKFLOPPY_ID(0, 0, 1, 1));
    EXPECT_EQ(ask(NKFLOPPY_FORMAT, 0), NKFLOPPY_NONE);
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    EXPECT_EQ(contents(zip), zipBefore);

    // A protected disk in a writable file is refused the same way.
    D88Disk locked;
    locked.protect = 0x10;
    locked.tracks.push_back(test::fullTrack(0, 0, 2, 1));
    insertReady(file("locked.d88", buildD88({locked})));
    EXPECT_EQ(pins_[1].last(), 1);
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    EXPECT_EQ(ask(NKFLOPPY_WRITE_FIELD, 0), NKFLOPPY_NONE);
}

TEST_F(DriveTest, SwitchingDisksOfOneFile) {
    insertReady(file("two.d88", sampleD88()));
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 16u);
    ASSERT_EQ(0, menu(FDD_ITEM_DISK2));
    EXPECT_TRUE(menu_.checked[FDD_ITEM_DISK2]);
    EXPECT_FALSE(menu_.checked[FDD_ITEM_DISK1]);
    EXPECT_EQ(ask(NKFLOPPY_NEXT_ID), NKFLOPPY_NONE) << "a second for the change";
    run(kTicks);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{NKFLOPPY_ID(0, 0, 1, 3), NKFLOPPY_ID(0, 0, 2, 3), NKFLOPPY_ID(0, 0, 3, 3),
                                            NKFLOPPY_ID(0, 0, 4, 3)}));
    ASSERT_EQ(0, menu(FDD_ITEM_DISK1));
    run(kTicks);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 16u);
    // A file of one disk has no second.
    insertReady(file("one.sf7", test::sf7Image()));
    EXPECT_FALSE(menu_.enabled[FDD_ITEM_DISK2]);
    EXPECT_EQ(NKRESULT_BADARG, menu(FDD_ITEM_DISK2));
}

TEST_F(DriveTest, AnotherDiskLeavesNothingOfTheFirstBehind) {
    insertReady(file("first.d88", sampleD88()));
    ask(NKFLOPPY_SEEK, 60);
    ask(NKFLOPPY_SELECT, 1);
    ask(NKFLOPPY_NEXT_ID);
    // An SF-7000 disk of 40 tracks under a head at cylinder 60.
    insertReady(file("second.sf7", test::sf7Image()));
    EXPECT_EQ(ask(NKFLOPPY_READ), NKFLOPPY_NONE);
    EXPECT_EQ(ask(NKFLOPPY_INFO), NKFLOPPY_NONE);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_TRUE(ids().empty());
    ask(NKFLOPPY_SEEK, 39);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 16u);
    const std::vector<uint8_t> image = test::sf7Image();
    EXPECT_EQ(readSector(16), std::vector<uint8_t>(image.end() - 256, image.end()));
    EXPECT_EQ(ask(NKFLOPPY_STATUS) & NKFLOPPY_TWO_SIDED, 0u);
}

TEST_F(DriveTest, RefusedFilesKeepTheDiskThatIsIn) {
    insertReady(file("good.d88", sampleD88()));
    test::takeLog();
    D88Disk bad;
    bad.sizeField = 100;
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("bad.d88", buildD88({bad}))), 0);
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("what.dsk", sampleD88())), 0);
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("big.sf7", test::sf7Image(163841))), 0);
    EXPECT_LT(menu(FDD_ITEM_INSERT, std::string(NUVOK_TEST_TMP) + "/missing.d88"), 0);
    EXPECT_LT(menu(FDD_ITEM_INSERT, std::string(300, 'x') + ".d88"), 0);
    D88Disk twice;
    twice.tracks.push_back(test::fullTrack(0, 0, 4, 1));
    twice.offsetField[3] = 688; // the place of track 0
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("twice.d88", buildD88({twice}))), 0);
    const std::vector<std::string> log = test::takeLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_NE(log[5].find("disk shared track"), std::string::npos) << log[5];
    EXPECT_NE(log[5].find("twice.d88:1:3"), std::string::npos) << log[5];
    EXPECT_NE(log[0].find("disk header"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("bad.d88:1"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("no disk"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("163841"), std::string::npos) << log[2];
    EXPECT_NE(log[3].find("not read"), std::string::npos) << log[3];
    EXPECT_NE(log[4].find("path long"), std::string::npos) << log[4];
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 16u) << "the good disk is still in";
}

// A disk whose file's format cannot store a track: the user is told and
// offered a D88 file beside it; declined, the disk stays in the drive, the
// file untouched; taken, the disk goes there and leaves the drive.
TEST_F(DriveTest, ADiskItsFormatCannotSaveIsOfferedAD88FileBesideIt) {
    const std::string path = file("unfit.sf7", test::sf7Image());
    const std::string beside = std::string(NUVOK_TEST_TMP) + "/unfit-1.d88";
    std::filesystem::remove(beside, ignored_);
    insertReady(path);
    ask(NKFLOPPY_SEEK, 3);
    ask(NKFLOPPY_SELECT, 0);
    bus_->write32(bus_, 0, NKFLOPPY_ID(3, 0, 1, 2)); // 512 bytes: not an SF-7000 sector
    ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0x11), 0u);
    nk::test::answerQuestions({NKASK_NO});
    EXPECT_LT(menu(FDD_ITEM_EJECT), 0);
    std::vector<std::string> asked = nk::test::takeQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("disk unfit " + path + ":3, save as " + beside + "?"), std::string::npos) << asked[0];
    EXPECT_EQ(contents(path), test::sf7Image()) << "the file as it was";
    EXPECT_FALSE(std::filesystem::exists(beside));
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids(), std::vector<uint32_t>{NKFLOPPY_ID(3, 0, 1, 2)}) << "still in the drive";

    nk::test::answerQuestions({NKASK_YES});
    EXPECT_EQ(menu(FDD_ITEM_EJECT), 0);
    EXPECT_EQ(nk::test::takeQuestions().size(), 1u);
    EXPECT_FALSE(menu_.enabled[FDD_ITEM_EJECT]) << "the drive let it go";
    EXPECT_EQ(contents(path), test::sf7Image());
    insertReady(beside);
    ask(NKFLOPPY_SEEK, 3);
    EXPECT_EQ(readSector(1), std::vector<uint8_t>(512, 0x11));
    ask(NKFLOPPY_SEEK, 5);
    const std::vector<uint8_t> image = test::sf7Image();
    EXPECT_EQ(readSector(9), std::vector<uint8_t>(image.begin() + 5 * 4096 + 8 * 256, image.begin() + 5 * 4096 + 9 * 256));
}

// Takes a file's write permission away, or gives it back.
void setReadOnly(const std::string& path, bool readOnly) {
    namespace fs = std::filesystem;
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    std::error_code ignored;
    fs::permissions(path, readOnly ? write : fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add, ignored);
}

// Writes one byte into sector 1 of track 0, side 0.
void writeFirstByte(NKMOD_ADDRESSBUS* bus, uint8_t value) {
    bus->read(bus, NKFLOPPY_REQUEST(NKFLOPPY_SEEK, 0));
    bus->read(bus, NKFLOPPY_REQUEST(NKFLOPPY_SELECT, 0));
    bus->read(bus, NKFLOPPY_REQUEST(NKFLOPPY_NEXT_ID, 0));
    bus->read(bus, NKFLOPPY_REQUEST(NKFLOPPY_WRITE_FIELD, 0));
    bus->read(bus, NKFLOPPY_REQUEST(NKFLOPPY_WRITE, value));
}

// A file changed outside the program after the disk went in (another size,
// or the same size with other bytes, or removed) is not overwritten unasked:
// No keeps it and saves the disk beside it, Yes replaces it. A file left
// alone is written without a question.
TEST_F(DriveTest, AFileChangedOutsideIsNotOverwrittenUnasked) {
    struct Case {
        const char* what;
        int32_t answer;
        bool sameSize;
        bool removed;
    };
    const Case cases[] = {
        {"longer, kept", NKASK_NO, false, false},
        {"other bytes of the same size, kept", NKASK_NO, true, false},
        {"other bytes of the same size, replaced", NKASK_YES, true, false},
        {"removed, written again", NKASK_YES, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("outside.sf7", test::sf7Image());
        const std::string beside = std::string(NUVOK_TEST_TMP) + "/outside-1.sf7";
        std::filesystem::remove(beside, ignored_);
        insertReady(path);
        writeFirstByte(bus_, 0x99);
        std::vector<uint8_t> theirs = test::sf7Image();
        theirs[100] ^= 0xFF;
        if (!c.sameSize) theirs.resize(1000);
        if (c.removed) {
            std::filesystem::remove(path, ignored_);
        } else {
            file("outside.sf7", theirs);
        }
        nk::test::answerQuestions({c.answer});
        ASSERT_EQ(menu(FDD_ITEM_EJECT), 0);
        const std::vector<std::string> asked = nk::test::takeQuestions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("disk changed outside " + path + ", replace or save as " + beside + "?"),
                  std::string::npos)
            << asked[0];
        std::vector<uint8_t> mine = test::sf7Image();
        mine[0] = 0x99;
        if (c.answer == NKASK_NO) {
            EXPECT_EQ(contents(path), theirs) << "their file as they left it";
            EXPECT_EQ(contents(beside), mine);
        } else {
            EXPECT_EQ(contents(path), mine);
            EXPECT_FALSE(std::filesystem::exists(beside));
        }
        EXPECT_FALSE(menu_.enabled[FDD_ITEM_EJECT]);
    }
    // Changed outside and holding a track its format cannot store: kept, and
    // the disk saved beside as a D88 file.
    {
        const std::string path = file("both.sf7", test::sf7Image());
        const std::string beside = std::string(NUVOK_TEST_TMP) + "/both-1.d88";
        std::filesystem::remove(beside, ignored_);
        insertReady(path);
        ask(NKFLOPPY_SEEK, 2);
        ask(NKFLOPPY_SELECT, 0);
        bus_->write32(bus_, 0, NKFLOPPY_ID(2, 0, 1, 3)); // 1,024 bytes
        ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0x66), 0u);
        file("both.sf7", test::sf7Image(2000));
        nk::test::answerQuestions({NKASK_NO});
        ASSERT_EQ(menu(FDD_ITEM_EJECT), 0);
        const std::vector<std::string> asked = nk::test::takeQuestions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("save as " + beside + "?"), std::string::npos) << asked[0];
        EXPECT_EQ(contents(path), test::sf7Image(2000));
        insertReady(beside);
        ask(NKFLOPPY_SEEK, 2);
        EXPECT_EQ(readSector(1), std::vector<uint8_t>(1024, 0x66));
    }
    // Not changed outside: written back without a question, and again after
    // a second change (the drive knows the file it wrote).
    const std::string path = file("mine.sf7", test::sf7Image());
    insertReady(path);
    nk::test::answerQuestions({});
    writeFirstByte(bus_, 0x11);
    ASSERT_EQ(menu(FDD_ITEM_INSERT, path), 0) << "the same file again: saved first";
    motor_->handler(motor_, 0);
    run(kTicks);
    writeFirstByte(bus_, 0x22);
    ASSERT_EQ(menu(FDD_ITEM_EJECT), 0);
    EXPECT_TRUE(nk::test::takeQuestions().empty());
    EXPECT_EQ(contents(path)[0], 0x22);
}

// A file that cannot be written: the reason and a file beside it offered;
// declined, the disk stays in the drive and another insert is refused too;
// taken, the disk goes there and the drive lets it go (the next insert
// works). At the machine's end the disk goes beside without a question and
// the user is told.
TEST_F(DriveTest, AFailedWriteBackOffersAFileBesideIt) {
    namespace fs = std::filesystem;
    const std::string path = file("locked.sf7", test::sf7Image());
    const std::string beside = std::string(NUVOK_TEST_TMP) + "/locked-1.sf7";
    fs::remove(beside, ignored_);
    insertReady(path);
    writeFirstByte(bus_, 0x77);
    setReadOnly(path, true);
    nk::test::answerQuestions({NKASK_NO, NKASK_NO});
    EXPECT_LT(menu(FDD_ITEM_EJECT), 0);
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("other.sf7", test::sf7Image())), 0);
    std::vector<std::string> asked = nk::test::takeQuestions();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("disk not written " + path + ", save as " + beside + "?"), std::string::npos) << asked[0];
    EXPECT_TRUE(menu_.enabled[FDD_ITEM_EJECT]) << "still in";
    EXPECT_FALSE(fs::exists(beside));

    nk::test::answerQuestions({NKASK_YES});
    ASSERT_EQ(menu(FDD_ITEM_INSERT, file("other.sf7", test::sf7Image())), 0) << "saved beside, then the new disk";
    EXPECT_EQ(nk::test::takeQuestions().size(), 1u);
    std::vector<uint8_t> mine = test::sf7Image();
    mine[0] = 0x77;
    EXPECT_EQ(contents(beside), mine);
    EXPECT_EQ(contents(path), test::sf7Image());

    // At the end: beside, told.
    setReadOnly(path, false);
    const std::string late = file("late.sf7", test::sf7Image());
    const std::string lateBeside = std::string(NUVOK_TEST_TMP) + "/late-1.sf7";
    fs::remove(lateBeside, ignored_);
    insertReady(late);
    writeFirstByte(bus_, 0x55);
    setReadOnly(late, true);
    nk::test::answerQuestions({});
    destroy();
    asked = nk::test::takeQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("disk saved beside " + late + " as " + lateBeside), std::string::npos) << asked[0];
    mine = test::sf7Image();
    mine[0] = 0x55;
    EXPECT_EQ(contents(lateBeside), mine);
    setReadOnly(late, false);
}

// A track of an SF-7000 disk formatted with an interleave of 2 (R 1, 9, 2,
// 10, ... as it passes the head) and written: the file holds each sector at
// its R, and the disk put in again reads the same by R.
TEST_F(DriveTest, AnInterleavedSf7000TrackIsSavedByItsSectorNumbers) {
    const std::string path = file("interleave.sf7", test::sf7Image());
    insertReady(path);
    ask(NKFLOPPY_SEEK, 7);
    ask(NKFLOPPY_SELECT, 0);
    const uint8_t order[16] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
    for (uint8_t r : order) {
        bus_->write32(bus_, 0, NKFLOPPY_ID(7, 0, r, 1));
        ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0xE5), 0u) << int(r);
    }
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids()[1], NKFLOPPY_ID(7, 0, 9, 1)) << "the second sector to pass is R 9";
    // Sector R holds R in every byte.
    for (uint8_t r = 1; r <= 16; ++r) {
        ask(NKFLOPPY_SELECT, 0);
        for (uint32_t id; (id = ask(NKFLOPPY_NEXT_ID)) != NKFLOPPY_NONE;) {
            if (((id >> 16) & 0xFF) != r) continue;
            ASSERT_EQ(ask(NKFLOPPY_WRITE_FIELD, 0), 0u);
            for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(ask(NKFLOPPY_WRITE, r), 0u);
            break;
        }
    }
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    std::vector<uint8_t> expected = test::sf7Image();
    for (uint32_t r = 1; r <= 16; ++r) {
        std::fill(expected.begin() + 7 * 4096 + (r - 1) * 256, expected.begin() + 7 * 4096 + r * 256,
                  static_cast<uint8_t>(r));
    }
    EXPECT_EQ(contents(path), expected);
    insertReady(path);
    ask(NKFLOPPY_SEEK, 7);
    for (uint8_t r = 1; r <= 16; ++r) EXPECT_EQ(readSector(r), std::vector<uint8_t>(256, r)) << int(r);
}

// An empty file is a disk as a short one is: zeros, and saved whole.
TEST_F(DriveTest, AnEmptySf7000FileIsABlankDisk) {
    const std::string path = file("empty.sf7", {});
    insertReady(path);
    ask(NKFLOPPY_SEEK, 39);
    EXPECT_EQ(readSector(16), std::vector<uint8_t>(256, 0));
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    ASSERT_EQ(ask(NKFLOPPY_WRITE_FIELD, 0), 0u);
    ASSERT_EQ(ask(NKFLOPPY_WRITE, 0x42), 0u);
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    std::vector<uint8_t> expected(163840, 0);
    expected[39 * 4096] = 0x42;
    EXPECT_EQ(contents(path), expected);
    // An empty D88 file holds no disk.
    EXPECT_LT(menu(FDD_ITEM_INSERT, file("empty.d88", {})), 0);
}

TEST_F(DriveTest, NewFiles) {
    const std::string d88 = std::string(NUVOK_TEST_TMP) + "/new.d88";
    const std::string sf7 = std::string(NUVOK_TEST_TMP) + "/new.SF7";
    ASSERT_EQ(0, menu(FDD_ITEM_NEW, d88));
    ASSERT_EQ(0, menu(FDD_ITEM_NEW, sf7));
    EXPECT_EQ(contents(d88).size(), 1376u);
    EXPECT_EQ(contents(sf7), std::vector<uint8_t>(163840, 0xFF));
    // A new disk formats and saves.
    insertReady(d88);
    bus_->write32(bus_, 0, NKFLOPPY_ID(0, 0, 1, 1));
    ask(NKFLOPPY_SELECT, 0);
    ASSERT_EQ(ask(NKFLOPPY_FORMAT, 0x42), 0u);
    ASSERT_EQ(0, menu(FDD_ITEM_EJECT));
    EXPECT_EQ(contents(d88).size(), 1376u + 16 + 256);
}

TEST_F(DriveTest, AMotorThatAlwaysRuns) {
    destroy();
    create(1);
    ASSERT_EQ(0, menu(FDD_ITEM_INSERT, file("always.sf7", test::sf7Image())));
    run(kTicks + 1000);
    ask(NKFLOPPY_SELECT, 0);
    EXPECT_EQ(ids().size(), 16u);
}

TEST_F(DriveTest, ChangesAreSavedWhenTheMachineEnds) {
    const std::string path = file("end.sf7", test::sf7Image());
    insertReady(path);
    ask(NKFLOPPY_SELECT, 0);
    ask(NKFLOPPY_NEXT_ID);
    ASSERT_EQ(ask(NKFLOPPY_WRITE_FIELD, 0), 0u);
    ASSERT_EQ(ask(NKFLOPPY_WRITE, 0x99), 0u);
    destroy();
    EXPECT_EQ(contents(path)[0], 0x99);
}

}  // namespace
}  // namespace media
