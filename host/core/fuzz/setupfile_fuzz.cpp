// Setup files: the bytes as the setup file of a system with twelve keys and
// three file slots, read with the system's record. What was read is written
// back and read again: key codes, device texts (when they are device texts),
// slot paths and recent files must come back as they were, except for paths
// the writer leaves out because the file format cannot hold them.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sysdesc.h"

namespace {

const char kDescription[] =
    "[nuvokfileinfo]\nname = keys\nversion = 1\n"
    "[keyconfig]\nkey0 = 1, up\nkey1 = 2, down\nkey2 = 3, left\nkey3 = 4, right\nkey4 = 5, a\nkey5 = 6, b\n"
    "key6 = 7, c\nkey7 = 8, d\nkey8 = 9, e\nkey9 = 10, f\nkey10 = 11, g\nkey11 = 12, h\n"
    "[selectfile]\nrom = Cartridge, game.rom\ntape = Tape, \"tape one.cas\"\ndisk = Disk\n";

std::u16string descriptionPath() {
    static const std::u16string path = nk::fuzz::writeInput(
        "config/keys.ini", reinterpret_cast<const uint8_t*>(kDescription), sizeof kDescription - 1);
    return path;
}

bool same(const char16_t* a, const char16_t* b) { return std::u16string(a) == std::u16string(b); }

// The text of an input device's GUID, as the front end writes it.
bool deviceText(const char16_t* text) {
    for (; *text; ++text) {
        const char16_t c = *text;
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'{' ||
              c == u'}' || c == u'-'))
            return false;
    }
    return true;
}

void checkRecord(const NkSystem* system) {
    FUZZ_CHECK(system->keyCount == 12 && system->fileSlotCount == 3 && system->recentCount <= 10);
    for (uint32_t s = 0; s < 8; ++s) FUZZ_CHECK(nk::fuzz::length16(system->fileSlots[s].path) < NKMOD_PATH_UNITS);
    for (uint32_t r = 0; r < system->recentCount; ++r) {
        const size_t length = nk::fuzz::length16(system->recent[r].path);
        FUZZ_CHECK(length >= 1 && length < NKMOD_PATH_UNITS);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string description = descriptionPath();
    nk::fuzz::writeInput("setup/keys.setup", data, size);
    NkSystem* first = nk::readConfigInfo(description.c_str());
    if (!first) return 0;  // a malformed key assignment keeps the system out
    checkRecord(first);
    bool devices = true;
    for (uint32_t k = 0; k < first->keyCount; ++k) devices = devices && deviceText(first->keys[k].device);
    if (!devices) {
        nk::freeSystem(first);
        return 0;
    }

    FUZZ_CHECK(nk::writeSetupFile(first) == 0);
    NkSystem* second = nk::readConfigInfo(description.c_str());
    FUZZ_CHECK(second != nullptr);
    checkRecord(second);
    for (uint32_t k = 0; k < first->keyCount; ++k) {
        FUZZ_CHECK(first->keys[k].assignedCode == second->keys[k].assignedCode);
        FUZZ_CHECK(same(first->keys[k].device, second->keys[k].device));
    }
    for (uint32_t s = 0; s < first->fileSlotCount; ++s) {
        const nk::SystemFileSlot& a = first->fileSlots[s];
        const nk::SystemFileSlot& b = second->fileSlots[s];
        FUZZ_CHECK(same(a.path, b.path) || (a.defaultFile && same(b.path, a.defaultFile)) || !b.path[0]);
    }
    // Recent files come back in order; those left out are gone.
    uint32_t r = 0;
    for (uint32_t n = 0; n < second->recentCount; ++n) {
        while (r < first->recentCount && !(same(first->recent[r].path, second->recent[n].path) &&
                                           first->recent[r].slotCode == second->recent[n].slotCode))
            ++r;
        FUZZ_CHECK(r < first->recentCount);
        ++r;
    }
    nk::freeSystem(second);
    nk::freeSystem(first);
    return 0;
}
