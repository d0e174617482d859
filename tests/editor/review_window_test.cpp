// A review window: the editor's layout built from the layout table with the real controls and their
// real pictures over the background, rendered to <build>/review/editor_kit.png (and the same with
// every control at its last frame, editor_kit_full.png) for a look. The test also checks that every
// control with a picture draws it where the table puts it.

#include "editor/controls/ImageControls.h"
#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/pictures/Pictures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace L = gt::layout;
namespace P = gt::pictures;

// Builds one component per table row whose class it knows and hangs it under the row's parent
// member. A parent must come earlier in the table than its children. owned_ keeps the components
// alive and byMember_ finds them by member name.
class ReviewWindow : public juce::Component
{
  public:
    // position, from 0 to 1, sets every control's state at once: knob value, proportion, toggle,
    // selected item, switch frame and pad thumb.
    explicit ReviewWindow(float position)
    {
        // Set before any child is added, so every child inherits it through this component.
        setLookAndFeel(&lookAndFeel_);
        background_ = P::get("background");
        // The window takes the background picture's size; the test expects 650 by 650.
        setSize(background_.getWidth(), background_.getHeight());
        for (const L::ControlRow& r : L::controlTable())
        {
            // The panels have their own review; the two menus are other classes' work.
            if (r.number >= 78 || r.className == "VelmorPresetMenu" || r.className == "VelmorIrMenu")
                continue;
            // make returns nullptr for classes it does not build, and those rows get no component.
            std::unique_ptr<juce::Component> c = make(r, position);
            if (c == nullptr)
                continue;
            juce::Component* parent = this;
            // at throws std::out_of_range when the parent row was skipped or comes later in the
            // table.
            if (r.parent != L::kEditor)
                parent = byMember_.at(std::string(r.parent));
            parent->addChildComponent(*c);
            // Rows without fixed bounds keep what make gave them; the mic pads set theirs from the
            // pad geometry.
            if (r.fixedBounds)
                c->setBounds(r.bounds.x, r.bounds.y, r.bounds.w, r.bounds.h);
            // Visibility is set only after parenting and bounds, since addChildComponent leaves
            // the child hidden.
            c->setVisible(!r.addedHidden);
            byMember_[std::string(r.member)] = c.get();
            owned_.push_back(std::move(c));
        }
        // The bottom bar lies above the pads.
        byMember_.at("outputContainer_")->toFront(false);
    }

    // Reverse order destroys later rows, which may be children of earlier ones, before their
    // parents.
    ~ReviewWindow() override
    {
        // Children first (they use the look-and-feel), then the look-and-feel.
        for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
            it->reset();
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override
    {
        // Black first, so transparent parts of the background show black in the snapshots.
        g.fillAll(juce::Colours::black);
        g.drawImageAt(background_, 0, 0);
    }

    // Only direct children are hidden; nested controls disappear with their parents.
    void setChildrenVisible(bool visible)
    {
        for (auto& c : owned_)
            if (c->getParentComponent() == this)
                c->setVisible(visible);
    }

  private:
    static std::unique_ptr<juce::Component> make(const L::ControlRow& r, float position)
    {
        const juce::String name(r.name.data(), r.name.size());
        const juce::Image img = P::get(r.picture);
        const std::string_view cls = r.className;
        const double value = position;
        if (cls == "ImageComponent")
        {
            auto c = std::make_unique<juce::ImageComponent>(name);
            c->setImage(img);
            return c;
        }
        if (cls == "VelmorComboBox")
        {
            auto c = std::make_unique<gt::VelmorComboBox>(name);
            // Sample items like the parameters' choices.
            const std::string_view m = r.member;
            // Default items, kept for any other combo box such as the cabinet menus.
            juce::StringArray items{"Custom V30 (4 x 12)", "Lead British (4 x 12)"};
            if (m == "inputChannelMenu_")
                items = {"Input L", "Stereo"};
            else if (m == "oversamplingMenu_")
                items = {"1 x", "4 x"};
            else if (m.starts_with("micType"))
                items = {"Dynamic 57", "Condenser 414"};
            c->addItemList(items, 1);
            // With two items, a position below 0.5 selects the first: 0.62 and 1.0 both select the
            // second.
            c->setSelectedItemIndex(position < 0.5f ? 0 : 1, juce::dontSendNotification);
            c->setJustificationType(juce::Justification::centred);
            return c;
        }
        if (cls == "Velmor2StateButton")
        {
            auto c = std::make_unique<gt::Velmor2StateButton>(name);
            c->setImage(img);
            c->setToggleState(position >= 0.5f, juce::dontSendNotification);
            return c;
        }
        if (cls == "Velmor2StateKickButton")
        {
            auto c = std::make_unique<gt::Velmor2StateKickButton>(name);
            c->setImage(img);
            return c;
        }
        // Every knob kind shares the gt::VelmorKnob base, so one setImage and setValue path serves
        // all of them.
        if (cls.starts_with("VelmorKnob") || cls.starts_with("VelmorOutputFilter"))
        {
            std::unique_ptr<gt::VelmorKnob> c;
            if (cls == "VelmorKnob10")
                c = std::make_unique<gt::VelmorKnob10>(name);
            else if (cls == "VelmorKnobPlusMin10")
                c = std::make_unique<gt::VelmorKnobPlusMin10>(name);
            else if (cls == "VelmorOutputFilterHpKnob")
                c = std::make_unique<gt::VelmorOutputFilterHpKnob>(name);
            else if (cls == "VelmorOutputFilterLpKnob")
                c = std::make_unique<gt::VelmorOutputFilterLpKnob>(name);
            else
                c = std::make_unique<gt::VelmorKnob>(name);
            c->setImage(img, r.frames);
            c->setValue(value, juce::dontSendNotification);
            return c;
        }
        if (cls == "VelmorImage")
        {
            auto c = std::make_unique<gt::VelmorImage>(name);
            c->setImage(img, r.frames);
            c->setProportion(position);
            return c;
        }
        if (cls == "VelmorVerticalSwitchJ5")
        {
            auto c = std::make_unique<gt::VelmorVerticalSwitchJ5>(name);
            c->setImage(img, r.frames);
            // Dragging over the row's height moves through the whole range.
            c->setDragDivisor(r.bounds.h);
            // Frame index from position: with 3 frames, 0.62 gives round(1.24) = 1, and 1.0 gives
            // 2, the last frame.
            c->setPosition(juce::roundToInt(position * static_cast<float>(r.frames - 1)),
                           juce::dontSendNotification);
            return c;
        }
        if (cls == "VelmorHorizontalSlider")
        {
            auto c = std::make_unique<gt::VelmorHorizontalSlider>(name);
            c->setImage(img);
            c->setValue(value, juce::dontSendNotification);
            return c;
        }
        if (cls == "VelmorMicSliderJ5")
        {
            // Pad A: Dynamic 57 angled; pad B: Dynamic 441 straight (the programs' defaults).
            const bool sideA = r.member == "micAxisDistancePadA_";
            // Mic 1 for pad A and mic 3 for pad B; only pad A is angled.
            const int mic = sideA ? 1 : 3;
            const bool angled = sideA;
            const L::PadGeometry* geo = L::padGeometry(mic, angled, sideA);
            auto c = std::make_unique<VelmorMicSliderJ5>();
            c->setName(name);
            c->invertX_ = !sideA;
            c->invertY_ = true;
            // The pad's bounds come from its geometry, not from the table row.
            c->setBounds(geo->bounds.x, geo->bounds.y, geo->bounds.w, geo->bounds.h);
            c->setImage(P::get(P::padId(mic, angled, sideA)), L::kPadFrames);
            c->setThumbSize(geo->thumbW, geo->thumbH);
            c->setMovementArea(geo->travel.x, geo->travel.y, geo->travel.w, geo->travel.h);
            // X stays within 0.3 to 0.7: position 0.62 gives 0.548, and 1.0 gives 0.7.
            c->setX(0.3f + 0.4f * position, juce::dontSendNotification);
            c->setY(position, juce::dontSendNotification);
            return c;
        }
        // Unhandled classes make no component, and the constructor skips them.
        return nullptr;
    }

    gt::LookAndFeel_VelmorJ5 lookAndFeel_;
    juce::Image background_;
    std::vector<std::unique_ptr<juce::Component>> owned_;
    std::map<std::string, juce::Component*> byMember_;
};

// The ASSERTs return from this void function on failure, so a failed open writes nothing.
void writePng(const juce::Image& img, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // Deleting first keeps an older picture's bytes from surviving, because the output stream
    // appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(img, out));
    std::cout << "review picture: " << file.getFullPathName() << std::endl;
}

TEST(ReviewWindow, EveryControlDrawsItsPictureWhereTheTablePutsIt)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File dir = juce::File(GT_BINARY_DIR).getChildFile("review");
    // One pass at a middle position and one with every control at its last frame, each written to
    // its own picture.
    for (const auto& [position, file] :
         {std::pair{0.62f, "editor_kit.png"}, std::pair{1.0f, "editor_kit_full.png"}})
    {
        ReviewWindow window(position);
        ASSERT_EQ(window.getWidth(), 650);
        ASSERT_EQ(window.getHeight(), 650);
        // Snapshot with all controls drawn over the background.
        const juce::Image shot = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
        writePng(shot, dir.getChildFile(file));
        window.setChildrenVisible(false);
        // Same window with its top-level children hidden, so only the black fill and background
        // remain.
        const juce::Image bare = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);

        for (const L::ControlRow& r : L::controlTable())
        {
            // Same panel cut as the constructor; rows without a picture draw nothing to compare.
            if (r.picture.empty() || r.number >= 78)
                continue;
            bool hidden = false;
            // A control counts as hidden when it or any ancestor up the parent chain is added
            // hidden.
            for (const L::ControlRow* p = &r; p != nullptr; p = L::row(p->parent))
                hidden = hidden || p->addedHidden;
            if (hidden)
                continue;
            SCOPED_TRACE(std::string(r.member));
            // The control's rectangle in window coordinates, which both snapshots share.
            const L::Rect b = L::editorBounds(r);
            int changed = 0;
            for (int y = b.y; y < b.bottom(); ++y)
                for (int x = b.x; x < b.right(); ++x)
                    if (shot.getPixelAt(x, y) != bare.getPixelAt(x, y))
                        ++changed;
            // More than one pixel in twenty must differ: a 40 by 40 control needs over 80 changed
            // pixels.
            EXPECT_GT(changed, b.w * b.h / 20) << "the control's picture is not drawn over the background";
        }
    }
}
} // namespace
