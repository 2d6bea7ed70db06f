#pragma once

#include "core/ComponentServices.h"
#include "ui/look/IconButton.h"

/** The one-line help strip at the bottom of the editor ("InlineHelpBar"). The editor
    puts the help of the hovered control into it; as the nearest help renderer of its
    own children it swallows their hovers, so hovering the help shown in the bar never
    replaces it. The bar takes no clicks itself; its children do. */
class StatusBar : public HelpRenderer,
                  public BevelOverlayComp
{
public:
    StatusBar();

    /** A bar prepared for the editor: clicks to its children only, a row high. */
    static std::unique_ptr<StatusBar> create();

    /** The one line the bar shows of a help text: its first line of running text (no
        subheadings), cut at a word with "..." when wider than the width. */
    static juce::String fitLine (const juce::String& text, const juce::Font& font, float width);

    /** The help bar's text for a help text: its first line of running text whole, on one
        line in the font when it fits the width, else broken at words into as few lines
        (two, then three) as the height holds in the font made smaller where it must;
        cut with "..." only where even that does not hold it. */
    struct Lines
    {
        juce::String text; // the lines, joined by newlines
        juce::Font font;
        bool whole = true;
    };

    static Lines fitLines (const juce::String& text, const juce::Font& font, float width, float height);

    /** The help bar's line of text: a label whose text is what it shows, the line whole
        (or cut, where fitLines could not hold it), drawn in the lines fitLines made of it.
        A cut line's tooltip is the whole line. */
    class HelpLine : public juce::Label
    {
    public:
        HelpLine (const juce::String& text, const juce::Font& font, juce::Rectangle<int> bounds = {});

        /** Shows another help text, fitted to the line's bounds. */
        void setHelp (const juce::String& text);

        /** The lines drawn (the text broken at words where it does not fit one line). */
        const Lines& getLines() const noexcept { return lines; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        juce::String source;
        juce::Font baseFont;
        Lines lines;
    };

    /** The room the help bar's text has inside a line of the size given. */
    static juce::Rectangle<float> textArea (juce::Rectangle<int> bounds);

private:
    /** The first line of running text of a help text. */
    static juce::String firstRunningLine (const juce::String& text);
};

/** A formatted help text laid out once at a fixed width; exactly as large as the
    layout. */
class RichTextComp : public juce::Component
{
public:
    RichTextComp (const juce::AttributedString& text, int width);
    ~RichTextComp() override = default;

    void paint (juce::Graphics&) override;

private:
    juce::TextLayout layout;
};
