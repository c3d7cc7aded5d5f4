// SF-7000 raw disk images, put into the "FDD" kind as a file, as the drive's
// insert command reads them; the input may run past the size of a disk.
//
// Rules: a refused file (one longer than a disk) is logged and leaves the
// drive empty; a taken one (an empty one too) is one disk of 40 tracks of
// 16 sectors whose bytes are the file's (zeros past its end), its model
// within the harness's memory limit, and its save loads again into the
// same bytes.
#include <cstring>
#include <string>

#include "diskcheck.h"
#include "fdd.h"
#include "mediafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nk::fuzz::programFolder();
    static NKMOD_INSTANCE* drive = [] {
        static NKMOD_INFO records[media::kMediaKindSlots];
        nkmod_getModuleInfo(nk::fuzz::hostTable(), records);
        return media::fddCreate(nullptr, 0);
    }();
    std::u16string path = nk::fuzz::writeInput("in.sf7", data, size);
    const uint32_t mark = nk::fuzz::logMark();
    const int32_t rc = drive->control(drive, NKCTRL_SELECTMENU, media::FDD_ITEM_INSERT, path.data());
    media::Fdd* f = media::fddOf(drive);
    if (rc != 0) {
        FUZZ_CHECK(size > 163840);
        FUZZ_CHECK(nk::fuzz::logMark() != mark);
        FUZZ_CHECK(f->set == nullptr);
        return 0;
    }
    FUZZ_CHECK(size <= 163840);
    FUZZ_CHECK(f->set != nullptr && f->set->count == 1);
    nk::fuzz::checkHeap();
    media::fuzz::checkSet(f->set);
    const media::DiskImage& image = f->set->images[0];
    for (size_t at = 0; at < 163840; at += 997) {
        media::DiskTrack* track = image.tracks[0][at / 4096];
        FUZZ_CHECK(track != nullptr && track->count == 16);
        const media::DiskSector& sector = track->sectors[(at % 4096) / 256];
        const uint8_t byte = media::trackData(track)[sector.offset + at % 256];
        FUZZ_CHECK(byte == (at < size ? data[at] : 0));
    }
    media::fuzz::checkSaveRoundTrip(f->set);
    FUZZ_CHECK(drive->control(drive, NKCTRL_SELECTMENU, media::FDD_ITEM_EJECT, path.data()) == 0);
    return 0;
}
