#include "analysis/AnalyserReferences.h"
#include "analysis/AnalyzerClient.h"

namespace
{
juce::ChangeBroadcaster* broadcasterOf (NamableObject* object)
{
    return dynamic_cast<juce::ChangeBroadcaster*> (object);
}
} // namespace

AnalyserReference::~AnalyserReference()
{
    if (auto* a = analyser.get())
        a->removeChangeListener (this);

    if (auto* b = broadcasterOf (namable.get()))
        b->removeChangeListener (this);

    masterReference.clear();
}

void AnalyserReference::setAnalyser (Analyser* a)
{
    if (a == analyser.get())
        return;

    if (auto* b = broadcasterOf (namable.get()))
        b->removeChangeListener (this);

    analyser = a;
    namable = a != nullptr ? a->getNamable() : nullptr;

    if (a == nullptr)
        return;

    if (auto* b = broadcasterOf (namable.get()))
        b->addChangeListener (this);

    a->addChangeListener (this);
    changeListenerCallback (a);
}

void AnalyserReference::setReferences (AnalyserReferences* owner)
{
    references = owner;
}

AnalyserReferences* AnalyserReference::getReferences() const
{
    return references.get();
}

bool AnalyserReference::isMaster() const
{
    auto* owner = references.get();
    return owner != nullptr && analyser.get() != nullptr && owner->getAnalyser() == analyser.get();
}

void AnalyserReference::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* a = analyser.get();

    if (a != nullptr)
        SimpleNamableObject::setName (a->getNamable()->getName(), false);

    if (a != nullptr && source == static_cast<juce::ChangeBroadcaster*> (a))
    {
        const auto id = a->getId().toString();

        if (id == analyserId)
            return;

        analyserId = id;
    }

    if (auto* owner = references.get())
        owner->changeListenerCallback (source);
}

void AnalyserReference::nameChanged()
{
    if (auto* a = analyser.get())
    {
        auto* target = a->getNamable();

        if (target != static_cast<NamableObject*> (this) && target->getName() != getName())
            target->setName (getName());
    }

    sendChangeMessage();
}

//==============================================================================
StereoAnalyzerReference::StereoAnalyzerReference()
{
    switches.radioMode.setValue (nullptr, {}, true, 1.0);
    switches.addChangeListener (this);
}

StereoAnalyzerReference::~StereoAnalyzerReference()
{
    switches.removeChangeListener (this);
}

std::function<bool()>& StereoAnalyzerReference::altQuery()
{
    static std::function<bool()> query = [] { return juce::ModifierKeys::getCurrentModifiers().isAltDown(); };
    return query;
}

void StereoAnalyzerReference::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    AnalyserReference::changeListenerCallback (source);

    auto* owner = getReferences();

    if (source != &switches || owner == nullptr || ! isMaster() || ! altQuery() || ! altQuery()())
        return;

    // The copy carries the values only: every set keeps its own id.
    juce::XmlElement state ("state");
    saveState (state);

    for (auto* child : state.getChildIterator())
        child->removeAttribute ("id");

    for (int i = 0; i < owner->size(); ++i)
        if (auto* other = dynamic_cast<StereoAnalyzerReference*> (owner->getReference (i)); other != nullptr && other != this)
            other->loadState (state);
}

juce::Array<AnalyzerClient*> StereoAnalyzerReference::getClients()
{
    juce::Array<AnalyzerClient*> clients;
    auto* a = getAnalyser();

    if (a == nullptr)
        return clients;

    const auto list = switches.getSwitches();

    for (int channel = a->getNumChannels(); --channel >= 0;)
        if (auto* p = list[channel]; p != nullptr && p->getValue() != 0.0)
            if (auto* client = a->createClient (channel, this))
                clients.add (client);

    return clients;
}

void StereoAnalyzerReference::loadState (const juce::XmlElement& element)
{
    switches.loadFromParent (element, 0, nullptr);
}

void StereoAnalyzerReference::saveState (juce::XmlElement& element)
{
    element.deleteAllChildElements();
    switches.addToXml (element, 0);
}

//==============================================================================
AnalyserReferences::AnalyserReferences (Analyser* own, AnalyzerList* list) : analyzerList (list), analyser (own)
{
    if (list != nullptr)
        list->addChangeListener (this);

    resolveReferences();
}

AnalyserReferences::~AnalyserReferences()
{
    if (auto* list = analyzerList.get())
        list->removeChangeListener (this);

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
    auto* own = analyser.get();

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

    for (auto* a : list->getAnalysers())
    {
        auto* ref = findReference (a);
        const auto id = a->getId().toString();
        const auto pending = pendingRefs.find (id);
        const juce::XmlElement* e = pending != pendingRefs.end() ? pending->second : nullptr;

        if (e != nullptr)
            pendingRefs.erase (pending); // a stored entry is applied once

        const bool storedMaster = e != nullptr && e->getBoolAttribute ("master", false);

        if (ref == nullptr && e != nullptr && ! storedMaster)
        {
            ref = a->createReference();
            appendReference (ref);
        }

        if (e != nullptr)
        {
            if (auto* target = storedMaster && master.get() != nullptr ? master.get() : ref)
                target->loadState (*e);
        }

        if (ref != nullptr)
            ref->setAnalyser (a);
    }
}

void AnalyserReferences::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == analyzerList.get() || dynamic_cast<Analyser*> (source) != nullptr)
        resolveReferences();

    sendChangeMessage();
}

void AnalyserReferences::toXml (juce::XmlElement& element, int)
{
    for (auto* r : items)
    {
        auto* child = element.createNewChildElement ("ref");
        child->setAttribute ("id", r->getAnalyserId());
        child->setAttribute ("master", r->isMaster() ? 1 : 0);
        r->saveState (*child);
    }

    if (storedState == nullptr)
        return;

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
    master = nullptr;
    items.clear (true);
    pendingRefs.clear();
    storedState = std::make_unique<juce::XmlElement> (element);

    for (auto* child : storedState->getChildIterator())
        pendingRefs[child->getStringAttribute ("id")] = child;

    resolveReferences();
}
