// What many host tests share: UTF-16 text turned into something a failure
// message can print, files and folders in the test program's scratch folder,
// the log read back, instances released at the end of a scope, and a picture
// target that keeps what it is told.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "platform.h"
#include "wholefile.h"

namespace nk::test {

// Text ------------------------------------------------------------------------

// Bytes taken as Latin-1 (the tests' texts are ASCII).
inline std::u16string u16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
}

// ASCII as it is, every other unit as '?'.
inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

inline std::string narrow(const std::u16string& text) { return narrow(text.c_str()); }

// Printable ASCII as it is and every other unit as \uXXXX, so that a failure
// shows exactly which units differ.
inline std::string show(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out;
}

// Lines separated by '\n' in the shape decodeText hands out: every line ended
// by 0, then the end mark 3.
inline std::u16string decoded(const std::u16string& lines) {
    std::u16string text;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find(u'\n', start);
        if (end == std::u16string::npos) end = lines.size();
        text.append(lines, start, end - start);
        text.push_back(0);
        start = end + 1;
    }
    text.push_back(3);
    return text;
}

// Scratch files and folders --------------------------------------------------

// A path in the test program's scratch folder.
inline std::u16string scratchPath(const std::u16string& name) { return u16(NUVOK_TEST_TMP) + u"/" + name; }
inline std::u16string scratchPath(const std::string& name) { return scratchPath(u16(name)); }

// A file in the scratch folder for the length of a scope.
class ScratchFile {
public:
    ScratchFile(const std::u16string& path, const void* bytes, size_t size) : path_(path) {
        EXPECT_EQ(nk::writeFile(path_.c_str(), bytes, static_cast<int32_t>(size)), 0);
    }
    ScratchFile(const std::u16string& path, const std::vector<uint8_t>& bytes)
        : ScratchFile(path, bytes.data(), bytes.size()) {}
    // By name in the scratch folder.
    ScratchFile(const std::string& name, const std::vector<uint8_t>& bytes) : ScratchFile(scratchPath(name), bytes) {}
    ScratchFile(const std::string& name, const std::string& text)
        : ScratchFile(scratchPath(name), text.data(), text.size()) {}
    ~ScratchFile() { nk::removeFile(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const char16_t* path() const { return path_.c_str(); }

private:
    std::u16string path_;
};

// The folder of the running test below the scratch folder: the prefix, then
// the test's name.
inline std::string testFolderPath(const std::string& prefix) {
    return std::string(NUVOK_TEST_TMP) + "/" + prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Removes a folder with everything in it; read-only entries too, which
// Windows would refuse to remove.
inline void removeTree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(path, ec))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// Each test gets an empty folder of its own, named by testFolderPath, and
// files in it by their path relative to it.
class FolderTest : public ::testing::Test {
protected:
    explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        dir_ = testFolderPath(prefix_);
        removeTree(dir_);
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override { removeTree(dir_); }

    std::string native(const std::string& rel) const { return dir_ + "/" + rel; }
    std::u16string path(const std::string& rel) const { return u16(native(rel)); }

    void writeRaw(const std::string& rel, const std::string& bytes) const {
        std::ofstream out(native(rel), std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << rel;
    }

    std::string readRaw(const std::string& rel) const {
        std::ifstream in(native(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool present(const std::string& rel) const { return std::filesystem::exists(native(rel)); }

    std::string dir_;

private:
    std::string prefix_;
};

// Each test runs in a program folder of its own (testFolderPath, with the
// given sub-folders) with the host built there, and the folder as the current
// directory.
class ProgramFolderTest : public ::testing::Test {
protected:
    ProgramFolderTest(std::string prefix, std::vector<std::string> folders)
        : prefix_(std::move(prefix)), folders_(std::move(folders)) {}

    void SetUp() override {
        dir_ = std::filesystem::path(testFolderPath(prefix_));
        removeTree(dir_);
        for (const std::string& folder : folders_) std::filesystem::create_directories(dir_ / folder);
        ASSERT_GT(nk::getCurrentDirectory(saved_, 4096), 0);
        // The host works in its program folder: building the host makes it
        // the current directory, resetting the host leaves it again.
        nk::hostResetForTests();
        nk::setProgramFolderForTests(dir_.u16string().c_str());
        ASSERT_EQ(nk::buildHostServices(), 0);
        ASSERT_EQ(nk::setCurrentDirectory(dir_.u16string().c_str()), 0);
        nk::logPrintf(nullptr);
    }

    void TearDown() override {
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nullptr);
        nk::setCurrentDirectory(saved_);
        removeTree(dir_);
    }

    std::filesystem::path dir_;
    char16_t saved_[4096];

private:
    std::string prefix_;
    std::vector<std::string> folders_;
};

// The log ---------------------------------------------------------------------

struct LogLine {
    uint8_t level;
    std::string text;  // without the time stamp
};

// Every line the log holds, oldest first.
inline std::vector<LogLine> logLines() {
    std::vector<LogLine> lines;
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            std::string text = narrow(entry->text);
            const size_t stamp = text.find("  ");
            if (stamp != std::string::npos) text = text.substr(stamp + 2);
            static_cast<std::vector<LogLine>*>(context)->push_back({entry->level, text});
        },
        &lines);
    return lines;
}

inline std::vector<std::string> logTexts() {
    std::vector<std::string> texts;
    for (const LogLine& line : logLines()) texts.push_back(line.text);
    return texts;
}

// The lines of one level, with their time stamps.
inline std::vector<std::string> logLinesOf(uint8_t level) {
    struct Wanted {
        uint8_t level;
        std::vector<std::string> lines;
    } wanted{level, {}};
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            auto* out = static_cast<Wanted*>(context);
            if (entry->level == out->level) out->lines.push_back(narrow(entry->text));
        },
        &wanted);
    return wanted.lines;
}

// Instances -------------------------------------------------------------------

struct Releaser {
    void operator()(NKMOD_INSTANCE* instance) const {
        if (instance != nullptr) instance->release(instance);
    }
};
using Instance = std::unique_ptr<NKMOD_INSTANCE, Releaser>;

// Pictures --------------------------------------------------------------------

// A picture target that keeps what it is told; Pixel is uint16_t or uint32_t,
// as the source draws.
template <typename Pixel>
struct RecordingPicture {
    NKMOD_PICSRC ops;
    int32_t sizeAnswer = 0;
    std::vector<uint32_t> sizeCalls;  // width, height, flags
    std::vector<uint32_t> viewCalls;  // pitch, rows, x, y, width, height, pixels32
    uint32_t draws = 0;
    std::vector<uint32_t> lastDraw;  // x, y, width, height, stride
    std::vector<Pixel> frame;        // the last drawn pixels

    RecordingPicture() {
        ops.setSize = [](NKMOD_PICSRC* pic, uint32_t w, uint32_t h, uint32_t flags) {
            auto* self = reinterpret_cast<RecordingPicture*>(pic);
            self->sizeCalls = {w, h, flags};
            return self->sizeAnswer;
        };
        ops.setView = [](NKMOD_PICSRC* pic, uint32_t pitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, uint32_t pixels32) {
            reinterpret_cast<RecordingPicture*>(pic)->viewCalls = {pitch, rows, x, y, w, h, pixels32};
        };
        ops.draw = [](NKMOD_PICSRC* pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stride,
                      const void* pixels) {
            auto* self = reinterpret_cast<RecordingPicture*>(pic);
            ++self->draws;
            self->lastDraw = {x, y, w, h, stride};
            const auto* p = static_cast<const Pixel*>(pixels);
            self->frame.assign(p, p + static_cast<size_t>(stride / sizeof(Pixel)) * h);
        };
    }
};

}  // namespace nk::test
