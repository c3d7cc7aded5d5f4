// Machine state files: what is written, what is read back into which module,
// and what happens to files that are not state files.
#include "statefile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "nullif.h"
#include "testsupport/machine_fixture.h"

namespace nk::test {

namespace {

// ---------------------------------------------------------------------------
// "tstate": three state records (ports s0-s2) whose contents a test sets.
// "tsaver": one state record that is the state of the module wired to its
// "memory" port (a built-in memory).
// ---------------------------------------------------------------------------

struct StateRecord {
    std::vector<uint8_t> bytes;   // the state BACKUPSTATE writes
    int32_t firstAnswer = -1;     // the size the first (sizing) call answers; -1: bytes.size()
    bool keepsGrowing = false;    // every call with a buffer finds 4 more bytes
    bool refuse = false;          // RESTORESTATE answers -2
    std::vector<uint8_t> restored;
    uint32_t restores = 0;
};

struct StateCall {
    uint32_t instance;
    uint32_t code;
    uint64_t arg;
    bool buffer;
};

struct TState {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    uint32_t id;
    StateRecord records[3];
    NKMOD_INSTANCE* memory; // tsaver: the wired module
};

std::vector<TState*> states;
std::vector<StateCall> stateCalls;
uint32_t nextStateId;

TState* stateOf(NKMOD_INSTANCE* instance) { return reinterpret_cast<TState*>(instance); }

void releaseState(NKMOD_INSTANCE* instance) {
    TState* s = stateOf(instance);
    states.erase(std::remove(states.begin(), states.end(), s), states.end());
    delete s;
}

int32_t backupRecord(StateRecord& record, uint64_t capacity, void* buffer) {
    if (!buffer) {
        return record.firstAnswer >= 0 ? record.firstAnswer : static_cast<int32_t>(record.bytes.size());
    }
    if (record.keepsGrowing) record.bytes.insert(record.bytes.end(), 4, 0xEE);
    // A record larger than the buffer is not written: the size answered asks
    // for a larger one.
    if (record.bytes.size() > capacity) return static_cast<int32_t>(record.bytes.size());
    std::copy(record.bytes.begin(), record.bytes.end(), static_cast<uint8_t*>(buffer));
    return static_cast<int32_t>(record.bytes.size());
}

int32_t stateControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    TState* s = stateOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_BACKUPSTATE:
        stateCalls.push_back({s->id, code, arg, inout != nullptr});
        if (sub > 2) return NKRESULT_BADARG;
        return backupRecord(s->records[sub], arg, inout);
    case NKCTRL_RESTORESTATE: {
        stateCalls.push_back({s->id, code, arg, inout != nullptr});
        if (sub > 2) return NKRESULT_BADARG;
        StateRecord& record = s->records[sub];
        if (record.refuse) return NKRESULT_BADARG;
        const auto* bytes = static_cast<const uint8_t*>(inout);
        record.restored.assign(bytes, bytes + arg);
        ++record.restores;
        return NKRESULT_OK;
    }
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

int32_t saverControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    TState* s = stateOf(instance);
    switch (code) {
    case NKCTRL_SETMODULE:
        s->memory = static_cast<NKMOD_INSTANCE*>(inout);
        return NKRESULT_OK;
    case NKCTRL_BACKUPSTATE:
    case NKCTRL_RESTORESTATE:
        stateCalls.push_back({s->id, code, arg, inout != nullptr});
        if (!s->memory) return NKRESULT_UNSUPPORTED;
        return s->memory->control(s->memory, code, arg, inout);
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

NKMOD_INSTANCE* createWith(NKMOD_CONTROLFN control) {
    auto* s = new TState{};
    s->instance.release = releaseState;
    s->instance.control = control;
    s->id = nextStateId++;
    states.push_back(s);
    return &s->instance;
}

NKMOD_INSTANCE* createState(NKMOD_MACHINE*, uint32_t) { return createWith(stateControl); }
NKMOD_INSTANCE* createSaver(NKMOD_MACHINE*, uint32_t) { return createWith(saverControl); }

const NKMOD_PORT kStatePorts[] = {
    {u"s0", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"s1", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 1, 0},
    {u"s2", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 2, 0},
    {u"other", NKPORT_CONTROL, 0, NKCTRL_SETVALUE, 0},
};
const NKMOD_PORT kSaverPorts[] = {
    {u"memory", NKPORT_CONTROL, 0, NKCTRL_SETMODULE, 0},
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE, 0},
};

uint32_t stateKinds(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (!records) return 2;
    records[0] = {u"tstate", 0x000A, NKMOD_CATEGORY_PLAIN, 4, kStatePorts, {}};
    records[0].create.plain = createState;
    records[1] = {u"tsaver", 0x000A, NKMOD_CATEGORY_PLAIN, 2, kSaverPorts, {}};
    records[1].create.plain = createSaver;
    return 2;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A state file: the header and the records as given (lengths and padding
// are the test's to choose).
std::vector<uint8_t> header(const char* magic, uint16_t version, uint16_t count, uint32_t payload) {
    std::vector<uint8_t> out(magic, magic + 4);
    out.push_back(static_cast<uint8_t>(version));
    out.push_back(static_cast<uint8_t>(version >> 8));
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(static_cast<uint8_t>(count >> 8));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(payload >> (8 * i)));
    return out;
}

void append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A well-formed file of the given records.
std::vector<uint8_t> stateFile(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> body;
    for (const std::vector<uint8_t>& record : records) {
        append32(body, static_cast<uint32_t>(record.size()));
        body.insert(body.end(), record.begin(), record.end());
        while (body.size() % 4) body.push_back(0);
    }
    std::vector<uint8_t> out = header("NKMS", 0x0100, static_cast<uint16_t>(records.size()),
                                      static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A description with a clock, the given module lines and further sections.
std::string describe(const std::string& modules, const std::string& rest) {
    return "[module]\nclk = clockgen(1000)\n" + modules + "[setup]\nnuvok = clockgen(clk.clk)\n" + rest;
}

class StateFileTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(0, registerModuleFile(hostServices(), kindRegistry(), nullptr, stateKinds));
        std::filesystem::create_directories(folder_ + "/state");
        states.clear();
        stateCalls.clear();
        nextStateId = 0;
        // Message texts of the state files, so the log shows which one came.
        const std::pair<uint32_t, const char16_t*> texts[] = {
            {0x3001, u"invalid state file %s"},
            {0x3008, u"set aside %s as %s"},
            {0x3802, u"no memory"},
            {0x3804, u"not read %s"},
            {0x3805, u"not written %s"},
        };
        for (size_t i = 0; i < 5; ++i) {
            messageNodes_[i].owner = reinterpret_cast<uintptr_t>(texts[i].second);
            treeInsert(&strings_.get()->tree, &messageNodes_[i], texts[i].first);
        }
    }

    void TearDown() override {
        MachineTest::TearDown();
        EXPECT_TRUE(states.empty());
    }

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    std::vector<uint8_t> readBytes(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

    bool logHas(const std::string& part) const {
        for (const std::string& line : logTexts()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    uint32_t restoresSeen() const {
        uint32_t count = 0;
        for (const StateCall& call : stateCalls) count += (call.code & 0xFFFF0000u) == NKCTRL_RESTORESTATE;
        return count;
    }

    NKMOD_TREENODE messageNodes_[5]{};
};

// One memory through tsaver and three records of tstate, with an image entry
// between them that the state file must not include.
const std::string kRoundTrip = describe("ram = memory(0, 0, 16, 8, rw)\nsv = tsaver\nt = tstate\n",
                                        "[assign]\nsv.memory = ram\n"
                                        "[save]\nstate = sv.state\nstate = t.s0\nimage = t.s1\nstate = t.s2\n"
                                        "state = t.s1\nstate = missing.point\nstate = t.other\n");

TEST_F(StateFileTest, RoundTripThroughAMemoryAndSeveralRecordsAcrossDestroyAndBuild) {
    TestSystem system(kRoundTrip);
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    ASSERT_EQ(2u, states.size());  // sv, t
    EXPECT_EQ(0u, restoresSeen()) << "no state file yet";

    auto* bus = static_cast<NKMOD_ADDRESSBUS*>(point(machine, "ram.addressbus")->iface);
    ASSERT_NE(nullptr, bus);
    for (uint32_t a = 0; a < 16; ++a) bus->write8(bus, a, 0xA0 + a);
    TState* t = states[1];
    t->records[0].bytes = bytesOf("first");
    t->records[1].bytes = bytesOf("xy");
    t->records[2].bytes = bytesOf("four");

    EXPECT_EQ(0, destroyMachine(machine));
    const std::vector<uint8_t> written = readBytes("state/test.state");
    const std::vector<uint8_t> expected = stateFile(
        {{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF},
         bytesOf("first"),
         bytesOf("four"),
         bytesOf("xy")});
    EXPECT_EQ(expected, written);

    stateCalls.clear();
    machine = build(system);
    ASSERT_NE(nullptr, machine);
    bus = static_cast<NKMOD_ADDRESSBUS*>(point(machine, "ram.addressbus")->iface);
    for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(0xA0 + a, bus->read(bus, a)) << a;
    t = states[1];
    EXPECT_EQ(bytesOf("first"), t->records[0].restored);
    EXPECT_EQ(bytesOf("four"), t->records[2].restored);
    EXPECT_EQ(bytesOf("xy"), t->records[1].restored);
    // Each record went to its own entry, in section order, with its length.
    std::vector<std::pair<uint32_t, uint64_t>> restores;
    for (const StateCall& call : stateCalls) {
        if ((call.code & 0xFFFF0000u) == NKCTRL_RESTORESTATE) restores.push_back({call.code, call.arg});
    }
    const std::vector<std::pair<uint32_t, uint64_t>> order = {{NKCTRL_RESTORESTATE, 16},
                                                              {NKCTRL_RESTORESTATE | 0, 5},
                                                              {NKCTRL_RESTORESTATE | 2, 4},
                                                              {NKCTRL_RESTORESTATE | 1, 2}};
    EXPECT_EQ(order, restores);
    EXPECT_EQ(0, loadMachineState(machine, u"state/test.state", u"state"));
    EXPECT_FALSE(logHas("invalid state file"));
}

TEST_F(StateFileTest, GoldenBytesWithPaddingAndTheCapacityOfEachBuffer) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\nstate = t.s1\nstate = t.s2\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    TState* t = states[0];
    t->records[0].bytes = {1, 2, 3, 4, 5};
    t->records[2].bytes = {9, 8, 7, 6};  // s1 has no record
    stateCalls.clear();
    EXPECT_EQ(0, saveMachineState(machine, u"state/golden.state", u"state"));
    const std::vector<uint8_t> golden = {
        'N', 'K', 'M', 'S', 0x00, 0x01, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00,  // header: 2 records, 20 bytes
        0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 0, 0, 0,                      // 5 bytes take 12
        0x04, 0x00, 0x00, 0x00, 9, 8, 7, 6,                                  // 4 bytes take 8
    };
    EXPECT_EQ(golden, readBytes("state/golden.state"));
    EXPECT_FALSE(exists("state/golden.state.tmp~"));
    // Sizes first, then a buffer of that size for the modules that have a
    // record; its capacity goes with it.
    const std::vector<std::tuple<uint32_t, uint64_t, bool>> calls = {
        {NKCTRL_BACKUPSTATE | 0, 0, false}, {NKCTRL_BACKUPSTATE | 1, 0, false},
        {NKCTRL_BACKUPSTATE | 2, 0, false}, {NKCTRL_BACKUPSTATE | 0, 5, true},
        {NKCTRL_BACKUPSTATE | 2, 4, true},
    };
    std::vector<std::tuple<uint32_t, uint64_t, bool>> seen;
    for (const StateCall& call : stateCalls) seen.emplace_back(call.code, call.arg, call.buffer);
    EXPECT_EQ(calls, seen);
}

TEST_F(StateFileTest, NothingToWriteLeavesAnOldFileAndNothingToReadIsQuiet) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    writeBytes("state/old.state", {1, 2, 3});
    logPrintf(nullptr);
    EXPECT_EQ(1, saveMachineState(machine, u"state/old.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), readBytes("state/old.state"));
    EXPECT_EQ(1, loadMachineState(machine, u"state/none.state", u"state"));
    EXPECT_EQ(1, loadMachineState(machine, u"nofolder/none.state", u"state"));
    EXPECT_EQ(1, saveMachineState(machine, u"state/old.state", u"other"));  // not a save keyword
    EXPECT_TRUE(logTexts().empty());

    // A record to write, but no folder to write it in.
    states[0]->records[0].bytes = {7};
    EXPECT_EQ(1, saveMachineState(machine, u"nofolder/x.state", u"state"));
    EXPECT_TRUE(logHas("not written"));

    // A description without a save section has nothing to do either way.
    TestSystem plain(describe("t = tstate\n", ""));
    NKMOD_MACHINE* other = build(plain);
    ASSERT_NE(nullptr, other);
    states[1]->records[0].bytes = {7};
    EXPECT_EQ(1, saveMachineState(other, u"state/plain.state", u"state"));
    EXPECT_EQ(1, loadMachineState(other, u"state/old.state", u"state"));
    EXPECT_FALSE(exists("state/plain.state"));
}

TEST_F(StateFileTest, InvalidFilesAreSetAsideAndNoModuleSeesThem) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\nstate = t.s1\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    const std::vector<uint8_t> good = stateFile({{1, 2, 3, 4, 5}, {6}});  // 12 + 12 + 8 bytes

    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    auto lengthOnly = [](uint32_t length) {
        std::vector<uint8_t> out = header("NKMS", 0x0100, 1, 4);
        append32(out, length);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "empty", -1},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 8), "shorter than its header",
         -1},
        {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 4), "cut short", -1},
        {"bad magic", patched(0, {'N', 'K', 'M', 'X'}), "not a state file", -1},
        {"version 0x0200", patched(4, {0x00, 0x02}), "unknown version", -1},
        {"payload one less", patched(8, {19}), "payload size is smaller", -1},
        {"payload one more", patched(8, {21}), "cut short", -1},
        {"record count too large", patched(6, {3}), "runs past the end", -1},
        {"records end early", patched(6, {1}), "end before its payload", -1},
        {"length past the end", patched(12, {0x09}), "runs past the end", -1},
        // 4 + n rounded up to 4 is 4 in 32 bits for these: the record would
        // seem to fill the payload exactly.
        {"length that wraps in 32 bits", lengthOnly(0xFFFFFFFD), "runs past the end", -1},
        {"length of all ones", lengthOnly(0xFFFFFFFF), "runs past the end", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("state/t.state.bad", {0xBB});  // an older one, replaced
        writeBytes("state/t.state", c.bytes);
        stateCalls.clear();
        logPrintf(nullptr);
        EXPECT_EQ(c.result, loadMachineState(machine, u"state/t.state", u"state"));
        EXPECT_EQ(0u, restoresSeen());
        EXPECT_FALSE(exists("state/t.state"));
        EXPECT_EQ(c.bytes, readBytes("state/t.state.bad"));
        EXPECT_TRUE(logHas(c.reason));
        EXPECT_TRUE(logHas("set aside as state/t.state.bad"));
        EXPECT_TRUE(logHas(c.bytes.empty() ? "not read" : "invalid state file"));
        EXPECT_FALSE(logHas(c.bytes.empty() ? "invalid state file" : "not read"));
    }

    // The good file itself is taken whole.
    writeBytes("state/t.state", good);
    EXPECT_EQ(0, loadMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), states[0]->records[0].restored);
    EXPECT_EQ((std::vector<uint8_t>{6}), states[0]->records[1].restored);
}

TEST_F(StateFileTest, ACorruptedStateFileLeavesTheMachineCold) {
    TestSystem system(kRoundTrip);
    std::vector<uint8_t> corrupted = stateFile({std::vector<uint8_t>(16, 0x55), bytesOf("first")});
    corrupted[12 + 4 + 16] = 0x40;  // the second record's length now runs past the end
    writeBytes("state/test.state", corrupted);
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    auto* bus = static_cast<NKMOD_ADDRESSBUS*>(point(machine, "ram.addressbus")->iface);
    EXPECT_EQ(0u, bus->read(bus, 0)) << "the first record is not restored either";
    EXPECT_EQ(0u, restoresSeen());
    EXPECT_TRUE(logHas("invalid state file"));
    EXPECT_TRUE(logHas("runs past the end"));
    EXPECT_EQ(corrupted, readBytes("state/test.state.bad"));
    EXPECT_FALSE(exists("state/test.state"));
}

TEST_F(StateFileTest, RecordsGoToTheEntriesThatTakeThem) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\nstate = t.s1\nstate = t.s2\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    TState* t = states[0];

    // Two records for three entries: the first two entries get them.
    writeBytes("state/t.state", stateFile({{1}, {2, 2}}));
    EXPECT_EQ(-2, loadMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{1}), t->records[0].restored);
    EXPECT_EQ((std::vector<uint8_t>{2, 2}), t->records[1].restored);
    EXPECT_EQ(0u, t->records[2].restores);
    EXPECT_TRUE(logHas("invalid state file"));
    EXPECT_TRUE(exists("state/t.state")) << "a file that does not match is not set aside";

    // A refused record is offered to the next entry; one left over is -2
    // (and the file is set aside: see the test below).
    t->records[0] = {};
    t->records[1] = {};
    t->records[0].refuse = true;
    writeBytes("state/t.state", stateFile({{1}, {2, 2}, {3, 3, 3}}));
    EXPECT_EQ(-2, loadMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{1}), t->records[1].restored);
    EXPECT_EQ((std::vector<uint8_t>{2, 2}), t->records[2].restored);

    t->records[0].refuse = false;
    logPrintf(nullptr);
    writeBytes("state/t.state", stateFile({{1}, {2, 2}, {3, 3, 3}}));
    EXPECT_EQ(0, loadMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 3}), t->records[2].restored);
    EXPECT_FALSE(logHas("invalid state file"));
}

// A file whose records the machine refuses in part (a save of another
// board or revision: its length no longer fits) holds data worth keeping,
// and the machine writes its own over the path at exit: it is set aside
// first, under a name of its own that replaces no earlier one, and the
// first warning of the load names both, for the user to see.
TEST_F(StateFileTest, ARefusedFileIsSetAsideBeforeTheMachineWritesItsOwn) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    TState* t = states[0];
    t->records[0].refuse = true;
    const std::vector<uint8_t> first = stateFile({{1, 2, 3}});
    const std::vector<uint8_t> second = stateFile({{4, 5, 6, 7}});
    const std::vector<uint8_t> third = stateFile({{8}});
    writeBytes("state/t.state.refused-2", third); // someone's, kept
    struct Case {
        const std::vector<uint8_t>* bytes;
        const char* aside;
    };
    for (const Case& c : {Case{&first, "state/t.state.refused"}, Case{&second, "state/t.state.refused-3"}}) {
        SCOPED_TRACE(c.aside);
        writeBytes("state/t.state", *c.bytes);
        logPrintf(nullptr);
        const uint32_t mark = logWriteIndex();
        EXPECT_EQ(-2, loadMachineState(machine, u"state/t.state", u"state"));
        EXPECT_FALSE(exists("state/t.state"));
        EXPECT_EQ(*c.bytes, readBytes(c.aside));
        NKMOD_LOGENTRY warning;
        ASSERT_TRUE(logFindSince(mark, 2, &warning));
        const std::string text = narrow(warning.text);
        EXPECT_NE(std::string::npos, text.find(std::string("set aside state/t.state as ") + c.aside)) << text;
        EXPECT_TRUE(logHas("1 of its records were not taken by the machine"));
        // What the machine writes now lands at the path, beside it.
        t->records[0].bytes = {9, 9};
        EXPECT_EQ(0, saveMachineState(machine, u"state/t.state", u"state"));
        EXPECT_EQ(stateFile({{9, 9}}), readBytes("state/t.state"));
        EXPECT_EQ(*c.bytes, readBytes(c.aside));
    }
    EXPECT_EQ(first, readBytes("state/t.state.refused"));
    EXPECT_EQ(third, readBytes("state/t.state.refused-2"));
}

// When the refused file cannot be set aside (its new name would be too long
// for a path), the machine writes no file of that path this session, so
// that nothing writes over it.
TEST_F(StateFileTest, ARefusedFileThatCannotBeSetAsideIsNotWrittenOver) {
    TestSystem system(describe("t = tstate\n", "[save]\nimage = t.s0\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    states[0]->records[0].refuse = true;
    std::string name = "state/" + std::string(NKMOD_PATH_UNITS - 12, 'n');
    const std::vector<uint8_t> bytes = stateFile({{1, 2, 3}});
    writeBytes(name, bytes);
    ASSERT_EQ(bytes, readBytes(name));
    const std::u16string path(name.begin(), name.end());
    ASSERT_LT(path.size(), size_t{NKMOD_PATH_UNITS});
    std::copy(path.begin(), path.end(), machine->programSavePath);
    machine->programSavePath[path.size()] = 0;
    logPrintf(nullptr);
    EXPECT_EQ(-2, loadMachineState(machine, machine->programSavePath, u"image"));
    EXPECT_EQ(0, machine->programSavePath[0]) << "no save file of that path any more";
    EXPECT_EQ(bytes, readBytes(name));
    EXPECT_TRUE(logHas("cannot be set aside"));
    EXPECT_TRUE(logHas("invalid state file"));
}

TEST_F(StateFileTest, ARecordThatChangesSizeBetweenTheTwoCalls) {
    TestSystem system(describe("t = tstate\n", "[save]\nstate = t.s0\nstate = t.s1\nstate = t.s2\n"));
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    TState* t = states[0];

    // s0 grew from 4 to 8 bytes: asked again with room for 8. s1 shrank from
    // 8 to 2: the file still ends where its records do. s2 keeps growing:
    // left out, the rest is written.
    t->records[0].bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    t->records[0].firstAnswer = 4;
    t->records[1].bytes = {9, 9};
    t->records[1].firstAnswer = 8;
    t->records[2].bytes = {5, 5, 5, 5};
    t->records[2].keepsGrowing = true;
    stateCalls.clear();
    EXPECT_EQ(0, saveMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ(stateFile({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9}}), readBytes("state/t.state"));
    EXPECT_TRUE(logHas("kept growing"));

    std::vector<std::pair<uint32_t, uint64_t>> buffered;
    for (const StateCall& call : stateCalls) {
        if (call.buffer) buffered.push_back({call.code, call.arg});
    }
    const std::vector<std::pair<uint32_t, uint64_t>> expected = {
        {NKCTRL_BACKUPSTATE | 0, 4}, {NKCTRL_BACKUPSTATE | 0, 8}, {NKCTRL_BACKUPSTATE | 1, 8},
        {NKCTRL_BACKUPSTATE | 2, 4}, {NKCTRL_BACKUPSTATE | 2, 8},
    };
    EXPECT_EQ(expected, buffered);

    // Both records read back; s2 finds none left.
    EXPECT_EQ(-2, loadMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), t->records[0].restored);
    EXPECT_EQ((std::vector<uint8_t>{9, 9}), t->records[1].restored);
}

TEST_F(StateFileTest, MoreRecordsThanTheFormatCountsAreNotWritten) {
    std::string description = describe("t = tstate\n", "[save]\n");
    for (uint32_t i = 0; i <= kStateFileMaxRecords; ++i) description += "state = t.s0\n";
    TestSystem system(description);
    NKMOD_MACHINE* machine = build(system);
    ASSERT_NE(nullptr, machine);
    states[0]->records[0].bytes = {1};
    writeBytes("state/t.state", {0x42});
    EXPECT_EQ(-1, saveMachineState(machine, u"state/t.state", u"state"));
    EXPECT_EQ((std::vector<uint8_t>{0x42}), readBytes("state/t.state"));
    EXPECT_TRUE(logHas("do not fit in a state file"));
    EXPECT_TRUE(logHas("not written"));
    states[0]->records[0].bytes.clear();  // nothing to write when the machine is destroyed
}

}  // namespace

}  // namespace nk::test
