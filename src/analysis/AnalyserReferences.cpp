/*
 * Keeps each view's references bound to the analysers of a shared list and turns a stereo
 * reference's switches into curves. A list registers with the Resolver when built; resolveSoon
 * posts a pass, which runs resolveReferences on every registered list and then sends that list's
 * change message. fromXml parks stored entries in pendingRefs, where they wait until an analyser
 * with their id turns up. Ids and names flow from analyser to reference in refreshFromAnalyser,
 * and a rename flows back through nameChanged. The process lock covers binding, loading and
 * saving.
 */
#include "analysis/AnalyserReferences.h"
#include "core/ProcessWide.h"
#include "analysis/AnalyzerClient.h"
#include "core/MakerHook.h"

namespace
{
MakerHook<juce::Component, AnalyserReference>& editorMaker()
{
    static MakerHook<juce::Component, AnalyserReference> hook;
    return hook;
}

/** Runs the passes over every reference list of the process on the message thread. */
class Resolver : private juce::AsyncUpdater
{
public:
    static Resolver& get()
    {
        static Resolver instance;
        return instance;
    }

    void add (AnalyserReferences* list) { lists.addIfNotAlreadyThere (list); }
    void remove (AnalyserReferences* list) { lists.removeAllInstancesOf (list); }
    // Triggers made before the message thread gets to them merge into one pass.
    void trigger() { triggerAsyncUpdate(); }
    void runNow() { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override
    {
        // Held for the whole pass: a list's destructor needs the same lock to leave the array, so
        // no other thread can delete a list the loop is using.
        const juce::ScopedLock sl (AnalyserReferences::getProcessLock());

        for (int i = 0; i < lists.size(); ++i)
        {
            auto* list = lists.getUnchecked (i);
            list->resolveReferences();
            // Sent after every pass, changed or not, so listeners must cope with finding nothing
            // new.
            list->sendChangeMessage();
        }
    }

    juce::Array<AnalyserReferences*> lists; // under the process lock
};
} // namespace

AnalyserReference::~AnalyserReference()
{
    masterReference.clear();
}

void AnalyserReference::setAnalyser (Analyser* a)
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    // Null given to an orphan ends here too. Null given to a bound reference drops the link, but
    // its id and name stay.
    if (a == analyser.get())
        return;

    analyser = a;
    refreshFromAnalyser();
}

bool AnalyserReference::refreshFromAnalyser()
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());
    auto* a = analyser.get();

    if (a == nullptr)
        return false;

    bool changed = false;
    const auto id = a->getId().toString();

    if (id != analyserId)
    {
        analyserId = id;
        changed = true;
    }

    const auto name = a->getNamable()->getName();

    // nameChanged compares names as well before it passes one on, so the exchange ends once both
    // sides are equal.
    if (name != getName())
    {
        SimpleNamableObject::setName (name, false);
        changed = true;
    }

    return changed;
}

void AnalyserReference::setReferences (AnalyserReferences* newOwner)
{
    references = newOwner;
}

AnalyserReferences* AnalyserReference::getReferences() const
{
    return references.get();
}

bool AnalyserReference::isMaster() const
{
    auto* list = references.get();
    // Without the null test an orphan would count as master when the list's own analyser is gone
    // too, as both links then read null.
    return list != nullptr && analyser.get() != nullptr && list->getAnalyser() == analyser.get();
}

void AnalyserReference::nameChanged()
{
    {
        const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

        if (auto* a = analyser.get())
        {
            auto* target = a->getNamable();

            // The first test stops a reference that serves as the analyser's name object from
            // renaming itself.
            if (target != static_cast<NamableObject*> (this) && target->getName() != getName())
                target->setName (getName());
        }
    }

    sendChangeMessage();
}

juce::Component* AnalyserReference::createEditor()
{
    return editorMaker().make (*this);
}

void AnalyserReference::setEditorMaker (std::function<juce::Component* (AnalyserReference&)> maker)
{
    editorMaker().set (std::move (maker));
}

//==============================================================================
StereoAnalyzerReference::StereoAnalyzerReference()
{
    // Set before the listeners are added, so this value does not reach parameterChanged.
    switches.radioMode.setValue (nullptr, {}, true, 1.0);

    for (auto* p : std::initializer_list<Parameter*> { &switches.all, &switches.mid, &switches.side, &switches.left,
                                                      &switches.right, &switches.msRatio, &switches.radioMode,
                                                      &switches.followMaster })
        p->addListener (this);
}

StereoAnalyzerReference::~StereoAnalyzerReference()
{
    // Must name the same parameters as the constructor, so that no switch keeps a listener that is
    // being destroyed.
    for (auto* p : std::initializer_list<Parameter*> { &switches.all, &switches.mid, &switches.side, &switches.left,
                                                      &switches.right, &switches.msRatio, &switches.radioMode,
                                                      &switches.followMaster })
        p->removeListener (this);
}

std::function<bool()>& StereoAnalyzerReference::altQuery()
{
    static std::function<bool()> query = [] { return juce::ModifierKeys::getCurrentModifiers().isAltDown(); };
    return query;
}

void StereoAnalyzerReference::parameterChanged (Parameter*, VexoHistory*)
{
    // The switch's own lock is held here, and loading takes the process lock before the
    // switches' locks: never wait for it. While another thread holds it (a state being
    // loaded, which replaces the references anyway) nothing is copied.
    const juce::ScopedTryLock processLock (AnalyserReferences::getProcessLock());
    auto* list = getReferences();

    // The loading flag and the master test also end the calls that the copy below raises in the
    // other references, so one change is copied once and does not echo.
    if (! processLock.isLocked() || loading || list == nullptr || ! isMaster() || ! altQuery() || ! altQuery()())
        return;

    // The copy carries the values only: every set keeps its own id.
    juce::XmlElement state ("state");
    saveState (state);

    for (auto* child : state.getChildIterator())
        child->removeAttribute ("id");

    for (int i = 0; i < list->size(); ++i)
        if (auto* other = dynamic_cast<StereoAnalyzerReference*> (list->getReference (i)); other != nullptr && other != this)
            other->loadState (state);
}

juce::Array<AnalyzerClient*> StereoAnalyzerReference::getClients()
{
    juce::Array<AnalyzerClient*> clients;
    auto* a = getAnalyser();

    if (a == nullptr)
        return clients;

    const auto list = switches.getSwitches();

    // Counts down: with three channels and switches 0 and 2 on, the result is the client of 2,
    // then that of 0. A null client is left out.
    for (int channel = a->getNumChannels(); --channel >= 0;)
        if (auto* p = list[channel]; p != nullptr && p->getValue() != 0.0)
            if (auto* client = a->createClient (channel, this))
                clients.add (client);

    return clients;
}

void StereoAnalyzerReference::loadState (const juce::XmlElement& element)
{
    // Switch changes raised by the load find the flag set and are not copied to other references,
    // even with Alt held.
    const juce::ScopedValueSetter<bool> guard (loading, true);
    switches.loadFromParent (element, 0, nullptr);
}

void StereoAnalyzerReference::saveState (juce::XmlElement& element)
{
    // Removes children only, so the "id" and "master" attributes that toXml has already set on the
    // element survive.
    element.deleteAllChildElements();
    switches.addToXml (element, 0);
}

//==============================================================================
juce::CriticalSection& AnalyserReferences::getProcessLock()
{
    // The lock has to be re-entrant, as juce::CriticalSection is: setAnalyser holds it while
    // calling refreshFromAnalyser, which takes it again.
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

void AnalyserReferences::resolveSoon()
{
    Resolver::get().trigger();
}

void AnalyserReferences::resolveNow()
{
    Resolver::get().runNow();
}

AnalyserReferences::AnalyserReferences (Analyser* own, AnalyzerList* list) : analyzerList (list), analyser (own)
{
    // Registering and resolving under one hold keeps a pass from seeing the list half set up. The
    // analyser must be fully built by now, since resolveReferences calls its pure virtual
    // createReference.
    const juce::ScopedLock processLock (getProcessLock());
    Resolver::get().add (this);
    resolveReferences();
}

AnalyserReferences::~AnalyserReferences()
{
    const juce::ScopedLock processLock (getProcessLock());
    Resolver::get().remove (this);
    // These pointers lead into storedState, so they go first.
    pendingRefs.clear();
    storedState.reset();
    items.clear (true);
    master = nullptr;
    masterReference.clear();
}

AnalyserReference* AnalyserReferences::findReference (Analyser* a)
{
    if (a == nullptr)
        return nullptr;

    const auto id = a->getId().toString();

    for (int i = items.size(); --i >= 0;)
    {
        auto* r = items.getUnchecked (i);

        // The id finds an orphan whose analyser has returned as a new object; the link finds a
        // reference whose analyser has since changed its id.
        if (r->getAnalyserId() == id || r->getAnalyser() == a)
            return r;
    }

    return nullptr;
}

void AnalyserReferences::appendReference (AnalyserReference* reference)
{
    reference->setReferences (this);
    reference->moveTo (this, -1, nullptr);
}

void AnalyserReferences::resolveReferences()
{
    const juce::ScopedLock processLock (getProcessLock());
    auto* own = analyser.get();

    // Bound references first take their analysers' current ids, so that an id an
    // analyser was given on registration finds its reference.
    for (auto* r : items)
        r->refreshFromAnalyser();

    // Comes before the pending entries, so that one carrying the own analyser's id loads into the
    // master instead of making a second reference.
    if (master.get() == nullptr && own != nullptr)
    {
        auto* made = own->createReference();
        master = made;
        appendReference (made);
        made->setAnalyser (own);
    }

    auto* list = analyzerList.get();

    if (list == nullptr)
        return;

    // An analyser with neither a reference nor a stored entry gets none. With A and B listed and
    // entries stored for B and C, B's reference is made, loaded and bound, A is passed over and
    // C's entry goes on waiting.
    for (auto* a : list->getAnalysers())
    {
        auto* ref = findReference (a);
        const auto pending = pendingRefs.find (a->getId().toString());
        const juce::XmlElement* e = pending != pendingRefs.end() ? pending->second : nullptr;

        if (e != nullptr)
        {
            // The element belongs to storedState, so e stays valid after the erase.
            pendingRefs.erase (pending); // a stored entry is applied once

            if (ref == nullptr)
            {
                ref = a->createReference();
                appendReference (ref);
            }

            ref->loadState (*e);
        }

        // Binds new and orphaned references only; one with a live analyser is never moved to
        // another.
        if (ref != nullptr && ref->getAnalyser() == nullptr)
            ref->setAnalyser (a);
    }
}

void AnalyserReferences::toXml (juce::XmlElement& element, int)
{
    const juce::ScopedLock processLock (getProcessLock());

    for (auto* r : items)
    {
        auto* child = element.createNewChildElement ("ref");
        child->setAttribute ("id", r->getAnalyserId());
        child->setAttribute ("master", r->isMaster() ? 1 : 0);
        r->saveState (*child);
    }

    if (storedState == nullptr)
        return;

    // Applied entries are still in storedState, hence the id check. With live references A and B
    // and stored entries B and C, only C is added. Among stored entries sharing an id the last one
    // wins, as it does in pendingRefs.
    for (int i = storedState->getNumChildElements(); --i >= 0;)
    {
        auto* stored = storedState->getChildElement (i);
        const auto id = stored->getStringAttribute ("id");
        bool present = false;

        for (auto* written : element.getChildIterator())
            present = present || written->getStringAttribute ("id") == id;

        if (! present)
            element.addChildElement (new juce::XmlElement (*stored));
    }
}

void AnalyserReferences::fromXml (const juce::XmlElement& element, int, VexoHistory*)
{
    const juce::ScopedLock processLock (getProcessLock());
    master = nullptr;
    items.clear (true);
    // Has to happen before storedState is replaced, which frees the elements these pointers lead
    // to.
    pendingRefs.clear();
    storedState = std::make_unique<juce::XmlElement> (element);

    // A stored master entry is the written list's own analyser, which is this list's own
    // whatever id either carries now (a state moved to another instance, whose analyser
    // takes a new id): the first one, the live master written first, sets the master's
    // channels, and none is kept to be written back under an id no analyser carries.
    std::unique_ptr<juce::XmlElement> masterState;

    // Going backwards keeps the remaining indices right after a removal and leaves the first
    // master entry in masterState, each reset deleting the later one. From master X, B, master Y,
    // X is kept and B stays stored.
    for (int i = storedState->getNumChildElements(); --i >= 0;)
    {
        auto* child = storedState->getChildElement (i);

        if (! child->getBoolAttribute ("master", false))
            continue;

        storedState->removeChildElement (child, false);
        masterState.reset (child);
    }

    // Runs after the master entries are taken out, so none of them can be matched by id.
    for (auto* child : storedState->getChildIterator())
        pendingRefs[child->getStringAttribute ("id")] = child;

    resolveReferences();

    // The master exists only once resolveReferences has made it. If the own analyser is gone there
    // is none, and the stored master entry is dropped.
    if (auto* own = master.get(); own != nullptr && masterState != nullptr)
        own->loadState (*masterState);
}
