// Slices and plain memory in place must not change what a machine does. A
// z80 and a 6502 run a program with interrupts, a timer that reads the
// clock, a device whose writes schedule events, and a banked window of
// memory, beside events that look at the core at chosen ticks. The same run
// is made four ways: one step per event (a ticker event at every tick ends
// every slice) or slices, and with the memory's direct access or through its
// bus calls alone. Everything seen must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu_testbed.h"
#include "m6502.h"
#include "z80.h"

namespace cpu::test {
namespace {

// 64 KB of RAM with devices on five pages and a bank of four 4 KB windows
// at 0x8000: 0xD0xx reads the clock's time (the low byte of elapsed / 2), a
// write to 0xD1xx logs its tick and schedules an event 5 ticks on, a write
// to 0xD2xx selects the bank, a write to 0xD3xx drives the interrupt line
// (low while bit 4 of the value is set), so an interrupt comes in the middle
// of a slice, and a write to 0xD4xx drives the NMI line (its bit 0). With
// direct access on, every other page is reached in place.
struct SliceMemory {
    struct Record {
        NKMOD_ADDRESSBUS ops;
        SliceMemory* self;
    };
    struct DirectRecord {
        NKMOD_BUSDIRECT ops;
        SliceMemory* self;
    };
    Record bus;
    DirectRecord direct;
    uint8_t bytes[0x10000];
    uint8_t banks[4][0x1000];
    uint32_t bank = 0;
    uint32_t changes = 0;
    NKMOD_CLOCKGEN* clock = nullptr;
    struct Scheduled {
        NKMOD_EVENT event;
        SliceMemory* self;
    } scheduled{};
    std::vector<std::string>* trace = nullptr;
    int32_t line = 1;
    std::function<void(int32_t level)> interruptLine;
    std::function<void(int32_t level)> nmiLine;

    SliceMemory() : bus{{read, write8, ignore, ignore}, this}, direct{{map, &changes}, this}, bytes{}, banks{} {
        scheduled.self = this;
        scheduled.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
            SliceMemory* m = reinterpret_cast<Scheduled*>(event)->self;
            m->trace->push_back("scheduled at " + std::to_string(m->clock->elapsed));
            return 0;
        };
    }
    SliceMemory(const SliceMemory&) = delete;
    SliceMemory& operator=(const SliceMemory&) = delete;

    static SliceMemory* of(NKMOD_ADDRESSBUS* b) { return reinterpret_cast<Record*>(b)->self; }

    uint8_t* at(uint32_t address) {
        address &= 0xFFFF;
        if (address >= 0x8000 && address < 0x9000) return &banks[bank][address & 0xFFF];
        return &bytes[address];
    }

    static uint32_t read(NKMOD_ADDRESSBUS* b, uint32_t address) {
        SliceMemory* m = of(b);
        if ((address & 0xFF00) == 0xD000) return static_cast<uint8_t>(m->clock->elapsed / 2);
        return *m->at(address);
    }
    static void write8(NKMOD_ADDRESSBUS* b, uint32_t address, uint32_t value) {
        SliceMemory* m = of(b);
        switch (address & 0xFF00) {
        case 0xD100:
            m->trace->push_back("device " + std::to_string(value & 0xFF) + " at " + std::to_string(m->clock->elapsed));
            m->clock->cancel(m->clock, &m->scheduled.event);
            m->clock->schedule(m->clock, &m->scheduled.event, 5);
            return;
        case 0xD200:
            m->bank = value & 3;
            ++m->changes;
            return;
        case 0xD300: {
            const int32_t level = (value & 0x10) ? 0 : 1;
            if (level != m->line) {
                m->line = level;
                m->trace->push_back("line " + std::to_string(level) + " at " + std::to_string(m->clock->elapsed));
            }
            m->interruptLine(level);
            return;
        }
        case 0xD400:
            m->nmiLine(static_cast<int32_t>(value & 1));
            return;
        default:
            *m->at(address) = static_cast<uint8_t>(value);
        }
    }
    static void ignore(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

    static void map(NKMOD_BUSDIRECT* d, uint32_t address, NKMOD_BUSPAGE* out) {
        SliceMemory* m = reinterpret_cast<DirectRecord*>(d)->self;
        *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
        if ((address & 0xF000) == 0xD000) return;
        uint8_t* p = m->at(address);
        out->read = p;
        out->write = p;
        out->length = 0x100 - (address & 0xFF);
    }
};

// An event at a chosen tick and priority that writes down what it sees.
struct Watcher {
    NKMOD_EVENT event{};
    std::string name;
    NKMOD_CLOCKGEN* clock = nullptr;
    NKMOD_CPUCTRL* cpu = nullptr;
    std::vector<std::string>* trace = nullptr;
    std::function<void()> action;
    uint32_t again = 0;

    static uint32_t callback(NKMOD_EVENT* event) {
        auto* w = reinterpret_cast<Watcher*>(event);
        w->trace->push_back(w->name + " at " + std::to_string(w->clock->elapsed) + " pc " +
                            std::to_string(w->cpu->getPc(w->cpu)));
        if (w->action) w->action();
        return w->again;
    }
};

struct Outcome {
    std::vector<std::string> trace;
    std::vector<uint8_t> memory;
    uint64_t elapsed;
};

class SliceTest : public CoreBed {
protected:
    // Runs the core for a while: slices or one step per event, with the
    // memory's direct access or without.
    Outcome run(bool z80, bool slices, bool direct) {
        discard();
        memory_ = std::make_unique<SliceMemory>();
        SliceMemory& m = *memory_;
        Outcome out;
        m.trace = &out.trace;
        instance_ = z80 ? z80Create(nullptr, 2, 0) : m6502Create(nullptr, 2, 1);
        addClock(2000000);
        m.clock = clock_;
        control(NKCTRL_SETADDRESSBUS | 0, direct ? reinterpret_cast<uintptr_t>(&m.direct.ops) : 0, &m.bus.ops);
        if (z80) loadZ80(m); else load6502(m);
        const uint32_t line = z80 ? uint32_t{Z80_PIN_INT} : uint32_t{M6502_PIN_IRQ};
        m.interruptLine = [this, line](int32_t level) { drive(line, level); };
        const uint32_t nmiPin = z80 ? uint32_t{Z80_PIN_NMI} : uint32_t{M6502_PIN_NMI};
        m.nmiLine = [this, nmiPin](int32_t level) { drive(nmiPin, level); };
        control(NKCTRL_RESET, 1);

        std::deque<Watcher> watchers;
        auto watcher = [&](const char* name, int16_t priority, uint32_t at) -> Watcher& {
            watchers.emplace_back();
            Watcher& w = watchers.back();
            w.event.callback = Watcher::callback;
            w.event.priority = priority;
            w.name = name;
            w.clock = clock_;
            w.cpu = cpuctrl();
            w.trace = &out.trace;
            clock_->schedule(clock_, &w.event, at);
            return w;
        };
        const uint32_t interrupt = z80 ? uint32_t{Z80_PIN_INT} : uint32_t{M6502_PIN_IRQ};
        const uint32_t nmi = z80 ? uint32_t{Z80_PIN_NMI} : uint32_t{M6502_PIN_NMI};
        for (uint32_t at : {101u, 777u, 1500u, 3001u, 4444u, 5000u}) {
            watcher("early", -5, at);
            watcher("late", 5, at + 1);
        }
        watcher("periodic", 0, 60).again = 97;
        watcher("irq low", 1, 900).action = [this, interrupt] { drive(interrupt, 0); };
        watcher("irq high", 1, 1400).action = [this, interrupt] { drive(interrupt, 1); };
        watcher("irq low again", -1, 2600).action = [this, interrupt] { drive(interrupt, 0); };
        watcher("irq high again", -1, 2650).action = [this, interrupt] { drive(interrupt, 1); };
        watcher("nmi", 2, 3300).action = [this, nmi] { drive(nmi, 0); };
        watcher("nmi end", 2, 3420).action = [this, nmi] { drive(nmi, 1); };
        Watcher ticker;
        if (!slices) {
            ticker.event.priority = INT16_MAX;
            ticker.event.callback = [](NKMOD_EVENT*) -> uint32_t { return 1; };
            clock_->schedule(clock_, &ticker.event, 1);
        }
        EXPECT_EQ(NKSTOP_PAUSE, runClock(6000));
        out.elapsed = clock_->elapsed;
        out.memory.assign(m.bytes, m.bytes + 0x10000);
        for (const auto& bank : m.banks) out.memory.insert(out.memory.end(), bank, bank + 0x1000);
        clock_->cancel(clock_, &ticker.event);
        clock_->cancel(clock_, &m.scheduled.event);
        for (Watcher& w : watchers) clock_->cancel(clock_, &w.event);
        return out;
    }

    // A loop that reads the timer into a table, writes the device and the
    // bank register, and works through the banked window; the interrupt
    // handlers count and keep the address they interrupted.
    static void loadZ80(SliceMemory& m) {
        const uint8_t program[] = {
            0xF3,             // 0000 DI
            0x31, 0x00, 0xF0, // LD SP,F000H
            0xED, 0x56,       // IM 1
            0x21, 0x00, 0x40, // LD HL,4000H
            0xFB,             // EI
            // 000A loop:
            0x3A, 0x00, 0xD0, // LD A,(D000H)
            0x77,             // LD (HL),A
            0x23,             // INC HL
            0x32, 0x00, 0xD1, // LD (D100H),A
            0xE6, 0x03,       // AND 3
            0x32, 0x00, 0xD2, // LD (D200H),A
            0x7D,             // LD A,L
            0x32, 0x00, 0xD3, // LD (D300H),A: the line follows bit 4 of L
            0x3A, 0x10, 0x80, // LD A,(8010H)
            0x3C,             // INC A
            0x32, 0x10, 0x80, // LD (8010H),A
            0x7C,             // LD A,H
            0xFE, 0x48,       // CP 48H
            0x20, 0xE3,       // JR NZ,loop (000A)
            0x21, 0x00, 0x40, // LD HL,4000H
            0x18, 0xDE,       // JR loop
        };
        std::copy(std::begin(program), std::end(program), m.bytes);
        // 0038: keep the interrupted address at 5000H, count at 5002H.
        const uint8_t handler[] = {0xE3, 0x22, 0x00, 0x50, 0xE3, 0xF5, 0x3A, 0x02, 0x50, 0x3C,
                                   0x32, 0x02, 0x50, 0xF1, 0xFB, 0xED, 0x4D};
        std::copy(std::begin(handler), std::end(handler), m.bytes + 0x38);
        // 0066: the same, at 5004H and 5006H.
        const uint8_t nmiHandler[] = {0xE3, 0x22, 0x04, 0x50, 0xE3, 0xF5, 0x3A, 0x06, 0x50,
                                      0x3C, 0x32, 0x06, 0x50, 0xF1, 0xED, 0x45};
        std::copy(std::begin(nmiHandler), std::end(nmiHandler), m.bytes + 0x66);
    }

    static void load6502(SliceMemory& m) {
        const uint8_t program[] = {
            0xA2, 0xFF,       // 0200 LDX #$FF
            0x9A,             // TXS
            0xA0, 0x00,       // LDY #0
            0x58,             // CLI
            // 0206 loop:
            0xAD, 0x00, 0xD0, // LDA $D000
            0x99, 0x00, 0x40, // STA $4000,Y
            0x8D, 0x00, 0xD1, // STA $D100
            0x29, 0x03,       // AND #3
            0x8D, 0x00, 0xD2, // STA $D200
            0x8C, 0x00, 0xD3, // STY $D300: the line follows bit 4 of Y
            0xEE, 0x10, 0x80, // INC $8010
            0xB1, 0x40,       // LDA ($40),Y
            0x69, 0x01,       // ADC #1
            0x9D, 0xF0, 0x40, // STA $40F0,X
            0xA9, 0x00,       // LDA #0
            0x8D, 0x00, 0xD4, // STA $D400: /NMI low in the store's last cycle,
            0x00, 0xEA,       // BRK: so the NMI takes its vector over
            0xA9, 0x01,       // LDA #1
            0x8D, 0x00, 0xD4, // STA $D400: /NMI high
            0xC8,             // INY
            0xD0, 0xD6,       // BNE loop
            0x4C, 0x06, 0x02, // JMP loop
        };
        std::copy(std::begin(program), std::end(program), m.bytes + 0x0200);
        m.bytes[0x40] = 0xF0; // ($40) = $80F0
        m.bytes[0x41] = 0x80;
        // IRQ at 0300 and NMI at 0320: keep the interrupted address, count.
        const uint8_t irq[] = {0x48, 0x8A, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x8D, 0x00, 0x50, 0xBD, 0x05, 0x01,
                               0x8D, 0x01, 0x50, 0xEE, 0x02, 0x50, 0x68, 0xAA, 0x68, 0x40};
        std::copy(std::begin(irq), std::end(irq), m.bytes + 0x0300);
        std::copy(std::begin(irq), std::end(irq), m.bytes + 0x0320);
        m.bytes[0x0320 + 8] = 0x04; // $5004, $5005, count at $5006
        m.bytes[0x0320 + 14] = 0x05;
        m.bytes[0x0320 + 17] = 0x06;
        m.bytes[0xFFFA] = 0x20;
        m.bytes[0xFFFB] = 0x03;
        m.bytes[0xFFFC] = 0x00;
        m.bytes[0xFFFD] = 0x02;
        m.bytes[0xFFFE] = 0x00;
        m.bytes[0xFFFF] = 0x03;
    }

    std::unique_ptr<SliceMemory> memory_;
};

TEST_F(SliceTest, SlicesAndPlainMemoryInPlaceChangeNothingThatAnyoneSees) {
    for (bool z80 : {true, false}) {
        SCOPED_TRACE(z80 ? "z80" : "6502");
        const Outcome reference = run(z80, false, false);
        // The run met what it was made for.
        const auto seen = [&](const std::string& what) {
            for (const std::string& line : reference.trace) {
                if (line.find(what) != std::string::npos) return true;
            }
            return false;
        };
        EXPECT_TRUE(seen("device"));
        EXPECT_TRUE(seen("scheduled"));
        EXPECT_TRUE(seen("line 0")); // the program's own write raised an interrupt
        EXPECT_NE(0, reference.memory[0x5002]); // interrupts taken
        EXPECT_NE(0, reference.memory[0x5006]); // the NMI taken
        if (!z80) {
            // The last NMI took a BRK's vector over: the address after BRK
            // and its padding byte was pushed, not the BRK's own.
            EXPECT_EQ(0x28, reference.memory[0x5004]);
            EXPECT_EQ(0x02, reference.memory[0x5005]);
        }
        for (bool slices : {false, true}) {
            for (bool direct : {false, true}) {
                if (!slices && !direct) continue;
                SCOPED_TRACE(std::string(slices ? "slices" : "steps") + (direct ? ", in place" : ", bus calls"));
                const Outcome other = run(z80, slices, direct);
                EXPECT_EQ(reference.trace, other.trace);
                EXPECT_TRUE(reference.memory == other.memory);
                EXPECT_EQ(reference.elapsed, other.elapsed);
            }
        }
    }
}

}  // namespace
}  // namespace cpu::test
