// The portable part of the video output: the mode list, texture sizes,
// frame pacing and the pixel copies of the upload.
#include "direct3d.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nk {

namespace {

struct DepthGroup {
    uint16_t depth;
    uint32_t formats[4];
    uint32_t formatCount;
};

const DepthGroup kGroups[] = {
    {16, {kFormatR5G6B5, kFormatX1R5G5B5, kFormatA1R5G5B5, 0}, 3},
    {24, {kFormatA4R4G4B4, 0, 0, 0}, 1},
    {32, {kFormatX4R4G4B4, kFormatR8G8B8, kFormatA8R8G8B8, kFormatX8R8G8B8}, 4},
};

bool sameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate && a.format == b.format;
}

// True when a belongs after b.
bool after(const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.refreshRate > b.refreshRate;
}

uint16_t depthOfFormat(uint32_t format) {
    for (const DepthGroup& g : kGroups) {
        for (uint32_t i = 0; i < g.formatCount; ++i) {
            if (g.formats[i] == format) return g.depth;
        }
    }
    return 32;
}

}  // namespace

const DisplayMode* displayModes = nullptr;
uint32_t displayModeCount = 0;
uint32_t desktopModeIndex = 0;

void sortDisplayModes(DisplayMode* modes, uint32_t count) {
    // An exchange sort: the list is short and is sorted once.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            if (after(modes[i], modes[j])) std::swap(modes[i], modes[j]);
        }
    }
}

uint32_t buildDisplayModeList(AdapterModeSource& adapter, const DisplayMode& desktop, DisplayMode* out,
                              uint32_t capacity, uint32_t* desktopIndex) {
    uint32_t total = 0;
    for (const DepthGroup& g : kGroups) {
        uint32_t chosen = 0;
        uint32_t chosenCount = 0;
        for (uint32_t i = 0; i < g.formatCount; ++i) {
            const uint32_t n = adapter.modeCount(g.formats[i]);
            if (g.formats[i] == desktop.format && n > 0) {
                chosen = g.formats[i];
                chosenCount = n;
                break;
            }
            if (n > chosenCount) {
                chosen = g.formats[i];
                chosenCount = n;
            }
        }
        for (uint32_t i = 0; i < chosenCount; ++i) {
            DisplayMode m{};
            if (!adapter.mode(chosen, i, &m)) continue;
            m.depth = g.depth;
            m.format = chosen;
            if (total < capacity) out[total] = m;
            ++total;
        }
    }
    if (total == 0) {
        DisplayMode m = desktop;
        m.depth = depthOfFormat(desktop.format);
        if (capacity > 0) out[0] = m;
        total = 1;
    }
    if (total > capacity) return total;
    sortDisplayModes(out, total);
    uint32_t index = total - 1;
    for (uint32_t i = 0; i < total; ++i) {
        if (sameMode(out[i], desktop)) {
            index = i;
            break;
        }
    }
    if (desktopIndex) *desktopIndex = index;
    return total;
}

uint32_t textureExtent(uint32_t frameExtent) {
    uint32_t extent = 16;
    while (extent < frameExtent && extent <= 2048) extent *= 2;
    return extent;
}

uint32_t fullScreenFrameTime(uint32_t refreshRate) {
    if (refreshRate == 0) return 0;
    const int64_t t = int64_t{1000 / refreshRate / 4} * 4 - 1;
    return t > 0 ? static_cast<uint32_t>(t) : 0;
}

void copyPixels(const uint8_t* source, size_t sourcePitch, uint32_t sourceBpp, uint8_t* target, size_t targetPitch,
                uint32_t targetBpp, uint32_t width, uint32_t height) {
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + row * sourcePitch;
        uint8_t* t = target + row * targetPitch;
        if (sourceBpp == targetBpp) {
            std::memcpy(t, s, size_t{width} * sourceBpp);
        } else if (sourceBpp == 2) {
            for (uint32_t i = 0; i < width; ++i) {
                uint16_t p;
                std::memcpy(&p, s + i * 2, 2);
                const uint32_t q = pixel1555To8888(p);
                std::memcpy(t + i * 4, &q, 4);
            }
        } else {
            for (uint32_t i = 0; i < width; ++i) {
                uint32_t p;
                std::memcpy(&p, s + i * 4, 4);
                const uint16_t q = pixel8888To1555(p);
                std::memcpy(t + i * 2, &q, 2);
            }
        }
    }
}

bool uploadRect(const CNkmodWindow::ViewSnapshot& v, uint32_t textureWidth, uint32_t textureHeight, CopyRect* out) {
    CopyRect r{v.x, v.y, v.width, v.height};
    if (!clipToArea(&r, std::min(v.rowPitch, textureWidth), std::min(v.rows, textureHeight))) return false;
    *out = r;
    return true;
}

}  // namespace nk
