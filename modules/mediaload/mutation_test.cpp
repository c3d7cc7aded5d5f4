// A fixed-seed mutation run over the readers of outside input, under the
// sanitizers of the native build: small fixtures of each format, changed a
// few bytes at a time (flips, insertions of the formats' own punctuation,
// deletions, repeated stretches), parsed and walked; every result must keep
// the rules of readercheck.h. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media_testbed.h"
#include "readercheck.h"

namespace media {
namespace {

std::string mutate(std::string text, std::mt19937& random) {
    static const char kPieces[] = ":$(){},[]_SLFTMGDXAB0123456789\n-";
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        switch (random() % 5) {
        case 0: text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8))); break;
        case 1: text.insert(at, 1, kPieces[random() % (sizeof kPieces - 1)]); break;
        case 2: text.erase(at, 1 + random() % 8); break;
        case 3: text.insert(at, text.substr(at, 1 + random() % 40)); break;
        default: text[at] = kPieces[random() % (sizeof kPieces - 1)]; break;
        }
    }
    return text;
}

std::string readFixture(const std::string& name) {
    std::string path = std::string(NUVOK_SOURCE_DIR) + "/modules/mediaload/corpus/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    std::string text;
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST(Mutation, ImageParsersKeepTheirRules) {
    std::mt19937 random(20240525);
    int failures = 0;
    auto fail = [&](const char* what) {
        if (failures++ < 5) ADD_FAILURE() << what;
    };
    for (const char* name : {"hexsrec/intel.hex", "hexsrec/motorola.s19"}) {
        const std::string fixture = readFixture(name).substr(1); // the harness's base byte
        for (int i = 0; i < 3000; ++i) {
            const std::u16string text = test::decodedText(i == 0 ? fixture : mutate(fixture, random));
            check::imageParsers(text.c_str(), 64, static_cast<uint32_t>(random() % 32), fail);
            check::imageParsers(text.c_str(), 0, 0, fail);
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(Mutation, CdbReaderKeepsItsRules) {
    test::ensureHost();
    std::mt19937 random(20240526);
    int failures = 0;
    auto fail = [&](const char* what) {
        if (failures++ < 5) ADD_FAILURE() << what;
    };
    int accepted = 0;
    for (const char* name : {"cdb/handmade.cdb", "cdb/mcs51-stack.cdb", "cdb/z80-list.cdb"}) {
        const std::string fixture = readFixture(name);
        for (int i = 0; i < 1500; ++i) {
            const std::string text = i == 0 ? fixture : mutate(fixture, random);
            std::u16string copy = test::decodedText(text);
            NKMOD_DEBUGINFO* info = nullptr;
            if (cdbBuild(copy.data(), u"", kCdbModelZ80, nullptr, &info, nullptr) == 0) ++accepted;
            if (info) info->destroy(info);
            check::cdbReader(test::decodedText(text), fail);
        }
    }
    EXPECT_EQ(failures, 0);
    // The run reaches past the first record: many mutants still read.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace media
