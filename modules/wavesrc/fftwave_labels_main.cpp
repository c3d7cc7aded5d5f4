// Draws the label picture of the fftwave view and writes it as a 32-bit
// BMP file:
//
//   fftwave_labels <output file>
//
// It runs on the build machine while the program folder is filled, so it is
// plain C++17 with no libraries. The places of the labels are those the
// kind reads (fftwave_labels.h); the letters come from a small 5 x 7 font.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fftwave_labels.h"

namespace {

using wave::TextureRect;

struct Glyph {
    char c;
    uint8_t rows[7]; // five bits each, the leftmost column in bit 4
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
};

class Picture {
public:
    Picture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height, 0xFF000000u) {}

    void set(int x, int y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = colour;
    }

    void fill(int x, int y, int w, int h, uint32_t colour) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) set(x + i, y + j, colour);
        }
    }

    void outline(int x, int y, int w, int h, uint32_t colour) {
        for (int i = 0; i < w; ++i) {
            set(x + i, y, colour);
            set(x + i, y + h - 1, colour);
        }
        for (int j = 0; j < h; ++j) {
            set(x, y + j, colour);
            set(x + w - 1, y + j, colour);
        }
    }

    // Text in a cell 12 pixels high, from x + 2, six pixels a letter.
    void text(int x, int y, const char* s, uint32_t colour) {
        for (int pos = 0; s[pos]; ++pos) {
            const Glyph* glyph = nullptr;
            for (const Glyph& g : kFont) {
                if (g.c == s[pos]) glyph = &g;
            }
            if (!glyph) continue;
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (glyph->rows[row] & (0x10 >> col)) set(x + 2 + pos * 6 + col, y + 3 + row, colour);
                }
            }
        }
    }

    void label(const TextureRect& r, int dx, int dy, const char* s, uint32_t colour) { text(r.x + dx, r.y + dy, s, colour); }

    // A bottom-up BMP of 32 bits per pixel.
    bool write(const char* path) const {
        const uint32_t stride = uint32_t(width_) * 4;
        std::vector<uint8_t> f(54 + size_t(stride) * height_, 0);
        auto put32 = [&f](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
        };
        f[0] = 'B';
        f[1] = 'M';
        put32(2, uint32_t(f.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(width_));
        put32(22, uint32_t(height_));
        f[26] = 1;
        f[28] = 32;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) put32(54 + size_t(height_ - 1 - y) * stride + size_t(x) * 4, pixels_[size_t(y) * width_ + x]);
        }
        FILE* out = std::fopen(path, "wb");
        if (!out) return false;
        const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
        return std::fclose(out) == 0 && ok;
    }

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
};

constexpr uint32_t kText = 0xFFC8C8C8u;
constexpr uint32_t kMode = 0xFFFFE060u;
constexpr uint32_t kLevel = 0xFFA05050u;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fftwave_labels <output.bmp>\n");
        return 2;
    }
    Picture p(wave::kLabelPictureWidth, wave::kLabelPictureHeight);

    // Input buttons: muted (an empty box), on (lit), not wired (dim).
    const TextureRect& b = wave::kButtonCell;
    p.outline(b.x, b.y, b.width, b.height, 0xFF808080u);
    p.fill(b.x + 16, b.y, b.width, b.height, 0xFF00C000u);
    p.outline(b.x + 16, b.y, b.width, b.height, 0xFF80FF80u);
    p.outline(b.x + 32, b.y, b.width, b.height, 0xFF303030u);

    const char* channels[4] = {"LR", "RL", "L", "R"};
    for (int k = 0; k < 4; ++k) p.label(wave::kChannelViewLabel, k * wave::kChannelViewLabel.width, 0, channels[k], kText);
    const char* modes[3] = {"LOG", "LINEAR", "WAVE"};
    for (int k = 0; k < 3; ++k) p.label(wave::kViewModeLabel, 0, k * wave::kViewModeLabel.height, modes[k], kMode);
    const char* windows[4] = {"HANN", "HAMMING", "BLACKMAN", "RECT"};
    for (int k = 0; k < 4; ++k) p.label(wave::kWindowLabels[k], 0, 0, windows[k], kText);
    const char* levels[5] = {"0", "-20", "-40", "-60", "-80"};
    for (int k = 0; k < 5; ++k) p.label(wave::kLevelLabel, k * wave::kLevelLabel.width, 0, levels[k], kLevel);
    const char* frequencies[3] = {"100", "1k", "10k"};
    for (int k = 0; k < 3; ++k) p.label(wave::kFrequencyLabel, k * wave::kFrequencyLabel.width, 0, frequencies[k], kLevel);

    if (!p.write(argv[1])) {
        std::fprintf(stderr, "fftwave_labels: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
