// The text audit: every text lettered on a picture is measured where it lands. Its cap height comes
// from the letter "H" drawn in its font at its size; its contrast (WCAG's ratio of relative
// luminances) from the picture drawn with and without its texts: of the pixels inside a text's area
// that the texts change, those it changes most are its strokes, the same pixels without the texts are
// what lies behind them. Three drawings of a picture serve all its texts, on every frame.

#include "Kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace gt::pictures::art
{
namespace
{
double linear(juce::uint8 v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(juce::Colour c)
{
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

// What shows through a picture's transparent parts in the window: the titles lie on the light panel
// plate, everything else on the dark bars, strips and cloth.
juce::Colour backdrop(std::string_view id)
{
    if (id.starts_with("title_"))
        return colours::panelGrey;
    return colours::plateDark;
}

float capHeight(const juce::Font& font)
{
    static std::map<std::pair<juce::String, float>, float> cache;
    const auto key = std::make_pair(font.getTypefaceName() + "/" + font.getTypefaceStyle(), font.getHeight());
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const int size = static_cast<int>(std::ceil(font.getHeight() * 2.0f)) + 8;
    juce::Image img(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(img);
        g.setFont(font);
        g.setColour(juce::Colours::white);
        g.drawText("H", juce::Rectangle<float>(4.0f, 4.0f, static_cast<float>(size - 8), font.getHeight()),
                   juce::Justification::centredLeft, false);
    }
    // Rows the bar of the letter's stems covers at least half.
    int rows = 0;
    for (int y = 0; y < size; ++y)
    {
        int best = 0;
        for (int x = 0; x < size; ++x)
            best = std::max(best, static_cast<int>(img.getPixelAt(x, y).getAlpha()));
        rows += best >= 128 ? 1 : 0;
    }
    return cache[key] = static_cast<float>(rows);
}

// The text's strokes as they were drawn, split into marks (8-connected groups of stroke pixels), in
// the picture's own pixels: what the window shows at its real size.
struct Mark
{
    juce::Rectangle<int> box;
};

std::vector<Mark> marksOf(const std::vector<juce::Point<int>>& strokes)
{
    std::vector<Mark> marks;
    if (strokes.empty())
        return marks;
    juce::Rectangle<int> all(strokes.front().x, strokes.front().y, 1, 1);
    for (const auto& p : strokes)
        all = all.getUnion({p.x, p.y, 1, 1});
    // 0: no stroke, 1: a stroke not yet in a mark, 2: taken.
    std::vector<juce::uint8> grid(static_cast<size_t>(all.getWidth() * all.getHeight()), 0);
    const auto at = [&](int x, int y) -> juce::uint8&
    { return grid[static_cast<size_t>((y - all.getY()) * all.getWidth() + (x - all.getX()))]; };
    for (const auto& p : strokes)
        at(p.x, p.y) = 1;
    for (const auto& start : strokes)
    {
        if (at(start.x, start.y) != 1)
            continue;
        at(start.x, start.y) = 2;
        std::vector<juce::Point<int>> todo{start};
        juce::Rectangle<int> box(start.x, start.y, 1, 1);
        while (!todo.empty())
        {
            const auto p = todo.back();
            todo.pop_back();
            box = box.getUnion({p.x, p.y, 1, 1});
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (all.contains(p.x + dx, p.y + dy) && at(p.x + dx, p.y + dy) == 1)
                    {
                        at(p.x + dx, p.y + dy) = 2;
                        todo.push_back({p.x + dx, p.y + dy});
                    }
        }
        marks.push_back({box});
    }
    std::sort(marks.begin(), marks.end(),
              [](const Mark& a, const Mark& b) { return a.box.getX() < b.box.getX(); });
    return marks;
}

// What the drawn strokes of a text show: letters and digits at least `minCap` rows high; and for a
// scale mark, every character a mark of its own (characters that run together read as one) and a
// leading sign that reads as one (a minus at least 3 px wide, a plus 3 px high and wide, not a dot).
std::vector<std::string> glyphProblems(const std::string& text, const std::vector<juce::Point<int>>& strokes,
                                       float minCap, bool scaleMark)
{
    std::vector<std::string> problems;
    const auto str = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    int characters = 0;
    bool letters = false;
    for (const auto c : str)
    {
        characters += juce::CharacterFunctions::isWhitespace(c) ? 0 : 1;
        letters = letters || juce::CharacterFunctions::isLetterOrDigit(c);
    }
    const auto marks = marksOf(strokes);
    int tallest = 0;
    for (const Mark& m : marks)
        tallest = std::max(tallest, m.box.getHeight());
    if (letters && static_cast<float>(tallest) + 0.01f < minCap)
        problems.push_back("is drawn " + std::to_string(tallest) + " px high, below " +
                           std::to_string(static_cast<int>(minCap)) + " px");
    if (!scaleMark)
        return problems;
    if (static_cast<int>(marks.size()) < characters)
        problems.push_back("shows " + std::to_string(marks.size()) + " separate marks for its " +
                           std::to_string(characters) + " characters: some run together");
    const juce::juce_wchar first = str.isEmpty() ? 0 : str[0];
    const bool minus = first == '-' || first == 0x2212, plus = first == '+';
    if ((minus || plus) && !marks.empty())
    {
        const auto sign = marks.front().box;
        if (sign.getWidth() < 3 || (plus && sign.getHeight() < 3) || (minus && sign.getHeight() > 2))
            problems.push_back("has a sign drawn " + std::to_string(sign.getWidth()) + " x " +
                               std::to_string(sign.getHeight()) + " px, which does not read as " +
                               (plus ? "a plus" : "a minus"));
    }
    return problems;
}
} // namespace

std::vector<std::string> auditTexts(const PictureSize& picture, const Fonts& fonts, const juce::Image& drawn,
                                    const std::vector<TextRecord>& texts)
{
    std::vector<std::string> problems;
    if (texts.empty())
        return problems;
    setTextPass(TextPass::leftOut);
    const juce::Image without = draw(picture, fonts);
    setTextPass(TextPass::areas);
    const juce::Image areas = draw(picture, fonts);
    setTextPass(TextPass::drawn);

    struct Pixel
    {
        int x, y;
        double text, back, change;
        double coverage; // the change in encoded grey levels: about how much of the pixel the text covers
    };
    std::vector<std::vector<Pixel>> changed(texts.size());
    const juce::Colour back = backdrop(picture.id);
    const juce::Image::BitmapData with(drawn, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData behind(without, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData owner(areas, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const juce::Colour a = with.getPixelColour(x, y), b = behind.getPixelColour(x, y);
            if (a == b)
                continue;
            // Which text's area the pixel lies in (the last drawn where areas overlap); a pixel of
            // none, or under a later drawing that covers the area, is left out.
            const juce::Colour o = owner.getPixelColour(x, y);
            const auto index = static_cast<size_t>(o.getRed() | ((o.getBlue() ^ 0xc3) << 8)) - 1;
            if (index >= texts.size() || o != textAreaColour(static_cast<int>(index)))
                continue;
            const double la = luminance(back.overlaidWith(a)), lb = luminance(back.overlaidWith(b));
            const auto ca = back.overlaidWith(a), cb = back.overlaidWith(b);
            const auto grey = [](juce::Colour c)
            { return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue(); };
            changed[index].push_back({x, y, la, lb, std::abs(la - lb), std::abs(grey(ca) - grey(cb))});
        }

    for (size_t i = 0; i < texts.size(); ++i)
    {
        const TextRecord& t = texts[i];
        const std::string name = std::string(picture.id) + ": \"" + t.text + "\"";
        const float cap = capHeight(t.font);
        if (cap + 0.01f < t.minCapPx)
            problems.push_back(name + " has caps " + std::to_string(static_cast<int>(cap)) +
                               " px high, below " + std::to_string(static_cast<int>(t.minCapPx)) + " px");
        if (changed[i].empty())
        {
            problems.push_back(name + " is not visible");
            continue;
        }
        // The strokes: the pixels the text changes at least 60 % as much as its most changed one.
        double most = 0.0;
        for (const Pixel& p : changed[i])
            most = std::max(most, p.change);
        std::vector<double> ratios;
        for (const Pixel& p : changed[i])
            if (p.change >= 0.6 * most)
                ratios.push_back((std::max(p.text, p.back) + 0.05) / (std::min(p.text, p.back) + 0.05));
        // The shapes the eye reads: the pixels the text covers at least 40 % as much as a stroke's
        // core (the grey-level change a tenth of its pixels reach; one bright pixel is no measure).
        std::vector<double> changes;
        for (const Pixel& p : changed[i])
            changes.push_back(p.coverage);
        const auto core = changes.begin() + static_cast<std::ptrdiff_t>(changes.size() * 9 / 10);
        std::nth_element(changes.begin(), core, changes.end());
        std::vector<juce::Point<int>> strokes;
        for (const Pixel& p : changed[i])
            if (p.coverage >= 0.4 * *core)
                strokes.push_back({p.x, p.y});
        for (const std::string& problem : glyphProblems(t.text, strokes, t.minCapPx, t.scaleMark))
            problems.push_back(name + " " + problem);
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                         ratios.end());
        const double contrast = ratios[ratios.size() / 2];
        if (std::getenv("GT_TEXT_AUDIT_VERBOSE") != nullptr)
            for (const Mark& m : marksOf(strokes))
                std::fprintf(stderr, "%s mark at %d,%d %dx%d\n", name.c_str(), m.box.getX(), m.box.getY(),
                             m.box.getWidth(), m.box.getHeight());
        if (std::getenv("GT_TEXT_AUDIT_VERBOSE") != nullptr)
            std::fprintf(stderr, "%s caps %.0f px (at least %.0f), contrast %.2f:1\n", name.c_str(), cap,
                         t.minCapPx, contrast);
        if (contrast < kMinContrast)
        {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.2f", contrast);
            problems.push_back(name + " has a contrast of " + figure + ":1 against what lies behind it");
        }
    }
    return problems;
}
} // namespace gt::pictures::art
