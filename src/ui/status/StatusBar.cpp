/*
 * Shortens a help text to one line and fits that line into the bar. HelpLine keeps the full source
 * text and base font, and each resize or new text runs fitLines again from those two, so widening
 * the line brings back words that were cut. paint() draws the stored result and measures nothing
 * itself. RichTextComp is separate: it lays out formatted text once and takes the layout's size.
 */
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

juce::Rectangle<float> StatusBar::textArea (juce::Rectangle<int> bounds)
{
    // As the look draws a label's text: two pixels in from every side.
    return bounds.withZeroOrigin().toFloat().reduced (2.0f);
}

StatusBar::HelpLine::HelpLine (const juce::String& text, const juce::Font& lineFont, juce::Rectangle<int> bounds)
    : source (text), baseFont (lineFont)
{
    setFont (lineFont);
    setMinimumHorizontalScale (1.0f);
    setJustificationType (juce::Justification::centred);
    setBounds (bounds);
    // setBounds() calls resized() only when the size changes, so with the default empty bounds the
    // lines would stay unset without this call.
    resized();
}

void StatusBar::HelpLine::setHelp (const juce::String& text)
{
    source = text;
    resized();
    repaint();
}

void StatusBar::HelpLine::resized()
{
    juce::Label::resized();
    const auto area = textArea (getLocalBounds());
    lines = fitLines (source, baseFont, area.getWidth(), area.getHeight());
    // The label's own text stays on one line: breaks become spaces here, while paint() draws the
    // broken lines from lines.text.
    setText (lines.whole ? lines.text.replaceCharacter ('\n', ' ') : lines.text, juce::dontSendNotification);
    setTooltip (lines.whole ? juce::String() : firstRunningLine (source));
}

void StatusBar::HelpLine::paint (juce::Graphics& g)
{
    const bool ownColour = isColourSpecified (juce::Label::textColourId);
    g.setColour (ownColour ? findColour (juce::Label::textColourId) : ShottyLook::getInstance()->textColour);
    g.setFont (lines.font);
    const auto numLines = juce::StringArray::fromLines (lines.text).size();
    g.drawFittedText (lines.text, textArea (getLocalBounds()).toNearestInt(), getJustificationType(), numLines, 1.0f);
}

juce::String StatusBar::firstRunningLine (const juce::String& text)
{
    // Help texts hold several lines and "+" subheading lines, which belong to the
    // call-out, not to the bar.
    for (const auto& l : juce::StringArray::fromLines (text))
        if (l.trim().isNotEmpty() && ! l.trimStart().startsWithChar ('+'))
            return l.trim();

    return {};
}

StatusBar::Lines StatusBar::fitLines (const juce::String& text, const juce::Font& font, float width, float height)
{
    const auto line = firstRunningLine (text);

    if (font.getStringWidthFloat (line) <= width)
        return { line, font, true };

    const auto words = juce::StringArray::fromTokens (line, " ", "");

    for (int most = 2; most <= 3; ++most)
    {
        // Shrinks the font only as far as the row count needs: in a height of 16, a font of height
        // 14 becomes 8 for two rows and about 5.3 for three.
        const auto smaller = font.withHeight (juce::jmin (font.getHeight(), height / (float) most));
        juce::StringArray lines;

        for (const auto& word : words)
        {
            if (lines.isEmpty() || smaller.getStringWidthFloat (lines[lines.size() - 1] + " " + word) > width)
                lines.add (word);
            else
                lines.set (lines.size() - 1, lines[lines.size() - 1] + " " + word);
        }

        bool fits = lines.size() <= most;

        // A single word wider than the width still gets a row of its own above, so the row count
        // alone does not prove a fit.
        for (const auto& l : lines)
            fits = fits && smaller.getStringWidthFloat (l) <= width;

        if (fits)
            return { lines.joinIntoString ("\n"), smaller, true };
    }

    return { fitLine (line, font, width), font, false };
}

juce::String StatusBar::fitLine (const juce::String& text, const juce::Font& font, float width)
{
    // The first line of running text, cut to one line.
    const auto line = firstRunningLine (text);

    if (font.getStringWidthFloat (line) <= width)
        return line;

    // Too wide: whole words up to an ellipsis.
    auto words = juce::StringArray::fromTokens (line, " ", "");

    // The whole line is already known to be too wide, so a word goes before each measurement: "one
    // two three" is tried as "one two...", then "one...". If neither fits, or there is just one
    // word, the result is "...", whatever the width.
    while (words.size() > 1)
    {
        words.remove (words.size() - 1);
        const auto shorter = words.joinIntoString (" ") + "...";

        if (font.getStringWidthFloat (shorter) <= width)
            return shorter;
    }

    return "...";
}
