// The user manual stays true to the editor: every caption lettered on the editor's pictures (from the
// layout data the picture generator reads), every option-menu item (from the editor's command texts),
// every combo-box choice and every factory preset appears in it, in the Markdown and in the built PDF
// as a reader sees it (pdftotext); the PDF has its fonts embedded and its first page renders to a
// page of text (pdftoppm).
#include "editor/EditorCommands.h"
#include "editor/layout/ControlLayout.h"
#include "processor/ParameterTable.h"

#include "ProductVersion.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

#ifndef GT_USER_MANUAL_PDF
#define GT_USER_MANUAL_PDF GT_BINARY_DIR "/docs/GlimmerhausenTessaryn Manual.pdf"
#endif
#ifndef GT_FACTORY_PRESETS_DIR
#define GT_FACTORY_PRESETS_DIR GT_BINARY_DIR "/factory_presets"
#endif

namespace
{
juce::String toJuce(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// Runs a tool, returns its standard output; fails the test when it cannot run or exits non-zero.
juce::String run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << command[0];
        return {};
    }
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    EXPECT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ");
    return out;
}

// Runs of white space, line ends included, become one space, so wrapped lines and the pictures'
// letter spacing ("MIX  A / B") compare as written.
juce::String collapse(const juce::String& s)
{
    juce::String out;
    bool space = false;
    for (auto c : s)
    {
        if (juce::CharacterFunctions::isWhitespace(c))
        {
            space = true;
            continue;
        }
        if (space && out.isNotEmpty())
            out << ' ';
        space = false;
        out << juce::String::charToString(c);
    }
    return out;
}

// Whether `word` occurs in `text` not glued to a letter or digit on either side ("II" is not found
// in "III", "LP" not in "HELP").
bool containsWord(const juce::String& text, const juce::String& word)
{
    for (int at = text.indexOf(word); at >= 0; at = text.indexOf(at + 1, word))
    {
        const bool before = at > 0 && juce::CharacterFunctions::isLetterOrDigit(text[at - 1]);
        const int end = at + word.length();
        const bool after = end < text.length() && juce::CharacterFunctions::isLetterOrDigit(text[end]);
        if (!before && !after)
            return true;
    }
    return false;
}

struct Manual
{
    juce::String markdown; // collapsed
    juce::String pdfText;  // collapsed
};

const Manual& manual()
{
    static const Manual m = []
    {
        Manual result;
        const juce::File source(GT_SOURCE_DIR "/docs/user-manual.md");
        result.markdown = collapse(source.loadFileAsString());
        result.pdfText = collapse(run({"pdftotext", "-enc", "UTF-8", GT_USER_MANUAL_PDF, "-"}));
        return result;
    }();
    return m;
}

// A text the editor shows as a control's name must be named in the manual in bold (where the
// manual introduces the control) and be readable in the PDF.
void expectNamed(const juce::String& rawText, const char* what)
{
    const auto text = collapse(rawText);
    if (text.isEmpty())
        return;
    EXPECT_TRUE(manual().markdown.contains("**" + text + "**"))
        << what << " \"" << text << "\" is not named in bold in docs/user-manual.md";
    EXPECT_TRUE(containsWord(manual().pdfText, text))
        << what << " \"" << text << "\" is not in the PDF's text";
}

TEST(UserManual, ThePdfExistsAndHasTheManualsText)
{
    const juce::File pdf(GT_USER_MANUAL_PDF);
    ASSERT_TRUE(pdf.existsAsFile()) << pdf.getFullPathName();
    EXPECT_TRUE(manual().pdfText.startsWith("Glimmerhausen Tessaryn User Manual"))
        << manual().pdfText.substring(0, 80);
    // Every section made it through lowdown and groff, the last one included.
    for (const char* heading :
         {"Installing", "The signal chain", "Input bar", "Amplifier", "Cabinet panel and microphone pads",
          "Output bar", "Channels A and B", "Programs", "Presets", "Impulse responses", "Oversampling",
          "The standalone program", "What it does not do"})
        EXPECT_TRUE(manual().pdfText.contains(heading)) << heading;
    EXPECT_TRUE(manual().pdfText.contains("It cannot play your guitar for you."));
    EXPECT_TRUE(manual().pdfText.contains(juce::String("Version ") + gt::kProductVersion))
        << "the title page does not name the project version";
    EXPECT_GT(manual().pdfText.length(), manual().markdown.length() / 2)
        << "most of the text is missing from the PDF";
}

TEST(UserManual, NamesEveryCaptionLetteredOnTheEditorsPictures)
{
    ASSERT_FALSE(gt::layout::captions().empty());
    for (const auto& caption : gt::layout::captions())
        expectNamed(toJuce(caption.text), "caption");
    for (const auto& lever : gt::layout::leverLabels())
        for (int i = 0; i < lever.count; ++i)
            expectNamed(toJuce(lever.texts[static_cast<size_t>(i)]), "lever position");
}

TEST(UserManual, NamesEveryOptionMenuItem)
{
    for (const auto& item : gt::commands::kOptionMenuTexts)
        expectNamed(toJuce(item), "option-menu item");
}

TEST(UserManual, ListsEveryChoiceOfTheEditorsMenus)
{
    // The input channel, oversampling, cabinet and microphone menus show the parameters' choice texts;
    // the manual quotes each one exactly.
    for (const char* name : {"inputChannel", "oversampling", "cabTypeA", "micTypeA"})
    {
        const gt::ParameterRow* row = nullptr;
        for (const auto& r : gt::parameterTable())
            if (juce::String(r.name) == name)
                row = &r;
        ASSERT_NE(row, nullptr) << name;
        for (int k = 0; k < row->numChoices; ++k)
        {
            const auto quoted = "\"" + juce::String(row->choices[k]) + "\"";
            EXPECT_TRUE(manual().markdown.contains(quoted)) << name << ": " << quoted;
            EXPECT_TRUE(manual().pdfText.contains(quoted)) << name << ": " << quoted << " in the PDF";
        }
    }
}

TEST(UserManual, ListsEveryFactoryPresetTheBuildMakes)
{
    const juce::File folder(GT_FACTORY_PRESETS_DIR);
    const auto presets = folder.findChildFiles(juce::File::findFiles, true, "*.vtsp");
    ASSERT_GE(presets.size(), 25) << folder.getFullPathName();
    for (const auto& preset : presets)
    {
        const auto quoted = "\"" + preset.getFileNameWithoutExtension() + "\"";
        EXPECT_TRUE(manual().markdown.contains(quoted)) << quoted;
        EXPECT_TRUE(manual().pdfText.contains(quoted)) << quoted << " in the PDF";
    }
}

TEST(UserManual, ThePdfEmbedsItsFontsAndItsFirstPageRendersAsText)
{
    // pdffonts: one line per font after the header; the fifth field from the end is "emb".
    const auto fonts = juce::StringArray::fromLines(run({"pdffonts", GT_USER_MANUAL_PDF}));
    int listed = 0;
    for (int i = 2; i < fonts.size(); ++i)
    {
        auto fields = juce::StringArray::fromTokens(fonts[i], true);
        fields.removeEmptyStrings();
        if (fields.size() < 6)
            continue;
        ++listed;
        EXPECT_EQ(fields[fields.size() - 5], "yes") << "not embedded: " << fonts[i];
    }
    EXPECT_GE(listed, 2) << fonts.joinIntoString("\n");

    const auto png = juce::File::createTempFile("").getSiblingFile(
        "gt_manual_page_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    run({"pdftoppm", "-r", "40", "-f", "1", "-l", "1", "-singlefile", "-png", GT_USER_MANUAL_PDF,
         png.getFullPathName()});
    const auto file = png.withFileExtension("png");
    const auto image = juce::ImageFileFormat::loadFrom(file);
    file.deleteFile();
    ASSERT_TRUE(image.isValid());
    // A4 at 40 dpi, portrait.
    EXPECT_NEAR(image.getWidth(), 331, 2);
    EXPECT_NEAR(image.getHeight(), 468, 2);
    int dark = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            dark += image.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    const double share = static_cast<double>(dark) / (image.getWidth() * image.getHeight());
    EXPECT_GT(share, 0.01) << "the first page is (nearly) blank";
    EXPECT_LT(share, 0.30) << "the first page is not black text on white";
}
// The controls chapter opens with the window's picture: the PDF holds one picture, on the page where
// "The window" begins, and it is the README's screenshot of the built program (docs/editor.png) with
// the chapter's areas marked around it and named in a margin.
TEST(UserManual, TheControlsChapterOpensWithThePictureOfTheWindowItsAreasMarked)
{
    // pdfimages -list: page, num, type, width, height, ...; two header lines.
    const auto list = juce::StringArray::fromLines(run({"pdfimages", "-list", GT_USER_MANUAL_PDF}));
    std::vector<juce::StringArray> images;
    for (int i = 2; i < list.size(); ++i)
    {
        auto fields = juce::StringArray::fromTokens(list[i], true);
        fields.removeEmptyStrings();
        if (fields.size() >= 5)
            images.push_back(fields);
    }
    ASSERT_EQ(images.size(), 1u) << list.joinIntoString("\n");
    const juce::String page = images[0][0];
    EXPECT_EQ(images[0][3], "840");
    EXPECT_EQ(images[0][4], "650");
    const auto pageText =
        collapse(run({"pdftotext", "-enc", "UTF-8", "-f", page, "-l", page, GT_USER_MANUAL_PDF, "-"}));
    EXPECT_TRUE(pageText.contains("The window is 650 by 650 pixels")) << pageText;
    EXPECT_TRUE(pageText.contains("areas this chapter describes marked")) << pageText;

    const auto prefix = juce::File::createTempFile("").getSiblingFile(
        "gt_manual_picture_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    run({"pdfimages", "-png", "-f", page, "-l", page, GT_USER_MANUAL_PDF, prefix.getFullPathName()});
    const auto file = prefix.getSiblingFile(prefix.getFileName() + "-000.png");
    const auto picture = juce::ImageFileFormat::loadFrom(file);
    file.deleteFile();
    ASSERT_TRUE(picture.isValid());
    const auto window = juce::ImageFileFormat::loadFrom(juce::File(GT_SOURCE_DIR "/docs/editor.png"));
    ASSERT_TRUE(window.isValid());
    // The window's pixels are the screenshot's wherever no mark lies over them (most of them), and
    // the marks are there: a share of the window's pixels differs.
    int same = 0;
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 650; ++x)
            same += picture.getPixelAt(x, y).getARGB() == window.getPixelAt(x, y).withAlpha(1.0f).getARGB()
                        ? 1
                        : 0;
    const double share = same / (650.0 * 650.0);
    EXPECT_GT(share, 0.85);
    EXPECT_LT(share, 0.995);
    // The margin beside the window names the areas: dark letters on white.
    int dark = 0;
    for (int y = 0; y < 650; ++y)
        for (int x = 650; x < 840; ++x)
            dark += picture.getPixelAt(x, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT(dark, 500);
}
} // namespace
