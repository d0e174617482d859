#pragma once
// A minimal RGB canvas with line plots, written as PNG through zlib. Enough for the docs page's
// curve plots: framed panels, zero lines, several coloured series and numeric tick labels.
#include <cstdint>
#include <string>
#include <vector>

namespace amptables
{

struct Rgb
{
    std::uint8_t r, g, b;
};

struct Series
{
    std::vector<double> x, y;
    Rgb colour;
};

class Canvas
{
  public:
    Canvas(int width, int height);

    // One panel at (left, top) of the given size: frame, zero axes, series, and tick labels for the
    // x range ends and the y range ends. The y range is taken from the data.
    void panel(int left, int top, int width, int height, const std::vector<Series>& series);

    // Writes the canvas as an 8-bit RGB PNG; false on failure.
    bool writePng(const std::string& path) const;

  private:
    void pixel(int x, int y, Rgb c);
    void line(double x0, double y0, double x1, double y1, Rgb c);
    void text(int x, int y, const std::string& s, Rgb c); // digits, '-', '.', 'e', '+'
    int textWidth(const std::string& s) const;

    int w_, h_;
    std::vector<std::uint8_t> rgb_;
};

} // namespace amptables
