/*
 * Turns the panels' numeric button, icon and title types into picture ids through gt::pictures,
 * then loads those pictures from the pack.
 */
#include "editor/panels/PanelPictures.h"

#include "editor/pictures/Pictures.h"

namespace gt::panels
{
namespace
{
juce::Image byId(std::string_view id)
{
    // An empty id yields a null image without asking the pack.
    return id.empty() ? juce::Image() : gt::pictures::get(id);
}
} // namespace

juce::Image buttonPicture(int imageType)
{
    return byId(gt::pictures::panelButtonId(imageType));
}
juce::Image iconPicture(int iconType)
{
    return byId(gt::pictures::iconId(iconType));
}
juce::Image titlePicture(int titleType)
{
    return byId(gt::pictures::titleId(titleType));
}
juce::Image alertBackground()
{
    return byId("panel_alert");
}
juce::Image browserBackground()
{
    return byId("panel_browser");
}
juce::Image aboutBackground()
{
    return byId("panel_about");
}
} // namespace gt::panels
