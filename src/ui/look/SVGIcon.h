#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Icon outlines from one SVG sprite sheet: the "path" children of the document's
    first "g" element, keyed by their "id". Each outline is parsed on first use and
    cached. */
class SVGSprites
{
public:
    SVGSprites() = default;
    virtual ~SVGSprites() = default;

    /** Takes the parsed sheet (may be null: every icon is then empty). */
    void setDocument (std::unique_ptr<juce::XmlElement> sheet);

    /** A copy of the icon's outline; empty when the sheet lacks the id. */
    juce::Path getPath (const juce::String& id);

    bool hasIcon (const juce::String& id);

    /** The ids of every icon of the sheet, in document order. */
    juce::StringArray getIconIds() const;

    /** A new drawable of the icon scaled to fit size x size, filled with the colour;
        null for an empty id. The caller owns it. */
    std::unique_ptr<juce::Drawable> createDrawable (const juce::String& id, int size, juce::Colour colour);

    /** The number of outlines parsed so far. */
    int getNumCachedPaths() const { return paths.size(); }

private:
    const juce::Path* findPath (const juce::String& id);

    std::unique_ptr<juce::XmlElement> document;
    juce::HashMap<juce::String, juce::Path*> pathsById { 101 };
    juce::OwnedArray<juce::Path> paths;

    JUCE_DECLARE_NON_COPYABLE (SVGSprites)
};

/** The program's icon sheet, compiled into the program: a process-wide single
    instance, deleted at shutdown. */
class SVGIcon : public SVGSprites,
                private juce::DeletedAtShutdown
{
public:
    SVGIcon();
    ~SVGIcon() override;

    JUCE_DECLARE_SINGLETON (SVGIcon, false)

    /** A row-height icon for a menu item: highlighted or in the text colour. */
    std::unique_ptr<juce::Drawable> getIconDrawable (const juce::String& id, bool highlighted);

    /** The sheet's text as compiled in. */
    static juce::String getSheetText();

};
