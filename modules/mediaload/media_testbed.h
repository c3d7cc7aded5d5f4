// What the mediaload tests share: a ready host whose services the module
// file's entry keeps, a string table whose message texts show their
// arguments, decoded texts, a loader instance driven through its control
// codes, stored ZIP archives, and a folder of each test's own.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediacommon.h"
#include "mediafile.h"
#include "testhost/nktesthost.h"

namespace media::test {

using nk::test::logTexts;
using nk::test::narrow;
using nk::test::u16;

// The host's services, built once per test program; the module file's entry
// keeps the table as the host's load would.
inline void ensureHost() {
    static const bool ready = [] {
        const NKMOD_HOST* table = nk::test::hostTable();
        if (!table) return false;
        std::vector<NKMOD_INFO> records(kMediaKindSlots);
        nkmod_getModuleInfo(table, records.data());
        return true;
    }();
    ASSERT_TRUE(ready);
}

// Message texts that show their arguments, for the ids the loader logs.
class TestStrings {
public:
    TestStrings() {
        add(kMsgDiskInserted, u"FDD : %s in, %u disk(s)");
        add(kMsgDebugNotUsed, u"debug not used %s:%d");
        add(kMsgDebugNoMemory, u"debug no memory %s");
        add(kMsgNoMemory, u"no memory");
        add(kMsgNotRead, u"not read %s");
        add(kMsgBadHexRecord, u"bad hex %s:%d");
        add(kMsgBadSRecord, u"bad srec %s:%d");
        add(kMsgBeyondImage, u"beyond %s:%d");
        add(kMsgNoData, u"no data %s");
        add(kMsgImageTooLarge, u"too large %s %d %d");
        add(kMsgNotWritten, u"not written %s");
        add(kMsgDiskRefused, u"no disk %s");
        add(kMsgDiskHeader, u"disk header %s:%d");
        add(kMsgDiskTrack, u"disk track %s:%d:%d");
        add(kMsgDiskTooLarge, u"disk too large %s %d");
        add(kMsgDiskUnfit, u"disk unfit %s:%d, save as %s?");
        add(kMsgDiskPathLong, u"disk path long %s");
        add(kMsgDiskSharedTrack, u"disk shared track %s:%d:%d");
        add(kMsgDiskModel, u"disk model %s %d KB %d KB");
        add(kMsgDiskChangedOutside, u"disk changed outside %s, replace or save as %s?");
        add(kMsgDiskNotWritten, u"disk not written %s, save as %s?");
        add(kMsgDiskSavedBeside, u"disk saved beside %s as %s");
        add(kMsgDiskLost, u"disk lost %s");
        machine_.langTable = &table_;
    }
    TestStrings(const TestStrings&) = delete;
    TestStrings& operator=(const TestStrings&) = delete;

    NKMOD_MACHINE* machine() { return &machine_; }

private:
    void add(uint32_t id, const char16_t* text) {
        NKMOD_TREENODE& node = nodes_[count_++];
        node.owner = reinterpret_cast<uintptr_t>(text);
        nk::test::hostTable()->treeInsert(&table_.tree, &node, id);
    }
    NKMOD_LANGTABLE table_{};
    NKMOD_TREENODE nodes_[24]{};
    int count_ = 0;
    NKMOD_MACHINE machine_{};
};

// Frees a block the module file's code allocated through the host.
inline void hostFree(void* block) { nk::test::hostTable()->memFree(block); }

// The log's texts without their time stamps, the log emptied after.
inline std::vector<std::string> takeLog() {
    std::vector<std::string> texts = logTexts();
    nk::test::logClear();
    return texts;
}

// Text as decodeText hands it out, from ASCII lines separated by '\n'.
inline std::u16string decodedText(const std::string& lines) {
    return nk::test::decoded(u16(lines));
}

using nk::test::storedZip;

// Each test gets an empty folder of its own below the scratch folder (the
// prefix, then the test's name), and files in it by their path relative to
// it.
class FolderTest : public ::testing::Test, protected nk::test::FolderBase {
protected:
    explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        makeFolder(nk::test::testFolderPath(prefix_, ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { removeFolder(); }

private:
    std::string prefix_;
};

// A "mediaload" instance of a CPU model, driven through its control codes.
class LoaderRig {
public:
    explicit LoaderRig(uint32_t model = 1) {
        ensureHost();
        NKMOD_INFO info{};
        kMediaKinds[0].init(&info);
        info_ = info;
        instance_ = info.create.plain(strings_.machine(), model);
    }
    ~LoaderRig() {
        if (instance_) instance_->release(instance_);
    }
    LoaderRig(const LoaderRig&) = delete;
    LoaderRig& operator=(const LoaderRig&) = delete;

    const NKMOD_INFO& info() const { return info_; }
    NKMOD_INSTANCE* instance() { return instance_; }

    // NKCTRL_PARSEFILE through the port of that name.
    int32_t parse(const std::string& port, const std::u16string& path, uint32_t base = 0, uint32_t maxSize = 0x10000,
                  const char16_t* filter = u"hex;ihx;bin;s19") {
        uint32_t code = 0;
        for (uint32_t i = 0; i < info_.portCount; ++i) {
            if (narrow(info_.ports[i].name) == port) code = info_.ports[i].value;
        }
        EXPECT_NE(code, 0u) << port;
        request_ = NKMOD_LOADREQUEST{};
        request_.path = path.c_str();
        request_.filter = filter;
        request_.baseAddress = base;
        request_.maxSize = maxSize;
        return instance_->control(instance_, code, 0, &request_);
    }

    int32_t getData(NKMOD_PROGRAM* program) { return instance_->control(instance_, NKCTRL_GETDATA, 0, program); }

    std::vector<uint8_t> image() {
        NKMOD_PROGRAM program{};
        if (getData(&program) != 0) return {};
        return std::vector<uint8_t>(program.data, program.data + program.size);
    }

private:
    TestStrings strings_;
    NKMOD_INFO info_{};
    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_LOADREQUEST request_{};
};

}  // namespace media::test
