/*
 * Stores an object as one typed XML element and reads it back. addToXml() creates the element and
 * lets toXml() fill it; loadFromParent() finds it, sets the id and hands over to fromXml().
 * Doubles go through a pair of text conversions that do not depend on the locale.
 */
#include "core/XmlAble.h"
#include "core/CopyLoad.h"

#include <charconv>
#include <cstring>

XmlAble::XmlAble (const juce::String& prefix) : tagPrefix (prefix) {}

XmlAble::~XmlAble() = default;

void XmlAble::addToXml (juce::XmlElement& parent, int flags)
{
    auto* element = createXmlElement();
    element->setAttribute ("id", getId().toString());
    toXml (*element, flags);
    // The parent takes ownership of the element.
    parent.addChildElement (element);
}

void XmlAble::loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history)
{
    loadFlags = flags;

    if (auto* child = findChildXml (parent))
    {
        // Set before the state is read, so fromXml() already runs under the loaded id.
        setId (copyload::idToLoad (*child, flags, getId()));
        fromXml (*child, flags, history);
    }

    loadFlags = idleLoadFlags;
}

juce::XmlElement* XmlAble::createXmlElement()
{
    auto* element = new juce::XmlElement (getXmlTagName());
    element->setAttribute ("type", getTypeName());
    return element;
}

juce::XmlElement* XmlAble::findChildXml (const juce::XmlElement& parent)
{
    return parent.getChildByName (getXmlTagName());
}

juce::String XmlAble::getTagPrefix()
{
    return tagPrefix;
}

int XmlAble::getLoadFlags()
{
    return loadFlags;
}

void XmlAble::copyStateFrom (XmlAble& source, VexoHistory* history, int flags)
{
    juce::XmlElement temporary ("a");
    // toXml() is called directly, without the id attribute that addToXml() would add.
    source.toXml (temporary, flags);
    fromXml (temporary, flags, history);
}

juce::String XmlAble::doubleToText (double value)
{
    // std::to_chars ignores the C locale, so a decimal-comma locale never leaks into
    // stored files; 20 significant digits read back to the same double.
    char text[64];
    // The general form drops trailing zeros: 0.5 stays "0.5", while 0.1 becomes
    // "0.10000000000000000555". Even with sign and exponent, 20 digits fit well within the buffer.
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::general, 20);
    return juce::String (text, (size_t) (result.ptr - text));
}

void XmlAble::setDoubleAttribute (juce::XmlElement& element, const juce::String& name, double value)
{
    element.setAttribute (name, doubleToText (value));
}

double XmlAble::textToDouble (const juce::String& text)
{
    const char* begin = text.toRawUTF8();
    const char* const end = begin + std::strlen (begin);

    while (begin != end && juce::CharacterFunctions::isWhitespace (*begin))
        ++begin;

    // std::from_chars accepts no leading plus, so it is skipped here. In "+-5" it stays, so that
    // the text is not taken for -5 but left to the framework's reader.
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-')
        ++begin;

    // std::from_chars rounds the whole text correctly and ignores the C locale.
    double value = 0.0;

    // Parsing stops at the first character that does not fit, so "2.5 dB" gives 2.5.
    if (const auto result = std::from_chars (begin, end, value); result.ec == std::errc())
        return value;

    // No plain number (or one beyond the doubles): as the framework reads it.
    return text.getDoubleValue();
}

double XmlAble::readDoubleAttribute (const juce::XmlElement& element, const juce::String& name, double fallback)
{
    // An attribute that is present but empty gives 0, not the fallback.
    return element.hasAttribute (name) ? textToDouble (element.getStringAttribute (name)) : fallback;
}
