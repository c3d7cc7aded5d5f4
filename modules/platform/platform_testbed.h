// What the platform kinds' tests share: a ready host whose services the
// module file's entry keeps, a string table whose message texts show their
// arguments, the log read back, and test doubles for what a console is wired
// to (a bus that records writes, a menu that records its marks, a module that
// records the control codes it receives).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platformcommon.h"
#include "platformfile.h"
#include "testhost/nktesthost.h"

namespace platform::test {

using nk::test::logLines;
using nk::test::logTexts;
using nk::test::narrow;
using nk::test::u16;

// The host's services, built once per test program in a folder without
// module files; the module file's entry keeps the table as the host's load
// would.
inline void ensureHost() {
    static const bool ready = [] {
        const NKMOD_HOST* table = nk::test::hostTable();
        if (!table) return false;
        std::vector<NKMOD_INFO> records(kPlatformKindSlots);
        nkmod_getModuleInfo(table, records.data());
        return true;
    }();
    ASSERT_TRUE(ready);
}

// Message texts that show their arguments, for the ids the platform logs.
class TestStrings {
public:
    TestStrings() {
        add(0x2020, u"from DB : %s, prg=%d, chr=%d, mapper=%d, sub=%d, flags=0x%08x");
        add(0x2021, u"from file : prg=%d, chr=%d, mapper=%d, sub=%d");
        add(0x2022, u"from DB : %s, rom=%d, ram=%d, mapper=%s, flags=0x%08x");
        add(0x2023, u"from file : rom=0x%06x, mapper=???");
        add(0x2024, u"from file : rom=0x%06x");
        add(0x2025, u"from DB : %s, rom=0x%06x, ram=0x%06x, mapper=%s, flags=0x%08x");
        add(0x2026, u"from DB : %s, rom=0x%06x, ram=0x%06x, mapper=%s/SGM, flags=0x%08x");
        add(0x2027, u"from file : rom=0x%06x, ram=0x%06x, mapper=%s");
        add(0x2840, u"trailing %s %d");
        add(0x3006, u"bios %s");
        add(0x3080, u"unknown mapper %s %d");
        add(0x3802, u"no memory");
        add(0x3804, u"not read %s");
        add(0x3840, u"not a cartridge %s");
        add(0x3841, u"bad line %s:%d");
        add(0x3842, u"size %s %d %d");
        add(0x3843, u"too large %s");
        add(0x3844, u"trainer %s");
        add(0x3845, u"no prg %s");
        add(0x3846, u"no bios");
        add(0x3847, u"too large for a slot %s %d");
        add(0x384A, u"over the slot %s %d %d");
        add(0x384B, u"member over the slot %s %s %d");
        add(0x3870, u"coleco no bios");
        add(0x3871, u"coleco too large %s %d");
        add(0x3872, u"coleco ram cut %s %d");
        add(0x3873, u"pyuta no bios");
        add(0x3874, u"pyuta too large %s %d");
        add(0x3875, u"ngp no bios");
        add(0x3880, u"no firmware %s");
        add(0x3881, u"rom file %s %d");
        add(0x3882, u"too large for the sega slot %s %d");
        add(0x3890, u"disk cut short %s %d");
        add(0x3081, u"disk sides %s %d");
        add(0x3892, u"disk without a bios %s");
        machine_.langTable = &table_;
    }
    TestStrings(const TestStrings&) = delete;
    TestStrings& operator=(const TestStrings&) = delete;

    NKMOD_LANGTABLE* table() { return &table_; }
    // A machine record that holds only the table: what kinds read of their owner.
    NKMOD_MACHINE* machine() { return &machine_; }

private:
    void add(uint32_t id, const char16_t* text) {
        NKMOD_TREENODE& node = nodes_[count_++];
        node.owner = reinterpret_cast<uintptr_t>(text);
        nk::test::hostTable()->treeInsert(&table_.tree, &node, id);
    }
    NKMOD_LANGTABLE table_{};
    NKMOD_TREENODE nodes_[48]{};
    int count_ = 0;
    NKMOD_MACHINE machine_{};
};

// A bus that records every access; reads answer 0.
struct RecordingBus {
    NKMOD_ADDRESSBUS bus; // first: the operations find the record through it
    struct Access {
        int width; // 0 read, 8, 16, 32
        uint32_t address;
        uint32_t value;
        bool operator==(const Access& o) const { return width == o.width && address == o.address && value == o.value; }
    };
    std::vector<Access> accesses;

    RecordingBus() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t a) -> uint32_t {
            reinterpret_cast<RecordingBus*>(b)->accesses.push_back({0, a, 0});
            return 0;
        };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
            reinterpret_cast<RecordingBus*>(b)->accesses.push_back({8, a, v});
        };
        bus.write16 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
            reinterpret_cast<RecordingBus*>(b)->accesses.push_back({16, a, v});
        };
        bus.write32 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
            reinterpret_cast<RecordingBus*>(b)->accesses.push_back({32, a, v});
        };
    }
};

inline std::ostream& operator<<(std::ostream& out, const RecordingBus::Access& a) {
    return out << "{" << a.width << ", 0x" << std::hex << a.address << ", 0x" << a.value << std::dec << "}";
}

// A menu that keeps the marks it is given, by visible index.
struct RecordingMenu {
    NKMOD_MENU menu; // first
    bool enabled[16] = {true, true, true, true, true, true, true, true,
                        true, true, true, true, true, true, true, true};
    bool checked[16] = {};

    RecordingMenu() {
        menu.setEnabled = [](NKMOD_MENU* m, uint32_t index, uint32_t on) -> int32_t {
            if (index < 16) reinterpret_cast<RecordingMenu*>(m)->enabled[index] = on != 0;
            return 0;
        };
        menu.setChecked = [](NKMOD_MENU* m, uint32_t index, uint32_t on) -> int32_t {
            if (index < 16) reinterpret_cast<RecordingMenu*>(m)->checked[index] = on != 0;
            return 0;
        };
        menu.setNotify = [](NKMOD_MENU*, NKMOD_MENUNOTIFYFN, void*) {};
    }
};

// A module instance that records the control codes and arguments it gets.
struct RecordingModule {
    NKMOD_INSTANCE instance; // first
    std::vector<std::pair<uint32_t, uint64_t>> calls;

    RecordingModule() {
        instance.release = [](NKMOD_INSTANCE*) {};
        instance.control = [](NKMOD_INSTANCE* i, uint32_t code, uint64_t arg, void*) -> int32_t {
            reinterpret_cast<RecordingModule*>(i)->calls.push_back({code, arg});
            return 0;
        };
    }
};

// A pin input that keeps the levels it is driven with.
struct RecordingPin {
    NKMOD_PININPUT cell; // first
    std::vector<int32_t> levels;

    RecordingPin() {
        cell.handler = [](NKMOD_PININPUT* c, int32_t level) { reinterpret_cast<RecordingPin*>(c)->levels.push_back(level); };
        cell.user = 0;
    }
};

}  // namespace platform::test
