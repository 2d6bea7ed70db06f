#pragma once

#include "core/NamedObject.h"

class PresetListBase;
class VexoHistory;

/** One saved state: an XML element that knows the file it came from and the kind of
    state it holds. */
class Preset : public juce::XmlElement,
               public NamableObject
{
public:
    /** Reads the file. A file that does not exist or does not parse leaves an empty
        element tagged "tmp" (see isValid). */
    explicit Preset (const juce::File& file);

    /** A "preset" element with "type" and "version". */
    Preset (const juce::String& type, double version);

    /** A copy of the element; no file and no type. */
    explicit Preset (const juce::XmlElement& element);
    Preset (const Preset& other);

    /** Parses the file again; on success the element becomes a copy of its root. */
    bool load();

    /** False for a preset whose file could not be read. */
    bool isValid() const { return ! hasTagName ("tmp"); }

    void setFile (const juce::File& f) { file = f; }
    const juce::File& getFile() const { return file; }
    const juce::String& getType() const { return type; }

    /** "presetName", else "name". */
    juce::String getName() override;

    /** Sets the attribute "name". */
    void setName (const juce::String& name) override;

    /** Same state: equal XML apart from ids and the top-level "name" (isSameXml). */
    virtual bool isSameAs (const Preset& other) const;
    bool isDifferentFrom (const Preset& other) const { return ! isSameAs (other); }

    /** Compares two states: attribute counts, values (numbers to 1e-9, texts exactly;
        "id" and "refid" skipped), then the children by index; tags are ignored. */
    static bool isSameXml (const juce::XmlElement& a, const juce::XmlElement& b);

    /** isSameXml with the named attributes of the two top elements left out. */
    static bool isSameXmlApartFrom (const juce::XmlElement& a, const juce::XmlElement& b, const juce::StringArray& ignored);

private:
    juce::File file;
    juce::String type;
};

/** Makes preset XML of the live state of an object. */
class PresetSource
{
public:
    virtual ~PresetSource() = default;

    /** A new preset of the live state; the caller owns it. */
    virtual Preset* createPreset (PresetListBase* list, int flags) = 0;
    virtual juce::String getPresetSourceName() { return {}; }

    /** Whether the list's presets hold everything the undo history records (the whole
        state): then every recorded step changes them, and a list that follows the
        history knows its state has left the preset when the history has left the
        point where they were equal, without writing the state. */
    virtual bool holdsEverythingRecorded (const PresetListBase*) { return false; }
};

/** Applies a preset that became current. */
class PresetListListener
{
public:
    virtual ~PresetListListener() = default;

    /** By default, a listener that is also an XmlAble reads the preset with fromXml. */
    virtual void presetChanged (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags);
};
