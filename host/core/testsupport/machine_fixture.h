// What the tests of whole machines share: a ready host with the recording
// probe kinds and the headless window registered, system records made from
// description texts, a string table whose message texts show the arguments,
// and the log read back line by line (testsupport/testing.h).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "containers.h"
#include "decode.h"
#include "hostservices.h"
#include "ini.h"
#include "loader.h"
#include "log.h"
#include "platform.h"
#include "testsupport/headless_window.h"
#include "testsupport/probe_kind.h"
#include "testsupport/testing.h"

namespace nk::test {

// A system record over a description given as text. The record is the
// host's own shape; only what the builder reads is filled.
class TestSystem {
public:
    explicit TestSystem(const std::string& description, const char16_t* shortName = u"test") {
        char16_t* text = nullptr;
        int32_t units = 0;
        int32_t lines = 0;
        if (decodeText(description.data(), static_cast<uint32_t>(description.size()), NKENC_UTF8, &text, &units,
                       &lines) >= 0 &&
            text) {
            system_.description = parseIniText(text);
            memFree(text);
        }
        system_.name = u"Test machine";
        system_.version = u"1";
        std::memcpy(system_.shortName, shortName, (std::char_traits<char16_t>::length(shortName) + 1) * 2);
        system_.translationName = system_.shortName;
    }
    ~TestSystem() {
        // Destroying a machine reads its description (the save section), so
        // the machines built from this record go first.
        for (NKMOD_MACHINE* machine = machineList(); machine;) {
            NKMOD_MACHINE* next = machine->next;
            if (machine->system == &system_) destroyMachine(machine);
            machine = next;
        }
        if (system_.description) freeIniFile(system_.description);
    }
    TestSystem(const TestSystem&) = delete;
    TestSystem& operator=(const TestSystem&) = delete;

    // A file slot on the named point, with its description line and path.
    void addSlot(const char16_t* point, uint32_t line, const char16_t* path) {
        SystemFileSlot& slot = system_.fileSlots[system_.fileSlotCount++];
        slot.title = u"slot";
        slot.pointName = point;
        slot.line = line;
        std::memcpy(slot.path, path, (std::char_traits<char16_t>::length(path) + 1) * 2);
    }

    NkSystem* get() { return &system_; }
    bool valid() const { return system_.description != nullptr; }

private:
    NkSystem system_{};
};

// Message texts that show the message's arguments, and a few strings.
class TestStrings {
public:
    TestStrings() {
        add(0x2003, u"start %s");
        add(0x2004, u"done %s");
        add(0x3002, u"warning %s");
        add(0x3041, u"line %d: pin %s taken");
        add(0x3806, u"failed %s");
        add(0x3807, u"no section %s");
        add(0x3808, u"line %d: not created %s");
        add(0x3809, u"line %d: malformed");
        add(0x380A, u"line %d: refused");
        add(0x380B, u"line %d: value refused");
        add(0x380D, u"line %d: no kind %s");
        add(0x380E, u"line %d: no point %s");
        add(0x380F, u"line %d: file %s");
        add(12, u"twelve");
    }
    NKMOD_LANGTABLE* get() { return &table_; }

private:
    void add(uint32_t id, const char16_t* text) {
        NKMOD_TREENODE& node = nodes_[count_++];
        node.owner = reinterpret_cast<uintptr_t>(text);
        treeInsert(&table_.tree, &node, id);
    }
    NKMOD_LANGTABLE table_{};
    NKMOD_TREENODE nodes_[16]{};
    int count_ = 0;
};

// A ready host with the test kinds, working in a program folder of its own.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string(NUVOK_TEST_TMP) + "/machines-" + info->test_suite_name() + "-" + info->name();
        for (char& c : folder_) {
            if (c == '\\') c = '/';
        }
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        hostResetForTests();
        setProgramFolderForTests(u16(folder_).c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, registerModuleFile(hostServices(), kindRegistry(), nullptr, probeModuleInfo));
        ASSERT_EQ(0, registerModuleFile(hostServices(), kindRegistry(), nullptr, headlessWindowModuleInfo));
        probeReset();
        logPrintf(nullptr);
    }

    void TearDown() override {
        while (NKMOD_MACHINE* machine = machineList()) destroyMachine(machine);
        EXPECT_EQ(0u, probesAlive());
        EXPECT_TRUE(headlessWindows().empty());
        hostResetForTests();
        setProgramFolderForTests(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Builds a machine from the description; null when the build failed.
    NKMOD_MACHINE* build(TestSystem& system) {
        EXPECT_TRUE(system.valid());
        return buildMachine(strings_.get(), system.get());
    }

    // A machine record for the description without building it, for the
    // steps that tests drive one at a time. Free it with destroyMachine.
    NKMOD_MACHINE* bare(TestSystem& system) {
        auto* machine = static_cast<NKMOD_MACHINE*>(memAllocZero(sizeof(NKMOD_MACHINE)));
        mapInit(&machine->points);
        machine->system = system.get();
        machine->langTable = strings_.get();
        return machine;
    }

    // Creates the module section of a bare machine.
    int32_t createModules(NKMOD_MACHINE* machine) {
        return createModuleInstances(machine, iniSection(machine->system->description, u"module"));
    }

    NkConnectionPoint* point(NKMOD_MACHINE* machine, const char* name) {
        return findPoint(machine, u16(name).c_str());
    }

    // Calls recorded for one probe, in order.
    std::vector<ProbeCall> callsOf(uint32_t id) const {
        std::vector<ProbeCall> out;
        for (const ProbeCall& call : probeCalls()) {
            if (call.probe == id) out.push_back(call);
        }
        return out;
    }

    std::vector<uint32_t> codesOf(uint32_t id) const {
        std::vector<uint32_t> out;
        for (const ProbeCall& call : callsOf(id)) out.push_back(call.code);
        return out;
    }

    TestStrings strings_;
    std::string folder_;
};

}  // namespace nk::test
