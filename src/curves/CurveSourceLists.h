#pragma once

#include "curves/EnvelopeFollowerModulationSource.h"
#include "curves/FlexibleEnvelope.h"
#include "curves/LFO.h"

/** An owning list of one kind of curve source. It creates, reads and accepts only its
    own kind: elements with another tag create nothing, and a dragged source of
    another kind is not taken (it could never be read back from this list's XML). It
    offers its kind under "create new source". */
template <typename Source>
class CurveSourceList : public OwnedModulationSourceList
{
public:
    CurveSourceList (AnyThreadBroadcaster* listOwner, const juce::String& listName, const juce::String& kind,
                     const juce::String& icon)
        : OwnedModulationSourceList (listOwner), kindName (kind), iconName (icon)
    {
        SimpleNamableObject::setName (listName, false);
    }

    AudioItem* createItem (const juce::XmlElement* element) override
    {
        if (element != nullptr && ! isItemElement (element))
            return nullptr;

        return new Source();
    }

    bool isItemElement (const juce::XmlElement* element) override
    {
        return element != nullptr && element->hasTagName (Source::getStaticTypeName());
    }

    ModulationSource* createSourceFromXml (const juce::XmlElement& element, VexoHistory* history) override
    {
        return isItemElement (&element) ? OwnedModulationSourceList::createSourceFromXml (element, history) : nullptr;
    }

    void insertItem (ListItem* item, int index) override
    {
        if (dynamic_cast<Source*> (item) != nullptr)
            OwnedModulationSourceList::insertItem (item, index);
    }

    bool matchesPresetType (BigShotTreeItemDragAndDropComponent* drag) override
    {
        return ! isForeignSourceDragged (drag) && OwnedModulationSourceList::matchesPresetType (drag);
    }

    void loadPreset (int x, int y, BigShotTreeItemDragAndDropComponent* drag) override
    {
        if (! isForeignSourceDragged (drag))
            OwnedModulationSourceList::loadPreset (x, y, drag);
    }

    juce::String getSourceTypeName() override { return kindName; }
    juce::String getIconName() override { return iconName; }

    Source* getTypedSource (int index) { return dynamic_cast<Source*> (getSource (index)); }

private:
    static bool isForeignSourceDragged (BigShotTreeItemDragAndDropComponent* drag)
    {
        auto* dragged = drag != nullptr ? drag->getFirstDraggedAudioItem() : nullptr;
        return dynamic_cast<ModulationSource*> (dragged) != nullptr && dynamic_cast<Source*> (dragged) == nullptr;
    }

    juce::String kindName, iconName;
};

/** The product's LFOs ("lfos"; offers "lfo"). */
class LFOList : public CurveSourceList<LFO>
{
public:
    VEXO_XMLABLE (LFOList)
    explicit LFOList (AnyThreadBroadcaster* listOwner = nullptr) : CurveSourceList (listOwner, "lfos", "lfo", "lfo") {}
};

/** The product's drawn envelopes ("envelopes"; offers "envelope"). Its modulation
    bundle is handed to every envelope, and through them to every segment parameter. */
class EnvelopeList : public CurveSourceList<FlexibleEnvelope>,
                     public ModulationInfo
{
public:
    VEXO_XMLABLE (EnvelopeList)
    explicit EnvelopeList (AnyThreadBroadcaster* listOwner = nullptr);

    AudioItem* createItem (const juce::XmlElement* element) override;
    void insertItem (ListItem* item, int index) override;
    void modulationInfoChanged() override;
};

/** The product's envelope followers ("input"; offers "input"). */
class EnvelopeFollowerModulationSourceList : public CurveSourceList<EnvelopeFollowerModulationSource>
{
public:
    VEXO_XMLABLE (EnvelopeFollowerModulationSourceList)
    explicit EnvelopeFollowerModulationSourceList (AnyThreadBroadcaster* listOwner = nullptr)
        : CurveSourceList (listOwner, "input", "input", "envelopefollower")
    {
    }
};

/** The three curve-source lists of a product, made in the order LFOs, envelopes,
    followers, prepared, released, saved and read together. As a provider it
    enumerates the LFOs first, then the envelopes; followers are not offered here. */
class CurveModulationSources : public ModulationSourceProvider
{
public:
    explicit CurveModulationSources (AnyThreadBroadcaster* listOwner = nullptr);

    int getNumSources();
    ModulationSource* getSource (int index);
    juce::Array<ModulationSource*> getSources() override;

    void prepareToPlay (double sampleRate, int blockSize);
    void releaseResources();

    /** The three lists' elements, in list order. */
    void addToXml (juce::XmlElement& parent, int flags);
    void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history);

    LFOList lfos;
    EnvelopeList envelopes;
    EnvelopeFollowerModulationSourceList followers;
};
