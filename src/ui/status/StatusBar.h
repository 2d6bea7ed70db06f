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
