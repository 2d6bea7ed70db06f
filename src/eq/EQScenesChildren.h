#pragma once

#include "params/AudioItemList.h"
#include "core/ListViews.h"
#include "eq/EQScenesInstanceReference.h"
#include "plugin/PresetList.h"

/** The reference list of one EQ instance: references to the instances of its reference
    group (itself included), with the editor's children view, analyser and curve
    selections, band view and mix presets (all referenced states at once). Rebuilt on
    every change of the instance registry; references outside the group stay,
    unresolved, until they resolve again or are purged. A reference to an id that an
    instance of the process gave up (its identity before a restore) stands for that
    instance: it takes the instance's id, or goes when another reference has it.
    Message thread only. */
class EQScenesChildren : public TypedAudioItemList<EQScenesInstanceReference>,
                         public juce::ChangeListener,
                         public ListListener,
                         public PresetSource
{
public:
    using ReferenceSelection = AnyThreadSelection<EQScenesInstanceReference*>;

    explicit EQScenesChildren (EQScenes* owner);
    ~EQScenesChildren() override;

    //==============================================================================
    /** Has references to former ids follow their instances, adds a reference for every
        instance of the owner's group not yet listed, re-resolves every reference and
        rebuilds the children view. */
    void updateReferences();

    /** The bands of the resolving references in the curve selection (the last selected
        first); with none, the owner's bands unless the list's own selection is set. */
    void updateBandView();

    EQScenesInstanceReference* getOrCreateReference (EQScenes* instance);
    EQScenesInstanceReference* getOwnReference();
    EQScenesInstanceReference* findReferenceById (const juce::Uuid& id);

    /** First reference in list order whose instance name equals the text exactly. */
    EQScenesInstanceReference* findReferenceByName (const juce::String& name);

    /** The references that currently resolve, in list order. */
    juce::Array<EQScenesInstanceReference*> getResolvedReferences();

    /** Moves every reference that does not resolve to the history's trash (undoable);
        without a history nothing is removed. */
    void purgeUnresolved (VexoHistory* history);

    juce::Array<EQScenesInstanceReference*> getAnalyserSelection();

    /** The target of the last reference of the curve selection when it resolves, else
        the owner. */
    EQScenes* getCurrentReference();

    ReferenceSelection& getAnalyserSelectionSet() { return analyserSelection; }
    ReferenceSelection& getCurveSelection() { return curveSelection; }
    ListReadInterfaceArrayWrapper& getChildrenView() { return *childrenView; }
    AggregatedOwnedListReader& getBandView() { return bandView; }
    TextEditorListItemFilter& getTextFilter() { return *textFilter; }
    PresetList<Preset>& getMixPresets() { return *mixPresets; }
    EQScenes* getOwner() const { return owner.get(); }

    /** Whether any of the three selections holds a reference. */
    bool hasAnySelection();

    //==============================================================================
    /** References are made only from XML: with an element, one for the id it names and
        this list's owner; without, none. */
    AudioItem* createItem (const juce::XmlElement* element) override;

    /** Reads the references (under the list lock), then resolves them all. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Writes every reference under the id of the instance it stands for: one that still
        carries a former id of an instance is written with the instance's id, or not at
        all when another reference has that id. The list itself is left as it is. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** The registry rebuilds the list; the curve selection rebuilds the band view. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** An instance left the registry: references stop listening to it. */
    void itemAdded (List*, ListItem*) override {}
    void itemRemoved (List* list, ListItem* instance) override;

    /** A reference that leaves the list leaves both selections. */
    void memberRemoved (EQScenesInstanceReference* reference) override;

    //==============================================================================
    // Mix presets
    /** An "audioitemlist" element with one "state" entry per reference, last first:
        "id", "name" and, when the reference resolves, the instance's partial state. */
    Preset* createPreset (PresetListBase* list, int flags) override;

    /** Applies every entry to the reference with its id, else the first with its name,
        restricted to the list's selection when it is not empty; entries without a
        state, unresolved references and locked instances are skipped. */
    void applyPreset (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags);
    void presetChanged (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags) override
    {
        applyPreset (list, preset, history, flags);
    }

    /** The attribute that marks a preset file as a mix preset for the preset browser
        (the element itself is a plain item list). */
    static constexpr const char* kindAttribute = "typename";
    static constexpr const char* kind = "mixpreset";

private:
    void addBandList (EQScenes& instance);

    /** The id the reference stands for: that of the instance that carries or carried
        its id, else its own. */
    static juce::Uuid followedId (EQScenesInstanceReference& reference);

    /** References to former ids take their instances' ids; duplicates go. */
    void followFormerIds();

    juce::WeakReference<EQScenes> owner;
    std::unique_ptr<PresetList<Preset>> mixPresets;
    std::unique_ptr<ListReadInterfaceArrayWrapper> childrenView;
    AggregatedOwnedListReader bandView;
    std::unique_ptr<TextEditorListItemFilter> textFilter;
    ReferenceSelection analyserSelection, curveSelection;

    /** The band lists in the band view, held weakly so that a gone instance's list is
        never touched. */
    juce::Array<std::pair<OwnedList<ListItem>*, juce::WeakReference<List>>> bandViewLists;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQScenesChildren)
    JUCE_DECLARE_NON_COPYABLE (EQScenesChildren)
};
