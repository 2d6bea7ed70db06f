#pragma once

#include "core/IdObject.h"

class VexoHistory;

/** Declares a persistent class's name constant, element tag and type name; put it in
    the public part of every concrete XmlAble class. */
#define VEXO_XMLABLE(ClassName)                                                          \
    static const juce::String& getStaticClassName()                                      \
    {                                                                                    \
        static const juce::String name (#ClassName);                                     \
        return name;                                                                     \
    }                                                                                    \
    static juce::String getStaticTypeName() { return getStaticClassName().toLowerCase(); } \
    juce::String getXmlTagName() override                                                \
    {                                                                                    \
        return (getTagPrefix() + getStaticClassName()).toLowerCase();                    \
    }                                                                                    \
    juce::String getTypeName() override { return getStaticTypeName(); }

/** An object written as one child element (tag prefix + class name, lower case; first
    attribute "type", then "id" in 32 hex digits) and read back from the first child
    with its tag. Each class writes and reads only its own state. */
class XmlAble : public virtual IdObject
{
public:
    static constexpr int idleLoadFlags = 7;

    explicit XmlAble (const juce::String& tagPrefix = {});
    ~XmlAble() override;

    /** Writes this object as the last child of parent. */
    virtual void addToXml (juce::XmlElement& parent, int flags);

    /** Reads this object from the first child of parent carrying its tag; without
        such a child nothing changes. */
    virtual void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history);

    /** A new element with this object's tag and "type"; the caller owns it. */
    virtual juce::XmlElement* createXmlElement();

    virtual juce::String getXmlTagName() = 0;

    /** The first child of parent with this object's tag, or null. */
    virtual juce::XmlElement* findChildXml (const juce::XmlElement& parent);

    virtual juce::String getTagPrefix();
    virtual juce::String getTypeName() = 0;

    virtual void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) = 0;
    virtual void toXml (juce::XmlElement& element, int flags) = 0;

    /** The flags of the load in progress, or 7 when none is. */
    virtual int getLoadFlags();

    void setTagPrefix (const juce::String& newPrefix) { tagPrefix = newPrefix; }

    /** Writes a double with 20 significant digits (the form every stored file uses). */
    static void setDoubleAttribute (juce::XmlElement& element, const juce::String& name, double value);
    static juce::String doubleToText (double value);

    /** Reads what doubleToText wrote back to the same double, in any locale: the text's
        leading number rounded to the nearest double (the framework's reader keeps 18
        digits after a leading "0.", so 0.00314... lost its last bits), 0 without one. */
    static double textToDouble (const juce::String& text);

    /** The attribute read with textToDouble, or the fallback when it is absent. */
    static double readDoubleAttribute (const juce::XmlElement& element, const juce::String& name, double fallback);

    /** Copies the source's state into this object through XML; the id is not copied. */
    void copyStateFrom (XmlAble& source, VexoHistory* history = nullptr, int flags = 0);

private:
    juce::String tagPrefix;
    int loadFlags = idleLoadFlags;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XmlAble)
};
