#include "ui/status/StatusBar.h"
#include "ui/look/ShottyLook.h"

StatusBar::StatusBar()
{
    setComponentID ("InlineHelpBar");
}

std::unique_ptr<StatusBar> StatusBar::create()
{
    auto bar = std::make_unique<StatusBar>();
    bar->setInterceptsMouseClicks (false, true);
    bar->setSize (0, ShottyLook::getInstance()->rowHeight);
    return bar;
}

RichTextComp::RichTextComp (const juce::AttributedString& text, int width)
{
    layout.createLayout (text, (float) width);
    setSize ((int) layout.getWidth(), (int) layout.getHeight());
}

void RichTextComp::paint (juce::Graphics& g)
{
    layout.draw (g, getLocalBounds().toFloat());
}
