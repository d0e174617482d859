/*
 * Draws framed line plots with small numeric labels into an in-memory RGB image and saves it as a
 * PNG. The canvas is a row-major byte buffer, three bytes per pixel, that starts white. panel maps
 * the series onto its plot area and draws everything with line and text. Both of those draw
 * through pixel, which drops any point off the canvas. writePng adds a filter byte to each row,
 * deflates the rows with zlib and wraps the result in CRC-checked PNG chunks.
 */
#include "Plot.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace amptables
{
namespace
{
// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph
{
    char c;
    std::uint8_t rows[7];
};
// text scans this table linearly for each character; a character that is not listed draws nothing
// but still moves the pen on.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
};

// Nonzero magnitudes below 0.01 or from 1e5 up use exponent form, everything else uses %.4g. For
// example, 0.005 gives "5.00e-03" and 123.456 gives "123.5". Both forms use only characters that
// have glyphs.
std::string number(double v)
{
    char buf[32];
    const double a = std::abs(v);
    if (a != 0.0 && (a < 0.01 || a >= 1e5))
        std::snprintf(buf, sizeof buf, "%.2e", v);
    else
        std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

// Writes big-endian, most significant byte first, as PNG requires; 258 becomes 00 00 01 02.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    putU32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putU32(out, static_cast<std::uint32_t>(crc));
}
} // namespace

// Every channel starts at 255, so a new canvas is white.
Canvas::Canvas(int width, int height)
    : w_(width), h_(height), rgb_(static_cast<size_t>(width) * height * 3, 255)
{
}

void Canvas::pixel(int x, int y, Rgb c)
{
    // Off-canvas writes are dropped silently, so lines and labels may run partly outside.
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    std::uint8_t* p = &rgb_[(static_cast<size_t>(y) * w_ + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void Canvas::line(double x0, double y0, double x1, double y1, Rgb c)
{
    // n is the longer axis span rounded up, plus one, so each step moves at most one pixel per
    // axis. Since n is at least 1, coincident endpoints still work. For (0,0) to (3,1), n is 4 and
    // the pixels are (0,0), (1,0), (2,1), (2,1), (3,1).
    const int n = static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
    for (int i = 0; i <= n; ++i)
    {
        const double t = static_cast<double>(i) / n;
        pixel(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
              static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
    }
}

int Canvas::textWidth(const std::string& s) const
{
    // Each glyph is 5 pixels wide, plus a 1-pixel gap.
    return static_cast<int>(s.size()) * 6;
}

void Canvas::text(int x, int y, const std::string& s, Rgb c)
{
    for (char ch : s)
    {
        for (const Glyph& g : kGlyphs)
            if (g.c == ch)
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (g.rows[row] & (0x10 >> col))
                            pixel(x + col, y + row, c);
        x += 6;
    }
}

void Canvas::panel(int left, int top, int width, int height, const std::vector<Series>& series)
{
    // Room for the tick labels.
    const int plotLeft = left + 60, plotTop = top + 6, plotW = width - 70, plotH = height - 22;
    // y is read at every index of x, so each series' y must be at least as long as its x.
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const Series& s : series)
        for (size_t i = 0; i < s.x.size(); ++i)
        {
            xmin = std::min(xmin, s.x[i]);
            xmax = std::max(xmax, s.x[i]);
            ymin = std::min(ymin, s.y[i]);
            ymax = std::max(ymax, s.y[i]);
        }
    // The negated test also catches NaN; a single x value gets a unit-wide range so px never
    // divides by zero.
    if (!(xmax > xmin))
        xmax = xmin + 1.0;
    if (!(ymax > ymin))
    {
        // A flat series is centred in a unit range; all values of 2 become 1.5 to 2.5.
        ymin -= 0.5;
        ymax += 0.5;
    }
    // A 4 % margin keeps extreme points off the frame; data from 0 to 10 gives an axis from -0.4
    // to 10.4.
    const double pad = 0.04 * (ymax - ymin);
    const double y0 = ymin - pad, y1 = ymax + pad;
    auto px = [&](double x) { return plotLeft + (x - xmin) / (xmax - xmin) * (plotW - 1); };
    // The y axis is flipped so that y1 lands on the top row and y0 on the bottom row.
    auto py = [&](double y) { return plotTop + (y1 - y) / (y1 - y0) * (plotH - 1); };
    const Rgb frame{0, 0, 0}, axis{170, 170, 170};
    // The zero lines are drawn only when zero lies strictly inside the range, and they come first
    // so the frame and series draw over them.
    if (xmin < 0.0 && xmax > 0.0)
        line(px(0.0), plotTop, px(0.0), plotTop + plotH - 1, axis);
    if (y0 < 0.0 && y1 > 0.0)
        line(plotLeft, py(0.0), plotLeft + plotW - 1, py(0.0), axis);
    line(plotLeft, plotTop, plotLeft + plotW - 1, plotTop, frame);
    line(plotLeft, plotTop + plotH - 1, plotLeft + plotW - 1, plotTop + plotH - 1, frame);
    line(plotLeft, plotTop, plotLeft, plotTop + plotH - 1, frame);
    line(plotLeft + plotW - 1, plotTop, plotLeft + plotW - 1, plotTop + plotH - 1, frame);
    // Consecutive points are joined, and later series overdraw earlier ones.
    for (const Series& s : series)
        for (size_t i = 1; i < s.x.size(); ++i)
            line(px(s.x[i - 1]), py(s.y[i - 1]), px(s.x[i]), py(s.y[i]), s.colour);
    const std::string xl = number(xmin), xr = number(xmax), yt = number(ymax), yb = number(ymin);
    text(plotLeft, plotTop + plotH + 4, xl, frame);
    text(plotLeft + plotW - textWidth(xr), plotTop + plotH + 4, xr, frame);
    // The y labels mark the data ends, inside the padding, and are raised 3 rows to centre the
    // 7-row glyphs on them.
    text(plotLeft - 4 - textWidth(yt), static_cast<int>(py(ymax)) - 3, yt, frame);
    text(plotLeft - 4 - textWidth(yb), static_cast<int>(py(ymin)) - 3, yb, frame);
}

bool Canvas::writePng(const std::string& path) const
{
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<size_t>(h_) * (w_ * 3 + 1));
    for (int y = 0; y < h_; ++y)
    {
        // Every scanline must begin with its filter-type byte, so the raw stream is h_ × (3w_ + 1)
        // bytes.
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), rgb_.begin() + static_cast<long>(y) * w_ * 3,
                   rgb_.begin() + static_cast<long>(y + 1) * w_ * 3);
    }
    // compressBound gives the worst-case size; compress2 then sets packedSize to the actual
    // length, which the resize keeps.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    putU32(ihdr, static_cast<std::uint32_t>(w_));
    putU32(ihdr, static_cast<std::uint32_t>(h_));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit, RGB, deflate, no filter set, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The stream state reflects both opening and writing, so either failing returns false.
    return static_cast<bool>(f);
}

} // namespace amptables
