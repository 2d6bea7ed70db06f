#pragma once

#include "analysis/Analyser.h"
#include "analysis/AnalyzerList.h"
#include "core/List.h"
#include "dsp/ChannelSwitches.h"

#include <functional>
#include <map>

class AnalyserReferences;

/** A view's link to one analyser of its shared list, by the analyser's id; the
    analyser itself is held weakly. The reference shows the analyser's instance name,
    and renaming the reference renames that instance. */
class AnalyserReference : public virtual ListItem,
                          public virtual SimpleNamableObject
{
public:
    AnalyserReference() = default;
    ~AnalyserReference() override;

    /** Binds the analyser and takes its id and name (a bound reference is bound again
        only when orphaned). */
    virtual void setAnalyser (Analyser* analyser);
    Analyser* getAnalyser() const { return analyser.get(); }
    const juce::String& getAnalyserId() const noexcept { return analyserId; }

    /** Takes the id and the instance name of the bound analyser again; true when one
        of them changed. An orphan keeps both. */
    bool refreshFromAnalyser();

    void setReferences (AnalyserReferences* owner);
    AnalyserReferences* getReferences() const;

    /** True when the reference is to its own list's analyser. */
    bool isMaster() const;

    /** Passes a rename on to the referenced instance's name. */
    void nameChanged() override;

    /** The curves of the channels switched on, highest channel first (caller owns). */
    virtual juce::Array<AnalyzerClient*> getClients() = 0;

    virtual void loadState (const juce::XmlElement&) {}
    virtual void saveState (juce::XmlElement&) {}

    /** The reference's editor, made by the view layer (see setEditorMaker); null
        until one is installed. */
    juce::Component* createEditor();
    static void setEditorMaker (std::function<juce::Component* (AnalyserReference&)> maker);

private:
    juce::WeakReference<AnalyserReferences> references;
    juce::String analyserId;
    juce::WeakReference<Analyser> analyser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AnalyserReference)
};

/** A reference to a stereo analyser with its own choice of channels. */
class StereoAnalyzerReference : public AnalyserReference,
                                private ParameterListener
{
public:
    StereoAnalyzerReference();
    ~StereoAnalyzerReference() override;

    /** The reference's row editor (made by the view layer). */
    class UI;

    ChannelSwitches& getChannelSwitches() noexcept { return switches; }

    juce::Array<AnalyzerClient*> getClients() override;
    void loadState (const juce::XmlElement& element) override;
    void saveState (juce::XmlElement& element) override;

    /** Whether Alt is held now (tests replace it). */
    static std::function<bool()>& altQuery();

private:
    /** A change of the master's switches made with Alt held is copied (the values, not
        the ids) to every other reference of the list. */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    ChannelSwitches switches { "ref", false, false };
    bool loading = false;
};

/** The references of one view: its own analyser first, then other instances' of the
    same shared list. Stored references whose analyser is absent are kept and written
    back unchanged; a stored master entry gives the master its channels and is not kept
    (it names the written list's own analyser, which is this list's own whatever its id
    now). As hosts build and delete instances on their own threads, the lists
    listen to nothing of other instances: any change asks for one pass (resolveSoon),
    which the message thread runs over every list under the process lock. */
class AnalyserReferences : public OwnedList<AnalyserReference>,
                           public virtual XmlAble
{
public:
    VEXO_XMLABLE (AnalyserReferences)

    AnalyserReferences (Analyser* own, AnalyzerList* list);
    ~AnalyserReferences() override;

    AnalyserReference* getMasterReference() const { return master.get(); }
    Analyser* getAnalyser() const { return analyser.get(); }
    AnalyzerList* getAnalyzerList() const { return analyzerList.get(); }
    AnalyserReference* getReference (int index) { return getTypedItem (index); }

    /** The last reference to the analyser (by id or by link), or null. */
    AnalyserReference* findReference (Analyser* a);

    /** Makes the master when it is missing, binds what the shared list offers and
        takes the bound analysers' ids and names again. */
    void resolveReferences();

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Asks for a pass over every reference list (from any thread). */
    static void resolveSoon();

    /** Runs a pending pass at once (message thread). */
    static void resolveNow();

    /** The one lock of all reference work in the process: the taps hold it while they
        build, load, save or delete their analysers and references, and the passes
        while they resolve. */
    static juce::CriticalSection& getProcessLock();

private:
    void appendReference (AnalyserReference* reference);

    std::map<juce::String, const juce::XmlElement*> pendingRefs;
    std::unique_ptr<juce::XmlElement> storedState;
    juce::WeakReference<AnalyzerList> analyzerList;
    juce::WeakReference<AnalyserReference> master;
    juce::WeakReference<Analyser> analyser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AnalyserReferences)
    JUCE_DECLARE_NON_COPYABLE (AnalyserReferences)
};
