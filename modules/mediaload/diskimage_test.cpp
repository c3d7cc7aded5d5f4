// The disk formats: D88 files loaded into the disk model and saved back,
// their refusals (each with the disk and track it names), blank files, and
// SF-7000 raw images.
#include "diskimage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "d88_testing.h"
#include "media_testbed.h"

namespace media {
namespace {

using test::buildD88;
using test::D88Disk;
using test::D88Sector;
using test::D88Track;

struct SetDeleter {
    void operator()(DiskSet* set) const { diskSetFree(set); }
};
using SetPtr = std::unique_ptr<DiskSet, SetDeleter>;

SetPtr load(const DiskFormat& format, const std::vector<uint8_t>& bytes, DiskLoadResult* result) {
    // The bytes sit in a block of their own size, so that a read past them
    // is caught by the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    return SetPtr(format.load(exact.get(), static_cast<uint32_t>(bytes.size()), result));
}

std::vector<uint8_t> save(const DiskSet* set, DiskSaveResult* result) {
    uint32_t length = 0;
    uint8_t* bytes = set->format->save(set, &length, result);
    if (!bytes) return {};
    std::vector<uint8_t> out(bytes, bytes + length);
    test::hostFree(bytes);
    return out;
}

std::vector<uint8_t> sectorData(DiskTrack* track, uint32_t k) {
    const DiskSector& s = track->sectors[k];
    return std::vector<uint8_t>(trackData(track) + s.offset, trackData(track) + s.offset + s.size);
}

// Two disks: a 2D disk with tracks on both sides (a deleted sector, one with
// a data CRC error, one stored short) and a protected 2HD disk.
std::vector<D88Disk> sampleDisks() {
    D88Disk first;
    first.name = "FIRST";
    first.tracks.push_back(test::fullTrack(0, 0, 16, 1));
    D88Track odd;
    odd.index = 1; // cylinder 0, side 1
    D88Sector deleted;
    deleted.c = 0;
    deleted.h = 1;
    deleted.r = 1;
    deleted.n = 1;
    deleted.deleted = 0x10;
    deleted.data = test::sectorBytes(0, 1, 1, 256);
    D88Sector crc = deleted;
    crc.r = 2;
    crc.deleted = 0;
    crc.status = 0xB0;
    crc.data = test::sectorBytes(0, 1, 2, 256);
    D88Sector shortData = deleted;
    shortData.r = 3;
    shortData.deleted = 0;
    shortData.data = test::sectorBytes(0, 1, 3, 100);
    odd.sectors = {deleted, crc, shortData};
    first.tracks.push_back(odd);
    first.tracks.push_back(test::fullTrack(39, 1, 4, 3));
    D88Disk second;
    second.name = "SECOND";
    second.protect = 0x10;
    second.media = 0x20;
    second.tracks.push_back(test::fullTrack(2, 0, 8, 2));
    return {first, second};
}

class DiskFormats : public ::testing::Test {
protected:
    void SetUp() override { test::ensureHost(); }
};

TEST_F(DiskFormats, D88DisksLoadIntoTheModel) {
    DiskLoadResult result;
    SetPtr set = load(kD88Format, buildD88(sampleDisks()), &result);
    ASSERT_TRUE(set) << int(result.error);
    ASSERT_EQ(set->count, 2u);
    const DiskImage& first = set->images[0];
    EXPECT_STREQ(first.name, "FIRST");
    EXPECT_EQ(first.media, 2);
    EXPECT_EQ(first.writeProtected, 0);
    EXPECT_EQ(first.sides, 2);
    DiskTrack* t0 = first.tracks[0][0];
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->count, 16u);
    EXPECT_EQ(sectorData(t0, 5), test::sectorBytes(0, 0, 6, 256));
    DiskTrack* t1 = first.tracks[1][0];
    ASSERT_NE(t1, nullptr);
    ASSERT_EQ(t1->count, 3u);
    EXPECT_EQ(t1->sectors[0].deleted, 0x10);
    EXPECT_EQ(t1->sectors[1].status, 0xB0);
    // A sector stored short keeps zeros in the rest of its slot.
    std::vector<uint8_t> shortSlot = test::sectorBytes(0, 1, 3, 100);
    shortSlot.resize(256, 0);
    EXPECT_EQ(sectorData(t1, 2), shortSlot);
    EXPECT_EQ(first.tracks[1][39]->sectors[3].size, 1024u);
    EXPECT_EQ(first.tracks[0][1], nullptr) << "absent tracks take no memory";
    EXPECT_EQ(t0->capacity, 16u * 256) << "a loaded track takes the bytes of its slots";
    EXPECT_EQ(t1->capacity, 3u * 256);
    const DiskImage& second = set->images[1];
    EXPECT_EQ(second.media, 4);
    EXPECT_EQ(second.writeProtected, 1);
    EXPECT_EQ(second.tracks[0][2]->sectors[7].r, 8);
}

TEST_F(DiskFormats, D88SavesWhatItLoads) {
    std::vector<D88Disk> disks = sampleDisks();
    DiskLoadResult result;
    SetPtr set = load(kD88Format, buildD88(disks), &result);
    ASSERT_TRUE(set);
    DiskSaveResult saved;
    const std::vector<uint8_t> bytes = save(set.get(), &saved);
    // What a save writes: every sector with its whole slot.
    disks[0].tracks[1].sectors[2].data.resize(256, 0);
    EXPECT_EQ(bytes, buildD88(disks));
    EXPECT_EQ(bytes[688 * 0 + 0x1B], 0x00);
    // The second disk's header: 2HD, protected.
    const size_t second = bytes[0x1C] | bytes[0x1D] << 8 | bytes[0x1E] << 16;
    EXPECT_EQ(bytes[second + 0x1A], 0x10);
    EXPECT_EQ(bytes[second + 0x1B], 0x20);
    SetPtr again = load(kD88Format, bytes, &result);
    ASSERT_TRUE(again);
    EXPECT_EQ(save(again.get(), &saved), bytes);
}

TEST_F(DiskFormats, MalformedD88FilesAreRefusedAndSayWhere) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        DiskError error;
        uint32_t image, track;
    };
    auto one = [](auto change) {
        std::vector<D88Disk> disks = {D88Disk{}};
        disks[0].tracks.push_back(test::fullTrack(0, 0, 4, 1));
        disks[0].tracks.push_back(test::fullTrack(1, 1, 4, 1));
        change(disks[0]);
        return buildD88(disks);
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, DiskError::notImage, 0, 0});
    cases.push_back({"shorter than a header", std::vector<uint8_t>(687, 0), DiskError::notImage, 0, 0});
    cases.push_back({"size below the header", one([](D88Disk& d) { d.sizeField = 687; }), DiskError::header, 1, 0});
    cases.push_back({"size beyond the file", one([](D88Disk& d) { d.sizeField = 688 + 8 * 272 + 1; }), DiskError::header, 1, 0});
    cases.push_back({"protect byte", one([](D88Disk& d) { d.protect = 0x01; }), DiskError::header, 1, 0});
    cases.push_back({"media byte", one([](D88Disk& d) { d.media = 0x30; }), DiskError::header, 1, 0});
    cases.push_back({"track inside the header", one([](D88Disk& d) { d.offsetField[5] = 600; }), DiskError::header, 1, 5});
    cases.push_back({"track past the disk", one([](D88Disk& d) { d.offsetField[7] = 0x10000; }), DiskError::header, 1, 7});
    cases.push_back({"sector data past the disk", one([](D88Disk& d) { d.sizeField = 688 + 8 * 272 - 10; }),
                     DiskError::track, 1, 3});
    cases.push_back({"counts that disagree", one([](D88Disk& d) { d.tracks[0].sectors[2].countField = 3; }),
                     DiskError::track, 1, 0});
    cases.push_back({"a count past the disk", one([](D88Disk& d) {
                         for (auto& s : d.tracks[1].sectors) s.countField = 5;
                     }),
                     DiskError::track, 1, 3});
    cases.push_back({"no sectors", one([](D88Disk& d) {
                         for (auto& s : d.tracks[0].sectors) s.countField = 0;
                     }),
                     DiskError::track, 1, 0});
    cases.push_back({"33 sectors", one([](D88Disk& d) { d.tracks[0] = test::fullTrack(0, 0, 33, 0); }), DiskError::track, 1, 0});
    cases.push_back({"slots over 12,800 bytes", one([](D88Disk& d) { d.tracks[0] = test::fullTrack(0, 0, 13, 3); }),
                     DiskError::track, 1, 0});
    cases.push_back({"data longer than the slot", one([](D88Disk& d) { d.tracks[0].sectors[1].data.resize(257); }),
                     DiskError::track, 1, 0});
    cases.push_back({"a size code of 31", one([](D88Disk& d) { d.tracks[0].sectors[0].n = 31; }), DiskError::track, 1, 0});
    // The first track starts where the header ends, at 688.
    cases.push_back({"two entries of one track", one([](D88Disk& d) { d.offsetField[9] = 688; }), DiskError::shared, 1, 9});
    {
        std::vector<D88Disk> many(256);
        cases.push_back({"256 disks", buildD88(many), DiskError::tooMany, 256, 0});
        std::vector<D88Disk> second(2);
        second[1].media = 0x40;
        cases.push_back({"the second disk", buildD88(second), DiskError::header, 2, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskLoadResult result;
        SetPtr set = load(kD88Format, c.file, &result);
        EXPECT_FALSE(set);
        EXPECT_EQ(int(result.error), int(c.error));
        EXPECT_EQ(result.image, c.image);
        EXPECT_EQ(result.track, c.track);
    }
    // Bytes after the last disk that cannot be a disk are left alone.
    std::vector<uint8_t> trailing = one([](D88Disk&) {});
    trailing.resize(trailing.size() + 687, 0xEE);
    DiskLoadResult result;
    SetPtr set = load(kD88Format, trailing, &result);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count, 1u);
    // 255 empty disks are a file the model holds in little memory.
    SetPtr many = load(kD88Format, buildD88(std::vector<D88Disk>(255)), &result);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->count, 255u);
}

// A track entry repeated across the header, or sectors that store nothing of
// large slots, would make a small file a model of hundreds of megabytes.
TEST_F(DiskFormats, D88ModelsStayNearTheFilesSize) {
    // 255 disks of one sector each, every one of a disk's 164 entries giving
    // that sector's place: 180 KB.
    std::vector<D88Disk> disks(255);
    for (D88Disk& d : disks) {
        D88Track t;
        t.index = 0;
        D88Sector s;
        s.n = 0;
        t.sectors.push_back(s);
        d.tracks.push_back(t);
        for (uint32_t i = 1; i < 164; ++i) d.offsetField[i] = 688;
    }
    const std::vector<uint8_t> repeated = buildD88(disks);
    EXPECT_EQ(repeated.size(), 255u * (688 + 16));
    DiskLoadResult result;
    EXPECT_FALSE(load(kD88Format, repeated, &result));
    EXPECT_EQ(int(result.error), int(DiskError::shared));
    EXPECT_EQ(result.image, 1u);
    EXPECT_EQ(result.track, 1u);
    EXPECT_EQ(result.other, 0u);

    // Distinct tracks of one large sector (128 << n bytes) that stores no
    // byte: each takes 16 bytes of the file and the whole slot of memory.
    auto hollow = [](uint32_t images, uint8_t n) {
        std::vector<D88Disk> out(images);
        for (D88Disk& d : out) {
            for (uint32_t i = 0; i < 164; ++i) {
                D88Track t;
                t.index = i;
                D88Sector s;
                s.c = static_cast<uint8_t>(i / 2);
                s.h = static_cast<uint8_t>(i & 1);
                s.n = n;
                s.status = 0xF0;
                t.sectors.push_back(s);
                d.tracks.push_back(t);
            }
        }
        return buildD88(out);
    };
    // 3,312 bytes, 164 slots of 4 KB: 0.7 MB, within the megabyte allowed.
    EXPECT_TRUE(load(kD88Format, hollow(1, 5), &result)) << int(result.error);
    // 6,624 bytes, 328 slots of 8 KB: 2.7 MB.
    const std::vector<uint8_t> two = hollow(2, 6);
    EXPECT_FALSE(load(kD88Format, two, &result));
    EXPECT_EQ(int(result.error), int(DiskError::model));
    EXPECT_GT(result.model, 2u * 164 * 8192);
    EXPECT_GT(result.model, 8u * two.size() + (1u << 20));
}

TEST_F(DiskFormats, SavesRefuseTracksTheirFormatCannotHold) {
    DiskLoadResult result;
    std::vector<D88Disk> disks(2);
    disks[1].tracks.push_back(test::fullTrack(3, 1, 32, 0));
    SetPtr set = load(kD88Format, buildD88(disks), &result);
    ASSERT_TRUE(set);
    DiskSaveResult saved;
    EXPECT_FALSE(save(set.get(), &saved).empty()) << "32 sectors on side 1 are a D88 track";
    DiskTrack* t = set->images[1].tracks[1][3];
    t->sectors[0].size = 12800; // as a track made larger than the format holds
    EXPECT_TRUE(save(set.get(), &saved).empty());
    EXPECT_EQ(int(saved.error), int(DiskSaveError::unfit));
    EXPECT_EQ(saved.image, 2u);

    SetPtr sf7 = load(kSf7000Format, test::sf7Image(), &result);
    ASSERT_TRUE(sf7);
    sf7->images[0].tracks[0][12]->sectors[0].size = 512;
    EXPECT_TRUE(save(sf7.get(), &saved).empty());
    EXPECT_EQ(int(saved.error), int(DiskSaveError::unfit));
}

TEST_F(DiskFormats, BlankFiles) {
    uint32_t length = 0;
    uint8_t* bytes = kD88Format.blank(2, &length);
    ASSERT_NE(bytes, nullptr);
    std::vector<uint8_t> d88(bytes, bytes + length);
    test::hostFree(bytes);
    ASSERT_EQ(d88.size(), 1376u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d88.data())), "DISK1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d88.data() + 688)), "DISK2");
    EXPECT_EQ(d88[0x1C] | d88[0x1D] << 8, 688);
    DiskLoadResult result;
    SetPtr set = load(kD88Format, d88, &result);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count, 2u);

    bytes = kSf7000Format.blank(2, &length);
    ASSERT_NE(bytes, nullptr);
    std::vector<uint8_t> sf7(bytes, bytes + length);
    test::hostFree(bytes);
    EXPECT_EQ(sf7, std::vector<uint8_t>(163840, 0xFF));
    set = load(kSf7000Format, sf7, &result);
    ASSERT_TRUE(set);
    EXPECT_EQ(sectorData(set->images[0].tracks[0][39], 15), std::vector<uint8_t>(256, 0xFF));
}

TEST_F(DiskFormats, Sf7000Images) {
    DiskLoadResult result;
    const std::vector<uint8_t> file = test::sf7Image();
    SetPtr set = load(kSf7000Format, file, &result);
    ASSERT_TRUE(set);
    const DiskImage& image = set->images[0];
    EXPECT_EQ(image.sides, 1);
    EXPECT_EQ(image.cylinders, 40);
    for (uint32_t t : {0u, 17u, 39u}) {
        DiskTrack* track = image.tracks[0][t];
        ASSERT_EQ(track->count, 16u);
        for (uint32_t r : {1u, 9u, 16u}) {
            const DiskSector& s = track->sectors[r - 1];
            EXPECT_EQ(s.c, t);
            EXPECT_EQ(s.h, 0);
            EXPECT_EQ(s.r, r);
            EXPECT_EQ(s.n, 1);
            const size_t at = t * 4096 + (r - 1) * 256;
            EXPECT_EQ(sectorData(track, r - 1), std::vector<uint8_t>(file.begin() + at, file.begin() + at + 256));
        }
    }
    DiskSaveResult saved;
    EXPECT_EQ(save(set.get(), &saved), file);

    // A track whose sectors lie in another order on the track (formatted
    // interleaved) goes back by R: the file reads as it did.
    DiskTrack* track = set->images[0].tracks[0][3];
    std::swap(track->sectors[0], track->sectors[1]);
    std::swap(track->sectors[5], track->sectors[12]);
    EXPECT_EQ(save(set.get(), &saved), file);
    // Fewer sectors than 16: the missing ones read 0xFF.
    track->count = 15;
    std::vector<uint8_t> lacking = file;
    const uint8_t gone = track->sectors[15].r;
    std::fill(lacking.begin() + 3 * 4096 + (gone - 1) * 256, lacking.begin() + 3 * 4096 + gone * 256, 0xFF);
    EXPECT_EQ(save(set.get(), &saved), lacking);
    track->count = 16;
    // A track the raw file would give back otherwise is not saved at all.
    struct Change {
        const char* what;
        uint32_t sector;
        uint8_t DiskSector::*field;
        uint8_t value;
    };
    const Change changes[] = {
        {"R 17", 4, &DiskSector::r, 17},     {"R 0", 4, &DiskSector::r, 0},
        {"R twice", 4, &DiskSector::r, 1},   {"another cylinder", 7, &DiskSector::c, 4},
        {"side 1", 7, &DiskSector::h, 1},    {"N 0", 9, &DiskSector::n, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        DiskSector keep = track->sectors[c.sector];
        track->sectors[c.sector].*c.field = c.value;
        if (c.field == &DiskSector::n) track->sectors[c.sector].size = 128;
        EXPECT_TRUE(save(set.get(), &saved).empty());
        EXPECT_EQ(int(saved.error), int(DiskSaveError::unfit));
        EXPECT_EQ(saved.track, 6u) << "cylinder 3, side 0";
        track->sectors[c.sector] = keep;
    }
    EXPECT_EQ(save(set.get(), &saved), file);

    // Short files read zeros beyond their end; long ones are refused.
    const std::vector<uint8_t> shorter = test::sf7Image(5000);
    set = load(kSf7000Format, shorter, &result);
    ASSERT_TRUE(set);
    DiskTrack* second = set->images[0].tracks[0][1];
    EXPECT_EQ(sectorData(second, 4), std::vector<uint8_t>(256, 0));
    const std::vector<uint8_t> partly = sectorData(second, 3); // from byte 4864
    EXPECT_EQ(partly[135], shorter[4999]);
    EXPECT_EQ(std::vector<uint8_t>(partly.begin() + 136, partly.end()), std::vector<uint8_t>(120, 0));
    EXPECT_EQ(sectorData(set->images[0].tracks[0][2], 0), std::vector<uint8_t>(256, 0));
    set = load(kSf7000Format, test::sf7Image(163841), &result);
    EXPECT_FALSE(set);
    EXPECT_EQ(int(result.error), int(DiskError::tooLarge));
    // An empty file is a disk of zeros, as a short one is past its end.
    set = load(kSf7000Format, {}, &result);
    ASSERT_TRUE(set);
    EXPECT_EQ(sectorData(set->images[0].tracks[0][0], 0), std::vector<uint8_t>(256, 0));
    EXPECT_EQ(sectorData(set->images[0].tracks[0][39], 15), std::vector<uint8_t>(256, 0));
}

TEST_F(DiskFormats, FormatsByExtension) {
    EXPECT_EQ(diskFormatFor(u"a.d88"), &kD88Format);
    EXPECT_EQ(diskFormatFor(u"a.D77"), &kD88Format);
    EXPECT_EQ(diskFormatFor(u"dir.x/a.Sf7"), &kSf7000Format);
    EXPECT_EQ(diskFormatFor(u"a.dsk"), nullptr);
    EXPECT_EQ(diskFormatFor(u"d88"), nullptr);
}

}  // namespace
}  // namespace media
