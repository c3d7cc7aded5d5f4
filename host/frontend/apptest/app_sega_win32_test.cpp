// The sc-3000 family's systems in nuvok.exe under Wine, each started as
// `scripts/run.sh --system NAME` starts it: config/NAME.ini with the
// project's demo cartridge on the command line (the mode-4 demos on the
// Master System and the Game Gear). The window shows the demo's colour bars
// and its moving ball through Direct3D on the SC-3000, the SG-1000, the
// Master System and the Game Gear; on the SC-3000 a SPACE typed
// with SendInput reaches the demo through the keyboard unit and changes the
// backdrop. The SC-3000H with the SF-7000 boots the project's boot disk
// through the project's IPL (the file slot set in the system's setup file,
// as the setup dialog sets it); a disk whose program writes a sector, made
// read-only outside the program, is offered a file beside it when ejected.
// On the Master System an image the cartridge slot refuses, opened over the
// project's battery-saving cartridge, is said to have failed, and the
// running cartridge keeps its title and its save file. The pictures are kept
// in the test logs.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app_probe.h"
#include "program_testing.h"
#include "resource_ids.h"

namespace {

namespace fs = std::filesystem;
using nk::test::Picture;
using nk::test::sendKey;
using nk::test::waitFor;
using nk::test::writeSetup;

// How many colours a 16 x 16 grid over the picture meets.
size_t coloursOf(const Picture& p) {
    std::set<uint32_t> seen;
    for (int gy = 0; gy < 16; ++gy) {
        for (int gx = 0; gx < 16; ++gx) {
            seen.insert(p.at((2 * gx + 1) * p.width / 32, (2 * gy + 1) * p.height / 32) & 0xFFFFFF);
        }
    }
    return seen.size();
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A machine menu item as the program's menu holds it: its command id and
// state, read by the probe hook inside the program; id 0 when there is none.
struct MenuItemState {
    UINT id = 0;
    UINT state = 0;
};

MenuItemState menuItem(nk::test::ProbeLink& probe, HWND window, const std::wstring& text) {
    MenuItemState found;
    probe.view()[0] = 0;
    if (!probe.ask(window, kProbeMessage, 0)) return found;
    // Lines of depth, id, state, popup mark and text, tab-separated.
    const std::wstring all(probe.view());
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find(L'\n', start);
        const std::wstring line = all.substr(start, end - start);
        start = end == std::wstring::npos ? all.size() : end + 1;
        size_t tabs[4];
        size_t at = 0;
        for (size_t& t : tabs) {
            t = line.find(L'\t', at);
            at = t == std::wstring::npos ? line.size() : t + 1;
        }
        if (tabs[3] == std::wstring::npos || line.substr(tabs[3] + 1) != text) continue;
        found.id = static_cast<UINT>(std::stoul(line.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1)));
        found.state = static_cast<UINT>(std::stoul(line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1)));
        break;
    }
    return found;
}

// Waits for the middle of the window's picture to show a colour that
// accepted(red, green, blue) takes; the picture last seen in *picture.
template <typename Accept>
bool waitForMiddle(nk::test::ProgramRun& run, Picture* picture, Accept accepted, int milliseconds) {
    return waitFor(
        [&] {
            *picture = nk::test::captureClient(run.window());
            if (picture->width < 64 || picture->height < 64) return false;
            const uint32_t c = picture->at(picture->width / 2, picture->height / 2);
            return accepted((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        },
        milliseconds);
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class SegaAppBase : public ::testing::Test {
protected:
    // A program folder with the family's systems, the database and the
    // module files they need.
    fs::path layOut(const std::wstring& name) {
        const fs::path folder = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / (L"sega-" + name));
        const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
        fs::copy_file(built / L"config" / (name + L".ini"), folder / L"config" / (name + L".ini"));
        for (const wchar_t* module : {L"picsrc.nkmod", L"wavesrc.nkmod", L"peripheral.nkmod", L"platform.nkmod",
                                      L"mediaload.nkmod"}) {
            fs::copy_file(built / L"module" / L"x64" / module, folder / L"module" / L"x64" / module,
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream settings(folder / L"nuvok.ini", std::ios::binary);
        settings << "[config]\r\nresource = en-us\r\n";
        return folder;
    }

    // The SF-7000's file slots in the description's order (the database,
    // FG-1000, SF-7000: the project's IPL) and the disk, a copy of source
    // named name, as the last file opened through the disk menu's insert
    // item (file menu, block 2, item 1). The disk's path.
    fs::path setUpSf7000(const fs::path& folder, const fs::path& source, const std::wstring& name) {
        const std::wstring ipl = fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/sf7000ipl.rom").generic_wstring();
        const fs::path disk = folder / name;
        // A copy a run that failed left read-only goes first.
        SetFileAttributesW(disk.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(disk);
        fs::copy_file(source, disk);
        fs::create_directories(folder / L"setup");
        writeSetup(folder / L"setup" / L"sf-7000.setup",
                   L"[selectfile]\r\npath0 = " + (folder / L"resource" / L"db" / L"sega.csv").generic_wstring() +
                       L"\r\npath2 = " + ipl + L"\r\n\r\n[recent]\r\npath0 = 0x00020100,\"" + disk.generic_wstring() +
                       L"\"\r\n");
        return disk;
    }

    // Waits for a picture of several colours that moves; keeps it in the
    // logs under the system's name.
    void expectMovingDemo(nk::test::ProgramRun& run, const std::wstring& name, int milliseconds) {
        Picture first;
        const bool shown = waitFor(
            [&] {
                first = nk::test::captureClient(run.window());
                return first.width >= 160 && first.height >= 144 && coloursOf(first) >= 5;
            },
            milliseconds);
        nk::test::saveBitmap(first, fs::path(NUVOK_APP_LOG_DIR) / (L"sega-" + name + L"-wine.bmp"));
        ASSERT_TRUE(shown) << "the demo's bars did not show; the client area is " << first.width << " x "
                           << first.height << ", " << coloursOf(first) << " colours";
        Picture later;
        EXPECT_TRUE(waitFor(
            [&] {
                later = nk::test::captureClient(run.window());
                return !samePicture(first, later);
            },
            10000))
            << "the ball moves";
    }
};

class SegaApp : public SegaAppBase, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(SegaApp, ShowsTheDemoCartridge) {
    const std::wstring name = GetParam();
    const fs::path folder = layOut(name);
    // The demo run.sh opens: the family's on the SC-3000 and the SG-1000,
    // the mode-4 ones on the others.
    const wchar_t* file = name == L"mastersystem" ? L"smsdemo.sms" : name == L"gamegear" ? L"ggdemo.gg" : L"segademo.sg";
    const std::wstring demo = (folder / L"resource" / L"demo" / file).wstring();
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system " + name + L" \"" + demo + L"\""));
    wchar_t title[256] = {0};
    GetWindowTextW(run.window(), title, 256);
    EXPECT_EQ(0u, std::wstring(title).find(L"nuvok v0.10.0 : ")) << std::wstring(title).c_str();
    expectMovingDemo(run, name, 60000);
    if (HasFatalFailure()) return;

    if (name == L"sc-3000") {
        // SPACE through the keyboard unit: the backdrop (the border's
        // colour) changes while it is held.
        const uint32_t backdrop = nk::test::captureClient(run.window()).at(2, 2);
        SetForegroundWindow(run.window());
        Sleep(100);
        sendKey(VK_SPACE, 0x39, true);
        Picture picture;
        const bool changed = waitFor(
            [&] {
                picture = nk::test::captureClient(run.window());
                return picture.at(2, 2) != backdrop;
            },
            10000);
        sendKey(VK_SPACE, 0x39, false);
        nk::test::saveBitmap(picture, fs::path(NUVOK_APP_LOG_DIR) / L"sega-sc-3000-wine-space.bmp");
        EXPECT_TRUE(changed) << std::hex << picture.at(2, 2);
    }
    EXPECT_EQ(run.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Systems, SegaApp, ::testing::Values(L"sc-3000", L"sg-1000", L"mastersystem", L"gamegear"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             std::string text;
                             for (const wchar_t* c = info.param; *c; ++c) text += *c == L'-' ? '_' : char(*c);
                             return text;
                         });

using SegaDiskApp = SegaAppBase;

TEST_F(SegaDiskApp, TheSf7000BootsItsDiskThroughTheIpl) {
    const fs::path folder = layOut(L"sf-7000");
    setUpSf7000(folder, fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/sf7000boot.sf7"), L"boot.sf7");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system sf-7000"));
    wchar_t title[256] = {0};
    GetWindowTextW(run.window(), title, 256);
    EXPECT_EQ(std::wstring(title), L"nuvok v0.10.0 : SC-3000H + SF-7000");
    PostMessageW(run.window(), WM_COMMAND, IDM_RECENT0, 0);
    expectMovingDemo(run, L"sf-7000", 60000);
    EXPECT_EQ(run.close(), 0);
}

// The disk on the command line goes to the drive as the disk menu's insert
// item sends it (no slot of the host loads disk images): the unit boots it.
TEST_F(SegaDiskApp, ADiskOnTheCommandLineGoesToTheDrive) {
    const fs::path folder = layOut(L"sf-7000");
    const fs::path disk = setUpSf7000(folder, fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/sf7000boot.sf7"), L"boot.sf7");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system sf-7000 \"" + disk.wstring() + L"\""));
    expectMovingDemo(run, L"sf-7000-command-line", 60000);
    EXPECT_EQ(run.messageBox(), nullptr);
    EXPECT_EQ(run.close(), 0);
}

// Without the IPL the unit stands empty and its Disk menu is disabled: the
// disk on the command line is not inserted, and the message says why after
// the one that asks for the IPL.
TEST_F(SegaDiskApp, ADiskForAUnitWithoutItsIplIsSaidWithTheReason) {
    const fs::path folder = layOut(L"sf-7000");
    fs::copy_file(fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/sf7000boot.sf7"), folder / L"boot.sf7");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.launch(folder, folder.parent_path(),
                           L"-system sf-7000 \"" + (folder / L"boot.sf7").wstring() + L"\""));
    wchar_t text[1024] = {0};
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000));
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_NE(std::wstring(text).find(L"SF-7000"), std::wstring::npos) << "the IPL is asked for first";
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return run.messageBox() != nullptr && run.messageBox() != box; }, 30000));
    box = run.messageBox();
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    const std::wstring disk = (folder / L"boot.sf7").generic_wstring();
    EXPECT_EQ(std::wstring(text), L"Cannot load " + disk + L".\n\n" + disk +
                                      L" was not opened: the machine's menu item that takes it is disabled now.");
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return run.messageBox() == nullptr; }, 5000));
    EXPECT_EQ(run.close(), 0);
}

// The disk's program writes sector 16 of track 0 and turns the picture dark
// blue; the file is then made read-only outside the program. Eject cannot
// write it back: the question names the reason and a file beside it, and
// with Yes the disk goes there and the drive lets it go, the file as it was.
TEST_F(SegaDiskApp, AFailedWriteBackOffersAFileBesideTheDisk) {
    const fs::path folder = layOut(L"sf-7000");
    const fs::path disk = setUpSf7000(folder, fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/sf7000write.sf7"), L"write.sf7");
    const fs::path beside = folder / L"write-1.sf7";
    const std::vector<uint8_t> original = readBytes(disk);
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system sf-7000"));
    PostMessageW(run.window(), WM_COMMAND, IDM_RECENT0, 0);
    Picture picture;
    const bool written = waitForMiddle(
        run, &picture, [](uint32_t r, uint32_t g, uint32_t b) { return b > 0x80 && r < b / 2 && g < b / 2; }, 60000);
    nk::test::saveBitmap(picture, fs::path(NUVOK_APP_LOG_DIR) / L"sega-sf-7000-write-wine.bmp");
    ASSERT_TRUE(written) << "the disk's program did not finish its write";

    ASSERT_TRUE(SetFileAttributesW(disk.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    // Writable again however the test ends, so that its folder can go.
    struct Writable {
        std::wstring path;
        ~Writable() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }
    } writable{disk.wstring()};
    nk::test::ProbeLink probe;
    ASSERT_TRUE(probe.attach(run.window(), NUVOK_APP_PROBE_DLL, "nuvokProbeHook", kProbeMapping, kProbeDone,
                             kProbeBytes));
    const MenuItemState eject = menuItem(probe, run.window(), L"Eject disk");
    ASSERT_NE(eject.id, 0u);
    EXPECT_EQ(eject.state & MFS_GRAYED, 0u) << "a disk is in";
    PostMessageW(run.window(), WM_COMMAND, eject.id, 0);
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000)) << "no question";
    wchar_t text[1024] = {0};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    const std::wstring question(text);
    EXPECT_NE(question.find(L"could not be written"), std::wstring::npos);
    EXPECT_NE(question.find(L"write-1.sf7"), std::wstring::npos) << "the file beside it, named";
    EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
    SendMessageW(box, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(waitFor([&] { return run.messageBox() == nullptr && fs::exists(beside); }, 30000));
    EXPECT_TRUE(waitFor([&] { return (menuItem(probe, run.window(), L"Eject disk").state & MFS_GRAYED) != 0; }, 30000))
        << "the drive let the disk go";
    const std::vector<uint8_t> saved = readBytes(beside);
    ASSERT_EQ(saved.size(), 163840u);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 3840),
              std::vector<uint8_t>(original.begin(), original.begin() + 3840));
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 3840, saved.begin() + 4096), std::vector<uint8_t>(256, 0xA5));
    EXPECT_EQ(readBytes(disk), original) << "the read-only file as it was";
    EXPECT_EQ(run.close(), 0);
}

using SegaSaveApp = SegaAppBase;

// The project's cartridge that keeps a count in its battery RAM (no database
// lists it), then a 4 MB + 1 byte image that the slot takes in but the
// cartridge refuses (above 4 MB): the player says it cannot load it, the
// title still names the running cartridge, and at the end the cartridge's
// RAM is in its own save file, none under the refused file's name.
TEST_F(SegaSaveApp, ARefusedImageLeavesTheRunningCartridgeAndItsSave) {
    const fs::path folder = layOut(L"mastersystem");
    fs::copy_file(fs::path(SEGA_TEST_FIRMWARE_FOR_TEST L"/battery.sms"), folder / L"battery.sms");
    {
        std::ofstream huge(folder / L"huge.sms", std::ios::binary);
        huge << std::string(0x400001, '\x76');
    }
    fs::create_directories(folder / L"setup");
    writeSetup(folder / L"setup" / L"mastersystem.setup",
               L"[recent]\r\npath0 = 0x00000100,\"" + (folder / L"battery.sms").generic_wstring() +
                   L"\"\r\npath1 = 0x00000100,\"" + (folder / L"huge.sms").generic_wstring() + L"\"\r\n");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system mastersystem"));
    PostMessageW(run.window(), WM_COMMAND, IDM_RECENT0, 0);
    // Green once the cartridge has counted its first start in its RAM.
    Picture picture;
    const bool counted = waitForMiddle(
        run, &picture, [](uint32_t r, uint32_t g, uint32_t b) { return g > 0xC0 && r < 0x40 && b < 0x40; }, 60000);
    nk::test::saveBitmap(picture, fs::path(NUVOK_APP_LOG_DIR) / L"sega-battery-wine.bmp");
    ASSERT_TRUE(counted) << std::hex << picture.at(picture.width / 2, picture.height / 2);

    PostMessageW(run.window(), WM_COMMAND, IDM_RECENT1, 0);
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000)) << "no failure was said";
    wchar_t text[1024] = {0};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_NE(std::wstring(text).find(L"huge.sms"), std::wstring::npos);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return run.messageBox() == nullptr; }, 5000));
    wchar_t title[600] = {0};
    GetWindowTextW(run.window(), title, 600);
    EXPECT_NE(std::wstring(title).find(L"battery.sms"), std::wstring::npos) << std::wstring(title).c_str();
    EXPECT_EQ(std::wstring(title).find(L"huge.sms"), std::wstring::npos) << std::wstring(title).c_str();
    EXPECT_EQ(run.close(), 0);

    std::vector<fs::path> saves;
    for (const auto& entry : fs::recursive_directory_iterator(folder / L"state")) {
        if (entry.path().extension() == L".save") saves.push_back(entry.path());
    }
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].filename(), fs::path(L"battery.save"));
    std::ifstream file(saves[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 12u + 4 + 0x8000) << "one record: the 32 KB of RAM";
    EXPECT_EQ(bytes.compare(0, 4, "NKMS"), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 1) << "the count";
    EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0xA5) << "the mark";
}

}  // namespace
