/*
 * Draws one PNG per cabinet voicing showing the smoothed magnitude of every block in the bank.
 * writePlots lays out a 2 x 4 grid: one panel per microphone voice, with the cell numbered numMics
 * holding the legend. For each panel it loads that microphone's 12 blocks into Smoother one after
 * another, samples 1/12-octave dB levels along a log frequency axis and draws them with
 * Image::line in colours from blockColour. Image keeps an RGB byte buffer, draws only by alpha
 * blending, renders text from a built-in 5 x 7 font and writes itself as a PNG through zlib.
 */
#include "Plot.h"

#include "CabinetModel.h"
#include "Fft.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace cabbank
{
namespace
{
struct Rgb
{
    std::uint8_t r, g, b;
};

// Canvas of w x h pixels stored row-major, three bytes per pixel. Every drawing call ends in
// blend, so clipping is handled in one place.
class Image
{
  public:
    // Filling every byte with 255 makes the background white.
    Image(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w * h * 3), 255) {}

    // Pixels outside the canvas and zero alpha are ignored, so callers may draw partly off-canvas.
    // Example: alpha 0.5 over a white byte towards 0 gives lround(127.5) = 128.
    void blend(int x, int y, Rgb c, double alpha)
    {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || alpha <= 0.0)
            return;
        alpha = std::min(alpha, 1.0);
        std::uint8_t* p = &px_[static_cast<size_t>((y * w_ + x) * 3)];
        const std::uint8_t src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1.0 - alpha) + src[i] * alpha));
    }
    // Half-open rectangle [x0, x1) x [y0, y1), drawn opaque.
    void fill(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                blend(x, y, c, 1.0);
    }
    // Anti-aliased line (Xiaolin Wu), about one and a half pixels wide.
    void line(double x0, double y0, double x1, double y1, Rgb c, double alpha = 1.0)
    {
        // Swapping axes makes the loop step along the longer axis, so a steep line gets one pixel
        // column per row with no gaps.
        const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep)
        {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        if (x0 > x1)
        {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double dx = x1 - x0;
        // Because of the swap, |dy| <= |dx|, so dx is zero only for a single point. The 1.0 only
        // avoids a division by zero.
        const double grad = dx == 0.0 ? 1.0 : (y1 - y0) / dx;
        for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::ceil(x1)); ++x)
        {
            const double y = y0 + grad * (x - x0);
            const int yi = static_cast<int>(std::floor(y));
            const double f = y - yi;
            for (int k = -1; k <= 1; ++k)
            {
                // Three pixels per column. With f = 0.25 the weights are 0.375, 1 and 0.625 (times
                // alpha), so the side nearer the true y gets more ink.
                const double a = alpha * (k == -1 ? 0.5 * (1.0 - f) : k == 0 ? 1.0 : 0.5 + 0.5 * f);
                const int py = yi + k;
                // For steep lines the coordinates were swapped at the start, so they are swapped
                // back when plotting.
                if (steep)
                    blend(py, x, c, a);
                else
                    blend(x, py, c, a);
            }
        }
    }
    void text(int x, int y, const std::string& s, Rgb c, int scale = 2);

    void writePng(const std::string& path) const;

  private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

// 5 x 7 glyphs, rows top to bottom, bit 4 the leftmost pixel.
const std::array<std::uint8_t, 7>* glyph(char ch)
{
    static const std::array<std::uint8_t, 7> digits[10] = {
        {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},  {14, 17, 1, 2, 4, 8, 31},
        {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2}, {31, 16, 30, 1, 1, 17, 14},
        {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},   {14, 17, 17, 14, 17, 17, 14},
        {14, 17, 17, 15, 1, 2, 12}};
    static const std::array<std::uint8_t, 7> letters[26] = {
        {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
        {28, 18, 17, 17, 17, 18, 28}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
        {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
        {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
        {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
        {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
        {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
        {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
        {17, 17, 17, 10, 4, 4, 4},    {31, 1, 2, 4, 8, 16, 31}};
    static const std::array<std::uint8_t, 7> space{0, 0, 0, 0, 0, 0, 0}, open{2, 4, 8, 8, 8, 4, 2},
        close{8, 4, 2, 2, 2, 4, 8}, dot{0, 0, 0, 0, 0, 12, 12}, minus{0, 0, 0, 31, 0, 0, 0},
        comma{0, 0, 0, 0, 12, 4, 8}, slash{0, 1, 2, 4, 8, 16, 0}, colon{0, 12, 12, 0, 12, 12, 0},
        plus{0, 4, 4, 31, 4, 4, 0}, equals{0, 0, 31, 0, 31, 0, 0};
    if (ch >= '0' && ch <= '9')
        return &digits[ch - '0'];
    if (ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    if (ch >= 'A' && ch <= 'Z')
        return &letters[ch - 'A'];
    switch (ch)
    {
    case '(':
        return &open;
    case ')':
        return &close;
    case '.':
        return &dot;
    case '-':
        return &minus;
    case ',':
        return &comma;
    case '/':
        return &slash;
    case ':':
        return &colon;
    case '+':
        return &plus;
    case '=':
        return &equals;
    default:
        return &space;
    }
}

// Each set font bit becomes a scale x scale square. The advance of 6 * scale leaves one blank
// column between characters, so at scale 2 each character takes 12 pixels. Nothing wraps; blend
// clips text at the canvas edge.
void Image::text(int x, int y, const std::string& s, Rgb c, int scale)
{
    for (char ch : s)
    {
        const auto& g = *glyph(ch);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[static_cast<size_t>(row)] & (16 >> col))
                    fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
        x += 6 * scale;
    }
}

// PNG chunk: big-endian length, four-byte type, data, then a CRC-32 over type and data only, not
// the length.
void putChunk(std::ofstream& f, const char* type, const std::vector<std::uint8_t>& data)
{
    const auto be32 = [&](std::uint32_t v)
    {
        const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
        f.write(b, 4);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    f.write(type, 4);
    if (!data.empty())
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A zero seed is zlib's starting value for a new CRC.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty())
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    be32(static_cast<std::uint32_t>(crc));
}

void Image::writePng(const std::string& path) const
{
    // Scanlines with filter type 0, deflated by zlib.
    std::vector<std::uint8_t> raw;
    // Each row is prefixed with filter byte 0 (none), giving w * 3 + 1 bytes per row.
    raw.reserve(static_cast<size_t>((w_ * 3 + 1) * h_));
    for (int y = 0; y < h_; ++y)
    {
        raw.push_back(0);
        raw.insert(raw.end(), px_.begin() + y * w_ * 3, px_.begin() + (y + 1) * w_ * 3);
    }
    // compressBound gives the worst-case output size; compress2 then updates size to the real
    // length, and packed is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed for " + path);
    packed.resize(size);

    std::vector<std::uint8_t> ihdr;
    // IHDR begins with width and height as big-endian 32-bit values.
    for (int v : {w_, h_})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter set, no interlace

    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    f.write(reinterpret_cast<const char*>(sig), 8);
    putChunk(f, "IHDR", ihdr);
    putChunk(f, "IDAT", packed);
    putChunk(f, "IEND", {});
    // Checked once after all writes, because a failure at any step leaves the stream in a failed
    // state.
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// Power spectrum of a block, then 1/12-octave averages (power) at the plot's frequencies, in dB.
class Smoother
{
  public:
    // The 16384-point FFT is twice kBlockLength, so each block is zero-padded. At 96 kHz the bins
    // are about 5.86 Hz apart.
    Smoother() : fft_(16384), time_(16384, 0.0), spectrum_(static_cast<size_t>(fft_.bins())) {}
    // Must be called before db. The prefix sums of |X|^2 let db average any band of bins with two
    // lookups.
    void load(const float* h)
    {
        std::fill(time_.begin(), time_.end(), 0.0);
        std::copy(h, h + kBlockLength, time_.begin());
        fft_.forward(time_.data(), spectrum_.data());
        prefix_.assign(spectrum_.size() + 1, 0.0);
        for (size_t i = 0; i < spectrum_.size(); ++i)
            prefix_[i + 1] = prefix_[i] + std::norm(spectrum_[i]);
    }
    // The band edges lie 1/24 octave either side of hz. Example: at 1000 Hz, lo = 165.8 and hi =
    // 175.7 bins, giving a = 165 and b = 176, the mean of 11 bins. At 20 Hz the band shrinks to
    // the single bin 3.
    double db(double hz) const
    {
        const double binHz = kRate / 16384.0;
        const double lo = hz * std::pow(2.0, -1.0 / 24.0) / binHz,
                     hi = hz * std::pow(2.0, 1.0 / 24.0) / binHz;
        const size_t a =
            static_cast<size_t>(std::clamp(std::floor(lo), 0.0, static_cast<double>(spectrum_.size() - 1)));
        // b is kept at least a + 1 and at most the bin count, so the average always covers at
        // least one bin.
        const size_t b = static_cast<size_t>(
            std::clamp(std::ceil(hi), static_cast<double>(a + 1), static_cast<double>(spectrum_.size())));
        const double p = (prefix_[b] - prefix_[a]) / static_cast<double>(b - a);
        // The 1e-30 floor turns silence into -300 dB instead of taking the log of zero.
        return 10.0 * std::log10(std::max(p, 1e-30));
    }

  private:
    RealFft fft_;
    std::vector<double> time_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> prefix_;
};

// Colour of block k: hue by straight/angled and near/far, lighter towards the cone edge.
Rgb blockColour(int k)
{
    static const Rgb base[4] = {{200, 30, 30}, {30, 70, 200}, {230, 130, 0}, {20, 150, 60}};
    const Position p = positionOf(k);
    const Rgb c = base[(p.angled ? 2 : 0) + (p.far ? 1 : 0)];
    const double t = 0.55 * p.axis;
    auto mix = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v + (255 - v) * t)); };
    return {mix(c.r), mix(c.g), mix(c.b)};
}
} // namespace

// All panels share one Smoother. Each panel is 600 x 237 pixels, with a 520 x 181 plot area, and
// the y axis runs from +30 dB at the top to -30 dB at the bottom.
void writePlots(const std::vector<float>& bank, const std::string& folder)
{
    const auto& cabs = cabinetVoices();
    const auto& mics = micVoices();
    const int numMics = static_cast<int>(mics.size());
    constexpr int width = 1200, height = 1000, cols = 2, rows = 4;
    constexpr int top = 50, panelW = width / cols, panelH = (height - top) / rows;
    constexpr double fLo = 20.0, fHi = 20000.0, dbTop = 30.0, dbRange = 60.0;
    const Rgb black{0, 0, 0}, grid{215, 215, 215}, label{70, 70, 70};
    Smoother sm;

    for (size_t c = 0; c < cabs.size(); ++c)
    {
        Image img(width, height);
        img.text(20, 14, cabs[c].name, black, 3);
        img.text(560, 18, "MAGNITUDE OF THE 84 RESPONSES, 1/12-OCTAVE SMOOTHED", label);
        for (int cell = 0; cell < cols * rows; ++cell)
        {
            // Cells fill row by row. Example: cell 3 is column 1, row 1, so x0 = 660 and y0 = 50 +
            // 237 + 26 = 313.
            const int x0 = (cell % cols) * panelW + 60, y0 = top + (cell / cols) * panelH + 26;
            const int pw = panelW - 80, ph = panelH - 56;
            if (cell == numMics)
            {
                // Legend.
                const char* names[4] = {"STRAIGHT NEAR", "STRAIGHT FAR", "ANGLED NEAR", "ANGLED FAR"};
                for (int g = 0; g < 4; ++g)
                {
                    img.text(x0, y0 + g * 38, names[g], black);
                    for (int a = 0; a < 3; ++a)
                    {
                        const int lx = x0 + 190 + a * 140, ly = y0 + g * 38 + 7;
                        // The two lines one pixel apart give the legend samples a heavier stroke
                        // than the curves.
                        img.line(lx, ly, lx + 40, ly, blockColour(g * 3 + a));
                        img.line(lx, ly + 1, lx + 40, ly + 1, blockColour(g * 3 + a));
                        img.text(lx + 46, y0 + g * 38, a == 0 ? "AXIS 0" : a == 1 ? "0.5" : "1", label);
                    }
                }
                img.text(x0, y0 + 160, "LEVEL: DB, BLOCKS AT EQUAL LOUDNESS", label);
                continue;
            }
            // Logarithmic frequency axis: 20 Hz maps to x0, 20 kHz to x0 + pw, and about 632 Hz
            // (the geometric mean) to the middle.
            const auto xOf = [&](double hz) { return x0 + pw * std::log(hz / fLo) / std::log(fHi / fLo); };
            // +30 dB is at y0, and each 10 dB step is ph / 6, about 30 pixels.
            const auto yOf = [&](double db) { return y0 + ph * (dbTop - db) / dbRange; };
            for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
            {
                img.line(xOf(hz), y0, xOf(hz), y0 + ph, grid);
                const std::string t = hz >= 1000.0 ? std::to_string(static_cast<int>(hz / 1000.0)) + "K"
                                                   : std::to_string(static_cast<int>(hz));
                // Shifting left by 6 pixels per character centres the label under its grid line,
                // since each character advances 12 pixels at scale 2.
                img.text(static_cast<int>(xOf(hz)) - 6 * static_cast<int>(t.size()), y0 + ph + 6, t, label);
            }
            for (double db = dbTop; db >= dbTop - dbRange; db -= 10.0)
            {
                img.line(x0, yOf(db), x0 + pw, yOf(db), grid);
                img.text(x0 - 50, static_cast<int>(yOf(db)) - 7, std::to_string(static_cast<int>(db)), label);
            }
            img.text(x0, y0 - 22, mics[static_cast<size_t>(cell)].name, black);
            for (int k = 0; k < 12; ++k)
            {
                // Blocks are cabinet-major, then microphone, then the 12 blocks of that
                // microphone. Example: with seven microphones, c = 1, cell = 2 and k = 5 start at
                // block 84 + 29 = 113.
                sm.load(bank.data() +
                        (c * static_cast<size_t>(numMics * 12) + static_cast<size_t>(cell * 12 + k)) *
                            kBlockLength);
                double px = 0.0, py = 0.0;
                // One sample every second pixel. Levels outside the 60 dB window are clamped to
                // the frame, so they run along its edge instead of leaving the panel.
                for (int x = 0; x <= pw; x += 2)
                {
                    const double hz = fLo * std::pow(fHi / fLo, static_cast<double>(x) / pw);
                    const double y =
                        std::clamp(yOf(sm.db(hz)), static_cast<double>(y0), static_cast<double>(y0 + ph));
                    // The first sample only sets the starting point of the curve.
                    if (x > 0)
                        img.line(px, py, x0 + x, y, blockColour(k), 0.85);
                    px = x0 + x;
                    py = y;
                }
            }
            // The frame is drawn after the curves so it lies on top of any trace clamped to the
            // edge.
            img.line(x0, y0, x0 + pw, y0, black);
            img.line(x0, y0 + ph, x0 + pw, y0 + ph, black);
            img.line(x0, y0, x0, y0 + ph, black);
            img.line(x0 + pw, y0, x0 + pw, y0 + ph, black);
        }
        // The file name comes from the voicing's stem; writePng throws if the file cannot be
        // written.
        img.writePng(folder + "/" + cabs[c].stem + ".png");
    }
}
} // namespace cabbank
