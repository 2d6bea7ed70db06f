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

juce::String StatusBar::fitLine (const juce::String& text, const juce::Font& font, float width)
{
    // The first line of running text: help texts hold several lines and "+" subheading
    // lines, which belong to the call-out, not to the one-line bar.
    juce::String line;

    for (const auto& l : juce::StringArray::fromLines (text))
    {
        if (l.trim().isNotEmpty() && ! l.trimStart().startsWithChar ('+'))
        {
            line = l.trim();
            break;
        }
    }

    if (font.getStringWidthFloat (line) <= width)
        return line;

    // Too wide: whole words up to an ellipsis.
    auto words = juce::StringArray::fromTokens (line, " ", "");

    while (words.size() > 1)
    {
        words.remove (words.size() - 1);
        const auto shorter = words.joinIntoString (" ") + "...";

        if (font.getStringWidthFloat (shorter) <= width)
            return shorter;
    }

    return "...";
}
