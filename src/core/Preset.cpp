/*
 * Reads, names and compares saved states, the preset being itself the XML element. A load goes
 * through a separate root that replaces the preset's content only once it has parsed. The
 * comparison walks two elements recursively and stops at the first difference, allowing for
 * rounding in numbers and for ids. A preset that becomes current reaches a listener's state
 * through presetChanged.
 */
#include "core/Preset.h"
#include "core/BoundedFile.h"
#include "core/XmlAble.h"

#include <cmath>

Preset::Preset (const juce::File& f) : juce::XmlElement ("tmp"), file (f)
{
    load();
}

Preset::Preset (const juce::String& presetType, double version)
    : juce::XmlElement ("preset"), type (presetType)
{
    setAttribute ("type", presetType);
    setAttribute ("version", version);
}

Preset::Preset (const juce::XmlElement& element) : juce::XmlElement (element) {}

// The copy has the attributes and children, but its file and type stay empty and the listeners of
// the original do not follow.
Preset::Preset (const Preset& other) : juce::XmlElement (other), NamableObject() {}

bool Preset::load()
{
    if (! file.existsAsFile())
        return false;

    // The callers report a preset that cannot be read.
    auto root = BoundedFile::readXml (file, BoundedFile::Report::no);

    if (root == nullptr)
        return false;

    type = root->getStringAttribute ("type");
    // Tag, attributes and children are all replaced, which also removes the "tmp" tag. The early
    // returns above leave the former content as it was.
    juce::XmlElement::operator= (*root);
    return true;
}

juce::String Preset::getName()
{
    if (hasAttribute ("presetName"))
        return getStringAttribute ("presetName");

    return getStringAttribute ("name");
}

void Preset::setName (const juce::String& name)
{
    setAttribute ("name", name);
}

bool Preset::isSameAs (const Preset& other) const
{
    return isSameXmlApartFrom (other, *this, { "name" });
}

namespace
{
bool looksNumeric (const juce::String& text)
{
    // A text with an exponent, such as "1e-5", does not pass and is compared as text.
    return text.containsOnly ("0123456789+-.");
}

/** The value in units of 1e-9, rounded half to even in double precision (no integer
    conversion, so large values cannot overflow). */
double nanoUnits (const juce::String& text)
{
    // "0.3" and "0.30000000001" both give 300000000 and count as equal; "0.300000001" gives
    // 300000001 and differs.
    return std::nearbyint (text.getDoubleValue() * 1e9);
}
} // namespace

bool Preset::isSameXml (const juce::XmlElement& a, const juce::XmlElement& b)
{
    return isSameXmlApartFrom (a, b, {});
}

bool Preset::isSameXmlApartFrom (const juce::XmlElement& a, const juce::XmlElement& b, const juce::StringArray& ignored)
{
    // Compared where they stand: a whole state is large, and the preset bar asks after
    // every edit.
    const auto countOf = [&ignored] (const juce::XmlElement& e)
    {
        int n = 0;

        for (int i = e.getNumAttributes(); --i >= 0;)
            n += ignored.contains (e.getAttributeName (i)) ? 0 : 1;

        return n;
    };

    // Ids are counted here although their values are skipped below: an element with a gain and an
    // id differs from one with the gain alone.
    if (countOf (a) != countOf (b))
        return false;

    for (int i = a.getNumAttributes(); --i >= 0;)
    {
        const auto name = a.getAttributeName (i);

        if (name == "id" || name == "refid" || ignored.contains (name))
            continue;

        if (! b.hasAttribute (name))
            return false;

        const auto x = a.getAttributeValue (i);
        const auto y = b.getStringAttribute (name);

        if (looksNumeric (x))
        {
            if (nanoUnits (x) != nanoUnits (y))
                return false;
        }
        else if (x != y)
        {
            return false;
        }
    }

    // An empty "modulations" element says what its absence says (no connection):
    // older files write one for every parameter.
    const auto childrenOf = [] (const juce::XmlElement& e)
    {
        juce::Array<const juce::XmlElement*> children;

        for (auto* child : e.getChildIterator())
            if (! (child->hasTagName ("modulations") && child->getNumChildElements() == 0 && child->getNumAttributes() == 0))
                children.add (child);

        return children;
    };

    // Filtered before counting and pairing: an empty "modulations" followed by a band, against the
    // band alone, leaves one child on each side, and the two bands meet at index 0.
    const auto ours = childrenOf (a), theirs = childrenOf (b);

    if (ours.size() != theirs.size())
        return false;

    // Through isSameXml the ignored list is empty again, so a child's "name" counts; the same
    // children in another order can differ.
    for (int i = ours.size(); --i >= 0;)
        if (! isSameXml (*ours.getUnchecked (i), *theirs.getUnchecked (i)))
            return false;

    return true;
}

void PresetListListener::presetChanged (PresetListBase*, const juce::XmlElement* preset, VexoHistory* history, int flags)
{
    if (preset == nullptr)
        return;

    // A cast across to a sibling base: a listener that is not also an XmlAble does nothing here
    // and has to override this to react.
    if (auto* self = dynamic_cast<XmlAble*> (this))
        self->fromXml (*preset, flags, history);
}
