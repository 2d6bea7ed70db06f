/*
 * Finds icon outlines by id in an SVG sprite sheet and turns them into paths or coloured
 * drawables. Every lookup goes through findPath, which parses an outline on its first request and
 * then answers from the cache. The shared SVGIcon feeds the compiled-in sheet to this machinery
 * and takes size and colours from ShottyLook.
 */
#include "ui/look/SVGIcon.h"

#include "ui/look/ShottyLook.h"

#include <OrbalindeIcons.h>

//==============================================================================
void SVGSprites::setDocument (std::unique_ptr<juce::XmlElement> sheet)
{
    document = std::move (sheet);
    // The map holds plain pointers into paths, which owns the outlines, so both are emptied
    // together; pointers handed out by findPath die here.
    pathsById.clear();
    paths.clear();
}

const juce::Path* SVGSprites::findPath (const juce::String& id)
{
    // A missing key reads as null. Failed lookups are not stored, so an unknown id searches the
    // sheet again each time.
    if (auto* cached = pathsById[id])
        return cached;

    if (document == nullptr)
        return nullptr;

    auto* layer = document->getChildByName ("g");

    if (layer == nullptr)
        return nullptr;

    auto* element = layer->getChildByAttribute ("id", id);

    if (element == nullptr || ! element->hasTagName ("path"))
        return nullptr;

    auto* path = paths.add (new juce::Path (juce::Drawable::parseSVGPath (element->getStringAttribute ("d"))));
    pathsById.set (id, path);
    return path;
}

juce::Path SVGSprites::getPath (const juce::String& id)
{
    if (auto* path = findPath (id))
        return *path;

    return {};
}

bool SVGSprites::hasIcon (const juce::String& id)
{
    return findPath (id) != nullptr;
}

juce::StringArray SVGSprites::getIconIds() const
{
    juce::StringArray ids;

    if (auto* layer = document != nullptr ? document->getChildByName ("g") : nullptr)
        for (auto* element : layer->getChildWithTagNameIterator ("path"))
            if (element->hasAttribute ("id"))
                ids.add (element->getStringAttribute ("id"));

    return ids;
}

std::unique_ptr<juce::Drawable> SVGSprites::createDrawable (const juce::String& id, int size, juce::Colour colour)
{
    if (id.isEmpty())
        return nullptr;

    auto path = getPath (id);

    // Keeps proportions and centres: a 20 x 10 outline at size 40 becomes 40 x 20. An unknown id
    // gives a drawable with an empty path, not null.
    if (! path.isEmpty())
        path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.0f, (float) size, (float) size, true));

    juce::DrawablePath drawable;
    drawable.setPath (path);
    drawable.setFill (colour);
    return drawable.createCopy();
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (SVGIcon)

SVGIcon::SVGIcon()
{
    setDocument (juce::parseXML (getSheetText()));
}

SVGIcon::~SVGIcon()
{
    clearSingletonInstance();
}

juce::String SVGIcon::getSheetText()
{
    return juce::String::fromUTF8 (OrbalindeIcons::icons_svg, OrbalindeIcons::icons_svgSize);
}

std::unique_ptr<juce::Drawable> SVGIcon::getIconDrawable (const juce::String& id, bool highlighted)
{
    // ShottyLook::getInstance returns null during that look's construction, so its constructor
    // must not call this.
    const auto& look = *ShottyLook::getInstance();
    return createDrawable (id, look.rowHeight, highlighted ? look.highlightColour : look.textColour);
}
