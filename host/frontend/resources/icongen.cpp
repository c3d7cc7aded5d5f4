// Draws the program's icons and the debugger's toolbar strip and writes them
// as .ico and .bmp files for nuvok.rc:
//
//   icongen <output folder>
//
// It runs on the build machine while the program's resources are built, so
// it is plain C++17 with no libraries. Every picture is described once in a
// 16 x 16 unit square and rendered at each size with 4 x 4 samples per pixel,
// so the 32-pixel icons are drawn, not scaled up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each picture is a function that paints Shape predicates onto a Canvas, and later fills cover
// earlier ones, so the order of fills inside a draw function is part of the picture. The canvas
// turns the shapes into antialiased pixels with straight alpha. From there a picture takes one of
// two paths: writeIcon renders it at two sizes and packs both into an icon file, while
// writeToolbar flattens it onto an opaque grey strip. Both build the whole file as little-endian
// bytes in memory before writeFile puts it on disk, and main turns the collected results into the
// exit code.
constexpr double kPi = 3.14159265358979323846;

// Components run from 0 to 1; channel() scales them back to bytes at the very end.
struct Colour {
    double r, g, b, a;
};

// Takes the colour parts as 0 to 255 but alpha as 0 to 1.
constexpr Colour rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

// A shape answers whether a point (in units, y downwards) lies inside it.
using Shape = std::function<bool(double, double)>;

struct Point {
    double x, y;
};

// Straight (not premultiplied) colours, so that the icons keep exact colours
// where they are opaque.
class Canvas {
public:
    explicit Canvas(int size) : size_(size), pixels_(static_cast<size_t>(size) * size, Colour{0, 0, 0, 0}) {}

    int size() const { return size_; }
    const Colour& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * size_ + x]; }

    // Paints the shape over what is already there. Coverage becomes alpha: a pixel with 8 of its
    // 16 samples inside a shape of alpha 0.5 is blended with 0.5 * 8 / 16 = 0.25.
    void fill(const Shape& shape, Colour colour) {
        constexpr int kSamples = 4;
        // Units per pixel: 1 at size 16 and 0.5 at size 32, which is what lets one description
        // serve both sizes.
        const double unit = 16.0 / size_;
        for (int y = 0; y < size_; ++y) {
            for (int x = 0; x < size_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        // The added 0.5 puts samples in the middle of their quarter cells, at
                        // 0.125, 0.375, 0.625 and 0.875 of a pixel, so a shape edge on a whole
                        // pixel never falls on a sample.
                        const double ux = (x + (sx + 0.5) / kSamples) * unit;
                        const double uy = (y + (sy + 0.5) / kSamples) * unit;
                        if (shape(ux, uy)) ++hits;
                    }
                }
                if (hits) blend(x, y, colour, colour.a * hits / (kSamples * kSamples));
            }
        }
    }

private:
    // The usual "over" operator for straight alpha. On an empty pixel dst.a is 0, so the mix
    // reduces to the source colour itself and only the alpha is partial; a soft edge therefore
    // carries no dark fringe.
    void blend(int x, int y, Colour colour, double alpha) {
        Colour& dst = pixels_[static_cast<size_t>(y) * size_ + x];
        const double outA = alpha + dst.a * (1 - alpha);
        // The mix below divides by outA, which is 0 when a fully transparent colour meets an empty
        // pixel.
        if (outA <= 0) return;
        auto mix = [&](double src, double under) { return (src * alpha + under * dst.a * (1 - alpha)) / outA; };
        dst = {mix(colour.r, dst.r), mix(colour.g, dst.g), mix(colour.b, dst.b), outA};
    }

    int size_;
    // Row by row from the top; fill, blend and at() must agree on y * size_ + x.
    std::vector<Colour> pixels_;
};

// Shapes ------------------------------------------------------------------

Shape rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// Measures the distance to the nearest point of the rectangle shrunk by the radius. Away from the
// corners that distance is at most the radius, so only corners are cut. The radius must not exceed
// half the shorter side, or std::clamp gets a lower bound above its upper one, which is undefined.
Shape roundRect(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        const double cx = std::clamp(x, x0 + radius, x1 - radius);
        const double cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

Shape circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ring(double cx, double cy, double inner, double outer) {
    return [=](double x, double y) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d >= inner * inner && d <= outer * outer;
    };
}

// Part of a ring between two angles in degrees, counter-clockwise from the
// positive x axis (with y upwards, as on paper).
Shape arc(double cx, double cy, double inner, double outer, double from, double to) {
    return [=](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        if (d < inner || d > outer) return false;
        // cy - y turns the downward y axis into the upward one the angles are given in.
        double angle = std::atan2(cy - y, x - cx) * 180.0 / kPi;
        // atan2 answers from -180 to 180, while the limits are given from 0 to 360.
        if (angle < 0) angle += 360;
        // When from is larger than to, the arc runs through 0: 120 to 60 covers 120 to 360 and 0
        // to 60, leaving a gap of 60 degrees at the top.
        return from <= to ? angle >= from && angle <= to : angle >= from || angle <= to;
    };
}

// Even-odd test: counts the edges crossed by a ray going right from the point. For the triangle
// (6, 4.5), (6, 9.5), (10.5, 7) and the point (7, 7), the left edge lies behind the point and only
// the lower slanted edge counts, so one crossing means inside.
Shape polygon(std::vector<Point> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        // j trails i by one and starts at the last point, which closes the polygon without
        // repeating its first point. With no points the start value wraps round, but the loop
        // never runs.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Point& a = points[i];
            const Point& b = points[j];
            // The first comparison also guards the division: it is true only when the two ends
            // differ in y. Being strict, it counts a vertex shared by two edges consistently.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        return inside;
    };
}

// Projects the point onto the line through a and b and clamps the result to the segment, so beyond
// an end the distance is to that end point. A segment of zero length is treated as the point a.
double segmentDistance(double x, double y, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

Shape line(Point a, Point b, double width) {
    // Because the distance is taken to the end points too, strokes have round ends that reach
    // width / 2 past a and b.
    return [=](double x, double y) { return segmentDistance(x, y, a, b) <= width / 2; };
}

// The outline of a closed polygon, centred on its edges.
Shape outline(std::vector<Point> points, double width) {
    // Half of the width falls outside the polygon, so points near the border of the unit square
    // need that much room. The round ends of neighbouring edges overlap and give rounded corners.
    return [points = std::move(points), width](double x, double y) {
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            if (segmentDistance(x, y, points[j], points[i]) <= width / 2) return true;
        }
        return false;
    };
}

// A glyph of rows of '#' (set) and '.' cells stretched over a box.
Shape glyph(std::vector<std::string> rows, double x0, double y0, double x1, double y1) {
    // Needs at least one row, and the first row sets the column width for all. In drawQuestion's
    // box, 5 to 11 by 3.5 to 12.6, the point (8, 12) gives row 8.5 / 9.1 * 7 = 6 and column 3 / 6
    // * 5 = 2 after truncation, which is the '#' of the dot.
    return [rows = std::move(rows), x0, y0, x1, y1](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        const size_t row = static_cast<size_t>((y - y0) / (y1 - y0) * rows.size());
        const size_t column = static_cast<size_t>((x - x0) / (x1 - x0) * rows[0].size());
        return row < rows.size() && column < rows[row].size() && rows[row][column] == '#';
    };
}

// Pictures ----------------------------------------------------------------

const Colour kInk = rgb(24, 24, 24);
const Colour kWhite = rgb(250, 250, 250);

void drawWindowIcon(Canvas& c) {
    c.fill(roundRect(0.5, 1.5, 15.5, 12.5, 1.5), rgb(38, 56, 104));
    c.fill(rect(2, 3, 14, 11), rgb(64, 164, 226));
    c.fill(polygon({{6, 4.5}, {6, 9.5}, {10.5, 7}}), kWhite);
    c.fill(rect(6.5, 12.5, 9.5, 14), rgb(110, 110, 120));
    c.fill(roundRect(3.5, 14, 12.5, 15.5, 0.6), rgb(80, 80, 92));
}

// All edges are whole units, so at 16 pixels the lines are exactly one pixel wide with no blur.
// The upright bar turns the minus into a plus for the collapsed state.
void drawTreeButton(Canvas& c, bool expanded) {
    c.fill(rect(3, 3, 12, 12), rgb(120, 130, 140));
    c.fill(rect(4, 4, 11, 11), kWhite);
    c.fill(rect(5, 7, 10, 8), kInk);
    if (!expanded) c.fill(rect(7, 5, 8, 10), kInk);
}

void drawWarning(Canvas& c) {
    const std::vector<Point> triangle = {{8, 1.2}, {15.2, 14.5}, {0.8, 14.5}};
    c.fill(polygon(triangle), rgb(246, 196, 28));
    // Painted after the fill, as half of the stroke lies over it; the wide base still ends at 15.7
    // of 16 units.
    c.fill(outline(triangle, 1.0), rgb(150, 104, 0));
    c.fill(rect(7.1, 5, 8.9, 10.5), kInk);
    c.fill(circle(8, 12.5, 1.05), kInk);
}

// Must come before the symbol on the badge, since it covers the whole disc. The rim shares the
// disc's outer radius and overpaints its last 0.8 units.
void drawRoundBadge(Canvas& c, Colour fill, Colour rim) {
    c.fill(circle(8, 8, 7.5), fill);
    c.fill(ring(8, 8, 6.7, 7.5), rim);
}

void drawError(Canvas& c) {
    drawRoundBadge(c, rgb(212, 44, 40), rgb(140, 20, 18));
    c.fill(line({5.2, 5.2}, {10.8, 10.8}, 2.0), kWhite);
    c.fill(line({10.8, 5.2}, {5.2, 10.8}, 2.0), kWhite);
}

void drawInformation(Canvas& c) {
    drawRoundBadge(c, rgb(40, 112, 212), rgb(20, 64, 140));
    c.fill(circle(8, 4.6, 1.2), kWhite);
    c.fill(rect(7, 6.8, 9, 12.6), kWhite);
}

void drawQuestion(Canvas& c) {
    drawRoundBadge(c, rgb(40, 112, 212), rgb(20, 64, 140));
    c.fill(glyph({".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}, 5, 3.5, 11, 12.6), kWhite);
}

void drawFolder(Canvas& c) {
    c.fill(roundRect(1, 2.5, 7, 5, 0.5), rgb(214, 160, 40));
    c.fill(roundRect(1, 4, 15, 14, 0.8), rgb(214, 160, 40));
    c.fill(polygon({{1, 6}, {15, 6}, {15, 14}, {1, 14}}), rgb(250, 208, 88));
    c.fill(outline({{1, 6}, {15, 6}, {15, 14}, {1, 14}}, 0.6), rgb(170, 120, 20));
}

void drawRegister(Canvas& c) {
    // The three positions with their width of 1.5 lie symmetrically about 8: 4.5 to 6, 7.25 to
    // 8.75 and 10 to 11.5.
    for (double p : {4.5, 7.25, 10.0}) {
        c.fill(rect(1, p, 3, p + 1.5), rgb(170, 170, 176));
        c.fill(rect(13, p, 15, p + 1.5), rgb(170, 170, 176));
        c.fill(rect(p, 1, p + 1.5, 3), rgb(170, 170, 176));
        c.fill(rect(p, 13, p + 1.5, 15), rgb(170, 170, 176));
    }
    c.fill(roundRect(3, 3, 13, 13, 1), rgb(56, 66, 86));
    c.fill(circle(5.2, 5.2, 0.8), rgb(150, 160, 180));
}

void drawSourceFile(Canvas& c) {
    const std::vector<Point> page = {{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}};
    c.fill(polygon(page), kWhite);
    c.fill(outline(page, 0.8), rgb(110, 116, 128));
    // Fills the fold beside the cut corner, and comes after the outline to cover the inner half of
    // its slanted stroke.
    c.fill(polygon({{10, 1}, {10, 4}, {13, 4}}), rgb(200, 204, 212));
    c.fill(rect(5, 6, 11, 6.9), rgb(60, 100, 170));
    c.fill(rect(5, 8.5, 11, 9.4), rgb(60, 100, 170));
    c.fill(rect(5, 11, 9, 11.9), rgb(60, 100, 170));
}

void drawBreakpoint(Canvas& c, bool enabled) {
    if (enabled) {
        c.fill(circle(8, 8, 6), rgb(222, 32, 32));
        c.fill(ring(8, 8, 5.2, 6), rgb(140, 12, 12));
        c.fill(circle(6.2, 6.2, 1.5), rgb(255, 150, 150, 0.7));
    } else {
        // Half-transparent, so whatever is behind the icon shows through; the ring starts at 4.6
        // and hides this disc's edge at 5.2.
        c.fill(circle(8, 8, 5.2), rgb(255, 255, 255, 0.5));
        c.fill(ring(8, 8, 4.6, 6), rgb(200, 60, 60));
    }
}

void drawPcArrow(Canvas& c) {
    const std::vector<Point> arrow = {{1, 5.5}, {8, 5.5}, {8, 2}, {15, 8}, {8, 14}, {8, 10.5}, {1, 10.5}};
    c.fill(polygon(arrow), rgb(252, 212, 36));
    c.fill(outline(arrow, 0.9), rgb(128, 92, 0));
}

// Toolbar images, in button order.
void drawRun(Canvas& c) {
    const std::vector<Point> play = {{4, 2}, {4, 14}, {13, 8}};
    c.fill(polygon(play), rgb(40, 170, 60));
    c.fill(outline(play, 0.8), rgb(20, 100, 30));
}

void drawBreak(Canvas& c) {
    c.fill(rect(4, 3, 7, 13), rgb(44, 84, 200));
    c.fill(rect(9, 3, 12, 13), rgb(44, 84, 200));
}

void drawReset(Canvas& c) {
    // The gap from 60 to 120 degrees leaves room at the top for the upright bar.
    c.fill(arc(8, 8.5, 4.2, 6, 120, 60), rgb(44, 84, 200));
    c.fill(rect(7.1, 1, 8.9, 8), rgb(44, 84, 200));
}

void drawReopen(Canvas& c) {
    drawFolder(c);
    // Runs from 300 through 0 to 200 degrees; the arrowhead sits on the end at 200, on the left,
    // pointing down.
    c.fill(arc(11, 10, 2.4, 3.8, 300, 200), rgb(40, 150, 60));
    c.fill(polygon({{6.6, 8.5}, {10.2, 8.5}, {8.4, 11.2}}), rgb(40, 150, 60));
}

void drawStepIn(Canvas& c) {
    c.fill(rect(7, 1, 9, 8), rgb(44, 84, 200));
    // The head starts at 7.5, above the shaft's end at 8, so the two overlap and no seam shows
    // between them.
    c.fill(polygon({{3.5, 7.5}, {12.5, 7.5}, {8, 12}}), rgb(44, 84, 200));
    c.fill(rect(3, 13, 13, 15), rgb(90, 96, 110));
}

void drawStepOver(Canvas& c) {
    c.fill(arc(8, 9, 3.6, 5.4, 0, 180), rgb(44, 84, 200));
    c.fill(polygon({{10, 8.5}, {15.5, 8.5}, {12.75, 12}}), rgb(44, 84, 200));
    c.fill(rect(3, 13, 13, 15), rgb(90, 96, 110));
}

// Files -------------------------------------------------------------------

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Rounds rather than truncates, so a value made by rgb() comes back as the same byte.
uint8_t channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// One icon image: a 32-bit bottom-up DIB with its alpha, then the 1-bit AND
// mask (set where the picture is fully transparent) for older readers.
std::vector<uint8_t> iconImage(const Canvas& c) {
    const int n = c.size();
    // Mask rows are padded to whole 32-bit words: 16 pixels need only 2 bytes but take 4, and 32
    // pixels fill their 4 exactly.
    const uint32_t maskRow = ((n + 31) / 32) * 4;
    std::vector<uint8_t> out;
    put32(out, 40);
    put32(out, n);
    // The height in an icon's header counts the colour rows and the mask rows together, hence
    // twice the real height.
    put32(out, n * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, n * n * 4 + maskRow * n);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) {
            const Colour& p = c.at(x, y);
            out.push_back(channel(p.b));
            out.push_back(channel(p.g));
            out.push_back(channel(p.r));
            out.push_back(channel(p.a));
        }
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < n; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Testing the
            // rounded byte instead of the raw alpha keeps the mask in step with the alpha written
            // above.
            if (channel(c.at(x, y).a) == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "icongen: cannot create %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, since buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Writes the directory header, one 16-byte entry per image and then the images, in the order of
// sizes.
bool writeIcon(const std::string& path, void (*draw)(Canvas&)) {
    const int sizes[] = {16, 32};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) {
        Canvas canvas(size);
        draw(canvas);
        images.push_back(iconImage(canvas));
    }
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(images.size()));
    // Image data starts after the 6-byte header and the entries: 6 + 16 * 2 = 38. The 16-pixel
    // image takes 40 + 1024 + 64 = 1128 bytes, so the 32-pixel one starts at 1166.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Width and height are single bytes, so a size above 255 does not fit as it is; the format
        // uses 0 for 256.
        out.push_back(static_cast<uint8_t>(sizes[i]));
        out.push_back(static_cast<uint8_t>(sizes[i]));
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return writeFile(path, out);
}

// The toolbar strip: 24-bit, the images side by side on the classic button
// face grey, which the toolbar can treat as transparent.
bool writeToolbar(const std::string& path) {
    // The position here is the image's index in the strip, so reordering changes which picture an
    // index selects. The last entry is a lambda without captures, which converts to a plain
    // function pointer.
    void (*const images[])(Canvas&) = {drawFolder, drawReopen, drawReset, drawRun, drawBreak,
                                       drawStepIn, drawStepOver, [](Canvas& c) { drawBreakpoint(c, true); }};
    constexpr int kImages = 16, kSize = 16, kWidth = kImages * kSize;
    const Colour face = rgb(192, 192, 192);
    // Starting from the face colour leaves the cells after the last picture plain grey.
    std::vector<Colour> strip(static_cast<size_t>(kWidth) * kSize, face);
    for (size_t i = 0; i < sizeof images / sizeof images[0]; ++i) {
        Canvas canvas(kSize);
        images[i](canvas);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const Colour& p = canvas.at(x, y);
                Colour& dst = strip[static_cast<size_t>(y) * kWidth + i * kSize + x];
                // Flattens onto the opaque grey, as 24-bit pixels have no alpha. Where the picture
                // is empty the grey stays exactly 192, 192, 192, which matters when it is matched
                // as the transparent colour.
                dst = {p.r * p.a + dst.r * (1 - p.a), p.g * p.a + dst.g * (1 - p.a), p.b * p.a + dst.b * (1 - p.a), 1};
            }
        }
    }
    // Bitmap rows are padded to multiples of 4 bytes. Here 256 * 3 = 768 already is one, so the
    // padding loop below adds nothing until the width changes.
    const uint32_t rowBytes = (kWidth * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = rowBytes * kSize;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly.
    put32(out, 54 + pixelBytes);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, kWidth);
    put32(out, kSize);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, pixelBytes);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // A positive height in the header means that the bottom row is stored first.
    for (int y = kSize - 1; y >= 0; --y) {
        uint32_t written = 0;
        for (int x = 0; x < kWidth; ++x, written += 3) {
            const Colour& p = strip[static_cast<size_t>(y) * kWidth + x];
            out.push_back(channel(p.b));
            out.push_back(channel(p.g));
            out.push_back(channel(p.r));
        }
        for (; written < rowBytes; ++written) out.push_back(0);
    }
    return writeFile(path, out);
}

// draw is a plain function pointer, so a lambda put here must not capture anything.
struct IconFile {
    const char* name;
    void (*draw)(Canvas&);
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongen <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const IconFile icons[] = {
        {"nuvok.ico", drawWindowIcon},
        {"tree_expanded.ico", [](Canvas& c) { drawTreeButton(c, true); }},
        {"tree_collapsed.ico", [](Canvas& c) { drawTreeButton(c, false); }},
        {"folder.ico", drawFolder},
        {"register.ico", drawRegister},
        {"sourcefile.ico", drawSourceFile},
        {"breakpoint_on.ico", [](Canvas& c) { drawBreakpoint(c, true); }},
        {"breakpoint_off.ico", [](Canvas& c) { drawBreakpoint(c, false); }},
        {"pc_arrow.ico", drawPcArrow},
        {"level3_error.ico", drawError},
        {"level1_question.ico", drawQuestion},
        {"level2_warning.ico", drawWarning},
        {"level0_info.ico", drawInformation},
    };
    bool ok = true;
    // writeIcon stands left of && so that it still runs after an earlier failure; swapping the
    // operands would skip the remaining files.
    for (const IconFile& icon : icons) ok = writeIcon(folder + "/" + icon.name, icon.draw) && ok;
    ok = writeToolbar(folder + "/toolbar.bmp") && ok;
    // 1 means that at least one file failed, as distinct from 2 for wrong arguments.
    return ok ? 0 : 1;
}
