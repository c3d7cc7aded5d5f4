// D88 and D77 disk images, put into the "FDD" kind as a file or as the D88
// member of a ZIP archive (byte 0, bit 0), as the drive's insert command
// reads them.
//
// Rules: a refused file is logged and leaves the drive empty; a taken one
// keeps every track and sector inside the model's limits, its model within
// the harness's memory limit, and its save loads again into the same bytes.
#include <cstring>
#include <string>

#include "diskcheck.h"
#include "fdd.h"
#include "mediafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    nk::fuzz::programFolder();
    static NKMOD_INSTANCE* drive = [] {
        static NKMOD_INFO records[media::kMediaKindSlots];
        nkmod_getModuleInfo(nk::fuzz::hostTable(), records);
        return media::fddCreate(nullptr, 0);
    }();
    std::u16string path;
    if (data[0] & 1) {
        const std::string member(reinterpret_cast<const char*>(data + 1), size - 1);
        path = nk::fuzz::writeInput("in.zip", nk::fuzz::storedZip({{"note.txt", "x"}, {"DISK.D88", member}}));
    } else {
        path = nk::fuzz::writeInput("in.d88", data + 1, size - 1);
    }
    const uint32_t mark = nk::fuzz::logMark();
    const int32_t rc = drive->control(drive, NKCTRL_SELECTMENU, media::FDD_ITEM_INSERT, path.data());
    media::Fdd* f = media::fddOf(drive);
    if (rc != 0) {
        FUZZ_CHECK(nk::fuzz::logMark() != mark);
        FUZZ_CHECK(f->set == nullptr);
        return 0;
    }
    FUZZ_CHECK(f->set != nullptr && f->set->format == &media::kD88Format);
    nk::fuzz::checkHeap();
    media::fuzz::checkSet(f->set);
    media::fuzz::checkSaveRoundTrip(f->set);
    FUZZ_CHECK(drive->control(drive, NKCTRL_SELECTMENU, media::FDD_ITEM_EJECT, path.data()) == 0);
    FUZZ_CHECK(f->set == nullptr);
    return 0;
}
