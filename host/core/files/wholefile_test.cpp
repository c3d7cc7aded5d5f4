#include "wholefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "testsupport/testing.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class WholeFileTest : public nk::test::FolderTest {
protected:
    WholeFileTest() : FolderTest("wholefile-") {}

    // The names in the test's folder (or a folder below it).
    std::vector<std::string> entries(const std::string& rel = "") const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(rel.empty() ? dir_ : native(rel)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Reading ------------------------------------------------------------------------

TEST_F(WholeFileTest, ReadFileResults)
{
    writeRaw("empty.bin", "");
    fs::create_directory(native("folder"));
    struct Case {
        const char* rel;
        int32_t result;
    };
    const Case cases[] = {
        {"missing.bin", 1},
        {"nofolder/missing.bin", 1},
        {"empty.bin", -1},
        {"folder", -1},
    };
    for (const Case& c : cases) {
        void* sentinel = &dir_;
        void* buffer = sentinel;
        uint32_t size = 0xABCD;
        EXPECT_EQ(nk::readFile(path(c.rel).c_str(), &buffer, &size), c.result) << c.rel;
        EXPECT_EQ(buffer, sentinel) << "nothing is stored on failure: " << c.rel;
        EXPECT_EQ(size, 0xABCDu) << c.rel;

        char16_t* text = nullptr;
        int32_t units = -7;
        int32_t lines = -7;
        EXPECT_EQ(nk::readTextFile(path(c.rel).c_str(), NKENC_DETECT, &text, &units, &lines), c.result) << c.rel;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(units, -7);
        EXPECT_EQ(lines, -7);
    }
}

TEST_F(WholeFileTest, ReadFilePadsWithFourZeroBytes)
{
    writeRaw("three.bin", "\x01\x02\x03");
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(nk::readFile(path("three.bin").c_str(), &buffer, &size), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 3u);
    const unsigned char expected[7] = {1, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 7), 0);
    nk::memFree(buffer);

    ASSERT_EQ(nk::readFile(path("three.bin").c_str(), &buffer, nullptr), 0) << "the size is optional";
    EXPECT_EQ(static_cast<unsigned char*>(buffer)[2], 3);
    nk::memFree(buffer);
}

// A size the 32-bit block cannot hold is refused before anything is allocated
// or read (the files are sparse, so they cost no disk space).
TEST_F(WholeFileTest, ReadFileRefusesSizesBeyondThirtyTwoBits)
{
    const uint64_t sizes[] = {0xFFFFFFFCull, 0xFFFFFFFFull, 0x100000003ull};
    for (uint64_t bytes : sizes) {
        std::error_code ec;
        writeRaw("huge.bin", "");
        fs::resize_file(native("huge.bin"), bytes, ec);
        if (ec)
            GTEST_SKIP() << "no sparse files here: " << ec.message();
        void* sentinel = &dir_;
        void* buffer = sentinel;
        uint32_t size = 0xABCD;
        EXPECT_EQ(nk::readFile(path("huge.bin").c_str(), &buffer, &size), -4) << std::hex << bytes;
        EXPECT_EQ(buffer, sentinel);
        EXPECT_EQ(size, 0xABCDu);
        fs::remove(native("huge.bin"));
    }
}

TEST_F(WholeFileTest, ReadTextFileDecodesLines)
{
    // UTF-16LE with a byte-order mark: "ab" CR LF "c" CR LF
    writeRaw("text.txt", std::string("\xFF\xFE" "a\0b\0\r\0\n\0c\0\r\0\n\0", 16));
    char16_t* text = nullptr;
    int32_t units = 0;
    int32_t lines = 0;
    ASSERT_EQ(nk::readTextFile(path("text.txt").c_str(), NKENC_DETECT, &text, &units, &lines), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(lines, 2);
    ASSERT_EQ(units, 6);
    EXPECT_EQ(std::u16string(text, 6), std::u16string(u"ab\0c\0\3", 6));
    nk::memFree(text);

    writeRaw("bad.txt", "\x01\x02");
    text = nullptr;
    EXPECT_EQ(nk::readTextFile(path("bad.txt").c_str(), NKENC_ASCII, &text, nullptr, nullptr), -2);
    EXPECT_EQ(text, nullptr);
}

TEST_F(WholeFileTest, ReadFileIntoTheCallersBuffer)
{
    writeRaw("ten.bin", "0123456789");
    struct Case {
        const char* rel;
        int32_t size;
        int32_t result;
        std::string filled; // what the buffer holds afterwards
    };
    const Case cases[] = {
        {"ten.bin", 10, 0, "0123456789"},
        {"ten.bin", 4, 0, "0123"},         // the rest of the file is ignored
        {"ten.bin", 16, -1, "0123456789"}, // short: the bytes that were there
        {"ten.bin", 0, 0, ""},
        {"ten.bin", -1, -1, ""},
        {"missing.bin", 4, 1, ""},
        {"nofolder/missing.bin", 4, 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(nk::readFileInto(path(c.rel).c_str(), buffer, c.size), c.result) << c.rel << " " << c.size;
        EXPECT_EQ(std::string(buffer, c.filled.size()), c.filled) << c.rel << " " << c.size;
        EXPECT_EQ(buffer[c.filled.size()], '#') << c.rel << " " << c.size;
    }
}

// Two programs (two machines of the test runner, two instances of nuvok) may
// read one description or image at the same time.
TEST_F(WholeFileTest, ReadersShareAFileWithAnotherReader)
{
    writeRaw("shared.txt", "abc\n");
    NKMOD_FILE other = nullptr;
    ASSERT_EQ(nk::fileOpenSharedRead(&other, path("shared.txt").c_str()), 0);
    void* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(nk::readFile(path("shared.txt").c_str(), &buffer, &size), 0);
    EXPECT_EQ(size, 4u);
    nk::memFree(buffer);
    char16_t* text = nullptr;
    EXPECT_EQ(nk::readTextFile(path("shared.txt").c_str(), NKENC_DETECT, &text, nullptr, nullptr), 0);
    nk::memFree(text);
    char bytes[3];
    EXPECT_EQ(nk::readFileInto(path("shared.txt").c_str(), bytes, 3), 0);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(nk::fileClose(other), 0);
}

// Writing ----------------------------------------------------------------------------

TEST_F(WholeFileTest, WriteFileCreatesAndReplaces)
{
    EXPECT_EQ(nk::writeFile(path("out.bin").c_str(), "first contents", 14), 0);
    EXPECT_EQ(readRaw("out.bin"), "first contents");
    EXPECT_EQ(nk::writeFile(path("out.bin").c_str(), "second", 6), 0);
    EXPECT_EQ(readRaw("out.bin"), "second") << "the old contents are replaced whole";
    EXPECT_EQ(nk::writeFile(path("zero.bin").c_str(), nullptr, 0), 0);
    EXPECT_TRUE(present("zero.bin"));
    EXPECT_EQ(fs::file_size(native("zero.bin")), 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"out.bin", "zero.bin"})) << "no temporary file stays behind";

    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(nk::readFile(path("out.bin").c_str(), &buffer, &size), 0);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), size), "second");
    nk::memFree(buffer);
}

TEST_F(WholeFileTest, WriteFileFailuresKeepTheOldFile)
{
    EXPECT_EQ(nk::writeFile(path("nofolder/x.bin").c_str(), "abc", 3), 1);
    EXPECT_FALSE(present("nofolder"));
    EXPECT_EQ(nk::writeFile(path("x.bin").c_str(), "abc", -1), -1);
    EXPECT_FALSE(present("x.bin"));

    // The target is a folder: nothing in it or beside it changes.
    fs::create_directory(native("folder"));
    writeRaw("folder/inside.bin", "inside");
    EXPECT_EQ(nk::writeFile(path("folder").c_str(), "abc", 3), -1);
    EXPECT_TRUE(fs::is_directory(native("folder")));
    EXPECT_EQ(readRaw("folder/inside.bin"), "inside");

    // A read-only file is not replaced.
    writeRaw("locked.bin", "old contents");
    fs::permissions(native("locked.bin"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(nk::writeFile(path("locked.bin").c_str(), "new", 3), -1);
    EXPECT_EQ(readRaw("locked.bin"), "old contents");

    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "locked.bin"})) << "no temporary file stays behind";
}

#ifndef _WIN32
// Windows ignores the read-only attribute of folders, and root ignores the
// permissions, so this case exists only for an ordinary POSIX user.
TEST_F(WholeFileTest, WriteFileIntoAReadOnlyFolderKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    fs::create_directory(native("shut"));
    writeRaw("shut/state.bin", "old contents");
    fs::permissions(native("shut"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(nk::writeFile(path("shut/state.bin").c_str(), "new", 3), -1);
    fs::permissions(native("shut"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readRaw("shut/state.bin"), "old contents");
    EXPECT_EQ(entries("shut"), std::vector<std::string>{"state.bin"});
}
#endif

// The temporary file a write goes through has a name of its own: a file of
// another writer (one named as a fixed scheme would name it) is neither
// taken nor destroyed, and nothing stays behind.
TEST_F(WholeFileTest, WriteFileLeavesOtherFilesBesideItAlone)
{
    writeRaw("disk.sf7", "old");
    writeRaw("disk.sf7.tmp~", "another writer's");
    EXPECT_EQ(nk::writeFile(path("disk.sf7").c_str(), "new", 3), 0);
    EXPECT_EQ(readRaw("disk.sf7"), "new");
    EXPECT_EQ(readRaw("disk.sf7.tmp~"), "another writer's");
    EXPECT_EQ(entries(), (std::vector<std::string>{"disk.sf7", "disk.sf7.tmp~"}));
}

TEST_F(WholeFileTest, TemporaryFilesHaveNamesOfTheirOwnWithinThePathLimit)
{
    const std::u16string folder = path("");
    NKMOD_FILE first = nullptr, second = nullptr;
    std::u16string a, b;
    ASSERT_EQ(nk::createFileBeside(path("x.bin").c_str(), &first, &a), 0);
    ASSERT_EQ(nk::createFileBeside(path("x.bin").c_str(), &second, &b), 0);
    nk::fileClose(first);
    nk::fileClose(second);
    EXPECT_NE(a, b) << "two writers of one file";
    EXPECT_EQ(a.substr(0, folder.size()), folder);
    EXPECT_EQ(b.substr(0, folder.size()), folder);
    EXPECT_EQ(entries().size(), 2u);
    // A path of the most units the host takes: the temporary one is no longer.
    const size_t room = NKMOD_PATH_UNITS - 1 - folder.size();
    ASSERT_GT(room, 40u) << "the test folder's path leaves too little room";
    const std::string name = std::string(std::min<size_t>(room, 255) - 4, 'n') + ".d88";
    writeRaw(name, "old");
    NKMOD_FILE third = nullptr;
    std::u16string c;
    ASSERT_EQ(nk::createFileBeside(path(name).c_str(), &third, &c), 0);
    nk::fileClose(third);
    EXPECT_LE(c.size(), size_t{NKMOD_PATH_UNITS - 1});
    EXPECT_EQ(c.substr(0, folder.size()), folder);
    // The longest name a folder takes (255 bytes on POSIX) is written as
    // any other.
    EXPECT_EQ(nk::writeFile(path(name).c_str(), "new", 3), 0);
    EXPECT_EQ(readRaw(name), "new");
}

#ifdef _WIN32
// The replaced file keeps the attributes the user gave it.
TEST_F(WholeFileTest, WriteFileKeepsTheFilesAttributes)
{
    writeRaw("hidden.d88", "old");
    const std::wstring hidden = fs::path(native("hidden.d88")).wstring();
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    if (!(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    EXPECT_EQ(nk::writeFile(path("hidden.d88").c_str(), "new", 3), 0);
    EXPECT_EQ(readRaw("hidden.d88"), "new");
    EXPECT_NE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// The replaced file keeps the permissions the user gave it.
TEST_F(WholeFileTest, WriteFileKeepsTheFilesPermissions)
{
    writeRaw("shared.d88", "old");
    fs::permissions(native("shared.d88"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(nk::writeFile(path("shared.d88").c_str(), "new", 3), 0);
    EXPECT_EQ(fs::status(native("shared.d88")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

// A file whose name differs in case is replaced, not joined by a second one.
TEST_F(WholeFileTest, WriteFileReplacesAFileOfAnotherCase)
{
    fs::create_directory(native("Setup"));
    writeRaw("Setup/Machine.INI", "old");
    EXPECT_EQ(nk::writeFile(path("setup/machine.ini").c_str(), "new contents", 12), 0);
    std::vector<std::string> names = entries("Setup");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(readRaw("Setup/" + names[0]), "new contents");
}

}  // namespace
