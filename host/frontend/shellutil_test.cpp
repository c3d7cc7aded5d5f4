#include "shellutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "containers.h"
#include "log.h"
#include "testsupport/testing.h"
#include "text.h"

namespace nk {
namespace {

using test::narrow;

TEST(GuidText, WritesTheStoredForm) {
    char16_t out[36];
    EXPECT_EQ(narrow(guidToText(Guid{}, out)), "00000000-0000-0000-0000000000000000");
    const Guid guid = {0xA1B2C3D4, 0x00EF, 0x1234, {0xFF, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x6A}};
    EXPECT_EQ(narrow(guidToText(guid, out)), "a1b2c3d4-00ef-1234-ff0010203040506a");
    EXPECT_EQ(textLength(out), 35u);
}

TEST(GuidText, ReadsOnlyTheStoredForm) {
    const Guid expected = {0xA1B2C3D4, 0x00EF, 0x1234, {0xFF, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x6A}};
    for (const char16_t* good : {u"a1b2c3d4-00ef-1234-ff0010203040506a", u"A1B2C3D4-00EF-1234-FF0010203040506A"}) {
        Guid guid{};
        ASSERT_EQ(textToGuid(good, &guid), kHrOk);
        EXPECT_EQ(std::memcmp(&guid, &expected, sizeof(Guid)), 0);
    }
    const Guid sentinel = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    for (const char16_t* bad : {u"a1b2c3d4-00ef-1234-ff00-10203040506a", u"a1b2c3d4-00ef-1234-ff0010203040506",
                                u"a1b2c3d4-00ef-1234-ff0010203040506a0", u"a1b2c3d-400ef-1234-ff0010203040506a",
                                u"a1b2c3d4-00eg-1234-ff0010203040506a", u"", u"{a1b2c3d4-00ef-1234-ff0010203040506a}"}) {
        Guid guid = sentinel;
        EXPECT_EQ(textToGuid(bad, &guid), kHrInvalidArg) << narrow(bad);
        EXPECT_EQ(std::memcmp(&guid, &sentinel, sizeof(Guid)), 0) << narrow(bad);
    }
    Guid guid = sentinel;
    EXPECT_EQ(textToGuid(nullptr, &guid), kHrInvalidArg);
}

TEST(VersionText, ReadsFourCommaSeparatedParts) {
    struct Case {
        const char16_t* text;
        int32_t result;
        uint32_t version;
    };
    const Case cases[] = {
        {u"1, 2, 3, 4", kHrOk, 0x01020304},
        {u"0, 10, 0, 0", kHrOk, 0x000A0000},
        {u"1, 2, x, 4", kHrOk, 0x01020004},
        {u" +1,2 beta,3,4", kHrOk, 0x01020304},
        {u"1.2.3.4", kHrFail, 0xFFFFFFFF},
        {u"1, 2, 3", kHrFail, 0xFFFFFFFF},
        {u"1, 2, 3, 99999999999", kHrFail, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        uint32_t version = 0xFFFFFFFF;
        EXPECT_EQ(parseVersionText(c.text, &version), c.result) << narrow(c.text);
        EXPECT_EQ(version, c.version) << narrow(c.text);
    }
}

TEST(Titles, PrefixAndTheThreeForms) {
    char16_t prefix[64];
    formatTitlePrefix(0x01020304, prefix, 64);
    EXPECT_EQ(narrow(prefix), "nuvok v1.2.3");
    formatTitlePrefix(0xFFFFFFFF, prefix, 64);
    EXPECT_EQ(narrow(prefix), "nuvok v255.255.255");

    char16_t title[300];
    formatWindowTitle(u"nuvok v0.10.0", nullptr, nullptr, title, 300);
    EXPECT_EQ(narrow(title), "nuvok v0.10.0");
    formatWindowTitle(u"nuvok v0.10.0", u"Demo", nullptr, title, 300);
    EXPECT_EQ(narrow(title), "nuvok v0.10.0 : Demo");
    formatWindowTitle(u"nuvok v0.10.0", u"Demo", u"a/b.bin", title, 300);
    EXPECT_EQ(narrow(title), "nuvok v0.10.0 : Demo - a/b.bin");
}

// A language's string table and a system's own strings, built by hand.
class UiStrings : public ::testing::Test {
protected:
    void SetUp() override {
        addLanguage(0x10, u"language sixteen");
        addLanguage(0x20, u"language thirty-two");
        addSystem(0x20, u"system thirty-two");
        addSystem(0x30, u"system forty-eight");
        system_.resources = &language_;
    }
    void addLanguage(uint32_t id, const char16_t* text) {
        NKMOD_RESNODE& node = languageNodes_[languageCount_++];
        node.node.owner = reinterpret_cast<uintptr_t>(text);
        treeInsert(&language_.tree, &node.node, NKMOD_RESSTRING(id));
    }
    void addSystem(uint32_t id, const char16_t* text) {
        NKMOD_TREENODE& node = systemNodes_[systemCount_++];
        node.owner = reinterpret_cast<uintptr_t>(text);
        treeInsert(&system_.tree, &node, id);
    }
    static const char16_t* ref(char16_t* buffer, uint16_t id) {
        buffer[0] = 1;
        buffer[1] = id;
        buffer[2] = 0;
        return buffer;
    }

    NKMOD_RESTABLE language_{};
    NKMOD_RESNODE languageNodes_[4]{};
    int languageCount_ = 0;
    NKMOD_LANGTABLE system_{};
    NKMOD_TREENODE systemNodes_[4]{};
    int systemCount_ = 0;
};

TEST_F(UiStrings, ReferencesLookInTheSystemThenTheLanguage) {
    char16_t buffer[3];
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, ref(buffer, 0x10))), "language sixteen");
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, ref(buffer, 0x20))), "system thirty-two");
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, ref(buffer, 0x30))), "system forty-eight");
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, ref(buffer, 0x40))), "???");
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, nullptr)), "???");
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, u"plain")), "plain");

    // A system without a language dictionary.
    system_.resources = nullptr;
    EXPECT_EQ(narrow(resolveUiStringIn(&system_, &language_, ref(buffer, 0x10))), "???");
}

TEST_F(UiStrings, WithoutASystemOnlyTheLanguageCounts) {
    char16_t buffer[3];
    EXPECT_EQ(narrow(resolveUiStringIn(nullptr, &language_, ref(buffer, 0x20))), "language thirty-two");
    EXPECT_EQ(narrow(resolveUiStringIn(nullptr, &language_, ref(buffer, 0x30))), "???");
    EXPECT_EQ(narrow(resolveUiStringIn(nullptr, nullptr, ref(buffer, 0x30))), "???");
    EXPECT_EQ(narrow(languageStringIn(&language_, 0x10010)), "language sixteen");
    EXPECT_EQ(narrow(languageStringIn(&language_, 0x11)), "???");
}

TEST(SafeMessages, ConversionsMustMatchTheCallersArguments) {
    char16_t out[512];
    formatMessage(out, 512, u"Cannot load %s.", "s", u"demo");
    EXPECT_EQ(narrow(out), "Cannot load demo.");
    // A translation that asks for a number and a second text reads nothing.
    formatMessage(out, 512, u"%d: %s %s", "s", u"demo");
    EXPECT_EQ(narrow(out), "%d: %s %s");

    const std::u16string longText(600, u'x');
    EXPECT_EQ(formatMessage(out, 512, u"%s", "s", longText.c_str()), 511);
    EXPECT_EQ(textLength(out), 511u);
}

TEST(PathSeparators, ConvertBothWays) {
    char16_t path[] = u"C:\\games\\rom.bin";
    backslashesToSlashes(path);
    EXPECT_EQ(u"C:/games/rom.bin", std::u16string(path));
    slashesToBackslashes(path);
    EXPECT_EQ(u"C:\\games\\rom.bin", std::u16string(path));
}

}  // namespace
}  // namespace nk

namespace nk {
namespace {

TEST(LoadFailureReason, TheFirstErrorSinceTheMarkWithoutItsStamp) {
    logPrintf(nullptr);
    logPrintf(u"\003an older error");
    const uint32_t mark = logWriteIndex();
    logPrintf(u"\002a warning");
    logPrintf(u"\003Line 4: there is no module kind foo.");
    logPrintf(u"\003Building x failed.");
    char16_t text[64] = u"Cannot load X.";
    EXPECT_TRUE(appendLogReason(text, 64, mark));
    EXPECT_EQ(test::narrow(text), "Cannot load X.\n\nLine 4: there is no module kind foo.");

    // Nothing went wrong since the mark: the text stays as it was.
    char16_t plain[64] = u"Cannot load Y.";
    EXPECT_FALSE(appendLogReason(plain, 64, logWriteIndex()));
    EXPECT_EQ(test::narrow(plain), "Cannot load Y.");

    // A reason that does not fit is cut to the text's room.
    char16_t small[24] = u"Cannot load X.";
    EXPECT_TRUE(appendLogReason(small, 24, mark));
    EXPECT_EQ(test::narrow(small), "Cannot load X.\n\nLine 4:");
    logPrintf(nullptr);
}

// A module that logs the headline itself ("Cannot load X." for a file it
// could not read) gives no reason: the box must not say it twice.
TEST(LoadFailureReason, AnErrorThatRepeatsTheTextIsNoReason) {
    logPrintf(nullptr);
    const uint32_t mark = logWriteIndex();
    logPrintf(u"\003Cannot load X.");
    char16_t text[64] = u"Cannot load X.";
    EXPECT_FALSE(appendLogReason(text, 64, mark));
    EXPECT_EQ(test::narrow(text), "Cannot load X.");

    // A reason after it still counts.
    logPrintf(u"\003X is not an iNES cartridge image.");
    EXPECT_TRUE(appendLogReason(text, 64, mark));
    EXPECT_EQ(test::narrow(text), "Cannot load X.\n\nX is not an iNES cartridge image.");

    char16_t other[64] = u"Cannot load Y.";
    EXPECT_TRUE(appendReason(other, 64, u"The file does not exist."));
    EXPECT_EQ(test::narrow(other), "Cannot load Y.\n\nThe file does not exist.");
    logPrintf(nullptr);
}

// A load that gave no reason of its own is told what is wrong with the
// file as a file.
class FileProblems : public test::FolderTest {
protected:
    FileProblems() : FolderTest("shellutil") {}
};

TEST_F(FileProblems, MissingEmptyAFolderOrNothing) {
    writeRaw("empty.ngc", "");
    writeRaw("game.ngc", "x");
    std::filesystem::create_directories(native("folder.ngc"));
    EXPECT_EQ(kStrNoSuchFile, fileProblem(path("missing.ngc").c_str()));
    EXPECT_EQ(kStrFileEmpty, fileProblem(path("empty.ngc").c_str()));
    EXPECT_EQ(kStrFileUnreadable, fileProblem(path("folder.ngc").c_str()));
    EXPECT_EQ(0u, fileProblem(path("game.ngc").c_str()));
    EXPECT_EQ(kStrNoSuchFile, fileProblem(nullptr));
}

TEST(LoadWarning, TheFirstWarningSinceTheMarkWithoutItsStamp) {
    logPrintf(nullptr);
    logPrintf(u"\002an older warning");
    const uint32_t mark = logWriteIndex();
    logPrintf(u"\001a notice");
    logPrintf(u"\002game.nes: mapper 99 is not supported.");
    logPrintf(u"\002a later warning");
    char16_t text[80] = u"game.nes is loaded, with a warning:";
    EXPECT_TRUE(appendLogWarning(text, 80, mark));
    EXPECT_EQ(test::narrow(text), "game.nes is loaded, with a warning:\n\ngame.nes: mapper 99 is not supported.");

    // Errors and notices are no warnings.
    const uint32_t later = logWriteIndex();
    logPrintf(u"\003an error");
    logPrintf(u"from file : prg=32768");
    char16_t plain[64] = u"Loaded.";
    EXPECT_FALSE(appendLogWarning(plain, 64, later));
    EXPECT_EQ(test::narrow(plain), "Loaded.");
    logPrintf(nullptr);
}

}  // namespace
}  // namespace nk
