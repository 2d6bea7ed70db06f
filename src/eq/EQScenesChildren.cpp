/*
 * Keeps one instance's references in step with the registry of live instances and derives from
 * them what the editor shows. A registry change message leads to updateReferences(), which brings
 * outdated ids forward, adds missing references, re-resolves them and refills the children view. A
 * curve selection change leads to updateBandView() alone. Loading from XML ends in the same
 * rebuild, while saving works out the ids without altering the list. The owner is held weakly and
 * can become null, so it is tested before it is dereferenced.
 */
#include "eq/EQScenesChildren.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"

namespace
{
bool sameGroup (EQScenes& a, EQScenes& b)
{
    return a.getReferenceGroup().getValue() == b.getReferenceGroup().getValue();
}
} // namespace

EQScenesChildren::EQScenesChildren (EQScenes* ownerInstance) : owner (ownerInstance)
{
    mixPresets = std::make_unique<PresetList<Preset>> (kind, "mixpreset", "mix");
    mixPresets->addListener (this);
    mixPresets->setPresetSource (this);

    childrenView = std::make_unique<ListReadInterfaceArrayWrapper> (this);

    if (auto* registry = EQInstanceList::getInstance())
    {
        // Two registrations with different jobs: the change message rebuilds the list, while the
        // list callback lets itemRemoved() detach references from a leaving instance.
        registry->addChangeListener (this);
        registry->addListener (this);
    }

    // A change of the list's own selection does not rebuild the band view.
    curveSelection.addChangeListener (this);

    textFilter = std::make_unique<TextEditorListItemFilter>();
    // With nothing selected yet this adds the owner's bands, so the owner must already have its
    // scene when it creates this list. References come later, with updateReferences().
    updateBandView();
}

EQScenesChildren::~EQScenesChildren()
{
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
    {
        registry->removeChangeListener (this);
        registry->removeListener (this);
    }

    curveSelection.removeChangeListener (this);

    // A null weak reference means the band list is already destroyed, so its address must not be
    // passed to removeList().
    for (auto& entry : bandViewLists)
        if (entry.second.get() != nullptr)
            bandView.removeList (entry.first);

    bandViewLists.clear();
    bandView.removeAllReaders();
    owner = nullptr;
    masterReference.clear();
}

//==============================================================================
void EQScenesChildren::updateReferences()
{
    const juce::ScopedLock sl (getLock());
    auto* ownerInstance = owner.get();

    if (ownerInstance == nullptr)
        return;

    // This has to run before the additions below. If a reference holds id A and its instance now
    // has id B, it becomes B here and the loop finds it. In the other order the loop would add a
    // fresh reference for B, and the one with the user's settings would later be deleted as the
    // duplicate.
    followFormerIds();

    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
    {
        const auto instances = registry->getInstances();

        for (int i = instances.size(); --i >= 0;)
            if (auto* instance = dynamic_cast<EQScenes*> (instances.getUnchecked (i)); instance != nullptr && sameGroup (*instance, *ownerInstance))
                getOrCreateReference (instance);
    }

    juce::Array<ListItem*> children;
    const auto references = getTypedMembers();

    for (auto* reference : references)
    {
        reference->updateReference();

        // Being in the group is enough for the list but not for the children view, which also
        // needs the target's master to be this owner.
        if (auto* resolved = reference->findReferencedScenes(); resolved != nullptr && resolved->getMaster() == ownerInstance)
            children.addIfNotAlreadyThere (reference);
    }

    childrenView->setItems (children);
    sendChangeMessage();
}

juce::Uuid EQScenesChildren::followedId (EQScenesInstanceReference& reference)
{
    const auto id = reference.getId();

    // If the instance that once had id A now has id B, A gives B. An unchanged result tells the
    // callers that there is nothing to follow.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        if (auto* instance = registry->findByCurrentOrFormerId (id))
            return instance->getId();

    return id;
}

void EQScenesChildren::followFormerIds()
{
    // Iterates over a copy, because references may be removed and deleted inside the loop.
    const auto references = getTypedMembers();

    for (auto* reference : references)
    {
        const auto id = followedId (*reference);

        if (id == reference->getId())
            continue;

        // The reference the list already has to that instance keeps its settings.
        if (findReferenceById (id) != nullptr)
        {
            // The match cannot be this reference, whose id was just found to differ. It may be one
            // changed earlier in this loop: if A1 and A2 are both former ids of B, the first
            // becomes B and the second goes. Removal precedes deletion so that the list never
            // holds a deleted pointer.
            removeItem (reference);
            delete reference;
        }
        else
        {
            reference->setId (id);
        }
    }
}

EQScenesInstanceReference* EQScenesChildren::getOrCreateReference (EQScenes* instance)
{
    if (instance == nullptr)
        return nullptr;

    auto* reference = findReferenceById (instance->getId());

    if (reference == nullptr)
        reference = new EQScenesInstanceReference (static_cast<IdObject*> (instance), owner.get());

    // True for a reference just made, which is in no list yet; one found above stays where it is.
    // The group is not checked here, so callers that need that must do it first, as
    // updateReferences() does.
    if (reference->getList() != this)
        reference->moveTo (this, -1, nullptr);

    return reference;
}

EQScenesInstanceReference* EQScenesChildren::getOwnReference()
{
    return getOrCreateReference (owner.get());
}

EQScenesInstanceReference* EQScenesChildren::findReferenceById (const juce::Uuid& id)
{
    for (auto* reference : getTypedMembers())
        if (reference->getId() == id)
            return reference;

    return nullptr;
}

EQScenesInstanceReference* EQScenesChildren::findReferenceByName (const juce::String& name)
{
    for (auto* reference : getTypedMembers())
        if (reference->getInstanceName() == name)
            return reference;

    return nullptr;
}

juce::Array<EQScenesInstanceReference*> EQScenesChildren::getResolvedReferences()
{
    juce::Array<EQScenesInstanceReference*> result;
    auto* ownerInstance = owner.get();

    if (ownerInstance == nullptr)
        return result;

    // findReferencedScenes() already drops targets outside the group; this second comparison uses
    // the group values cut to int.
    const int group = (int) ownerInstance->getReferenceGroup().getValue();

    for (auto* reference : getTypedMembers())
        if (auto* resolved = reference->findReferencedScenes(); resolved != nullptr && (int) resolved->getReferenceGroup().getValue() == group)
            result.add (reference);

    return result;
}

void EQScenesChildren::purgeUnresolved (VexoHistory* history)
{
    // A copy again, so that moving references to the trash does not shift the indexes still to be
    // visited.
    const auto references = getTypedMembers();

    for (int i = references.size(); --i >= 0;)
    {
        auto* reference = references.getUnchecked (i);
        reference->updateReference();

        if (! reference->resolves())
            reference->moveToTrash (history);
    }
}

juce::Array<EQScenesInstanceReference*> EQScenesChildren::getAnalyserSelection()
{
    // A snapshot in selection order; references that do not resolve are included.
    juce::Array<EQScenesInstanceReference*> result;

    for (int i = 0; i < analyserSelection.getNumSelected(); ++i)
        result.add (analyserSelection.getSelectedItem (i));

    return result;
}

EQScenes* EQScenesChildren::getCurrentReference()
{
    const int n = curveSelection.getNumSelected();

    // With three references selected, index 2 decides. If that one does not resolve, the result is
    // the owner, not an earlier selection, and it is null once the owner is gone.
    if (n > 0)
        if (auto* resolved = curveSelection.getSelectedItem (n - 1)->findReferencedScenes())
            return resolved;

    return owner.get();
}

bool EQScenesChildren::hasAnySelection()
{
    return getSelection().getNumSelected() > 0 || curveSelection.getNumSelected() > 0 || analyserSelection.getNumSelected() > 0;
}

//==============================================================================
void EQScenesChildren::updateBandView()
{
    for (auto& entry : bandViewLists)
        if (entry.second.get() != nullptr)
            bandView.removeList (entry.first);

    bandViewLists.clear();
    bandView.removeAllReaders();

    for (int i = curveSelection.getNumSelected(); --i >= 0;)
        if (auto* resolved = curveSelection.getSelectedItem (i)->findReferencedScenes())
            addBandList (*resolved);

    // Counts readers rather than selected references, so a curve selection in which nothing
    // resolves is treated like an empty one. If the list's own selection is set in that case, the
    // view stays empty.
    if (bandView.getNumReaders() > 0 || getSelection().getNumSelected() > 0)
        return;

    if (auto* ownerInstance = owner.get())
        addBandList (*ownerInstance);
}

void EQScenesChildren::addBandList (EQScenes& instance)
{
    OwnedList<ListItem>* list = &instance.getScene().getBandList();

    for (auto& entry : bandViewLists)
        if (entry.first == list)
            return;

    bandView.addList (list);
    // The plain pointer is the key for removeList() and the duplicate test above; the weak
    // reference tells whether it may still be used.
    bandViewLists.add ({ list, juce::WeakReference<List> (list) });
}

//==============================================================================
AudioItem* EQScenesChildren::createItem (const juce::XmlElement* element)
{
    if (element == nullptr)
        return nullptr;

    // An id without a live instance still yields a reference, which stays unresolved until a later
    // updateReferences() finds its target.
    return new EQScenesInstanceReference (juce::Uuid (element->getStringAttribute ("id")), owner.get());
}

void EQScenesChildren::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    const juce::ScopedLock sl (getLock());
    AudioItemList::fromXml (element, flags, history);
    // The loaded ids may be outdated and group members may be missing from the XML; this settles
    // both. It takes the same lock again, which a juce::CriticalSection allows on one thread.
    updateReferences();
}

void EQScenesChildren::toXml (juce::XmlElement& element, int flags)
{
    const juce::ScopedLock sl (getLock());
    const auto references = getTypedMembers();
    juce::Array<juce::Uuid> written;

    for (auto* reference : references)
    {
        const auto id = followedId (*reference);

        // Leaves out the references that followFormerIds() would delete. The first test catches
        // two former ids of one instance, where the earlier reference is written; the second
        // catches a former id whose instance already has a reference under its present id,
        // wherever that stands in the list.
        if (written.contains (id) || (id != reference->getId() && findReferenceById (id) != nullptr))
            continue;

        reference->addToXml (element, flags);
        // Overwrites the id on the child that addToXml() has just appended, so nothing may be
        // added to the element between these two lines.
        element.getChildElement (element.getNumChildElements() - 1)->setAttribute ("id", id.toString());
        written.add (id);
    }
}

void EQScenesChildren::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == EQInstanceList::getInstanceWithoutCreating())
        updateReferences();
    else if (source == &curveSelection)
        updateBandView();
}

void EQScenesChildren::itemRemoved (List*, ListItem* instance)
{
    auto* gone = dynamic_cast<EQScenes*> (instance);
    // Detaching cannot wait for the rebuild, since the instance may be destroyed before the change
    // message arrives.
    const auto references = getTypedMembers();

    for (int i = references.size(); --i >= 0;)
        if (gone != nullptr && references.getUnchecked (i)->getAttachedTarget() == gone)
            references.getUnchecked (i)->detach();

    // The registry calls this holding its lock; rebuilding walks the registry under this
    // list's lock, the other way round. The registry's change message that follows every
    // removal rebuilds the list instead.
    updateBandView();
}

void EQScenesChildren::memberRemoved (EQScenesInstanceReference* reference)
{
    // The selections hold plain pointers, and followFormerIds() deletes a reference right after
    // removing it, so a pointer left here would dangle.
    analyserSelection.deselect (reference);
    curveSelection.deselect (reference);
}

//==============================================================================
Preset* EQScenesChildren::createPreset (PresetListBase*, int)
{
    juce::XmlElement element ("audioitemlist");
    element.setAttribute ("type", "audioitemlist");
    element.setAttribute (kindAttribute, kind);

    const auto references = getTypedMembers();

    for (int i = references.size(); --i >= 0;)
    {
        auto* reference = references.getUnchecked (i);
        // The outer entry carries id and name, and the instance's state is nested in it as its
        // first child. An unresolved reference gives an entry without a child, which applyPreset()
        // skips.
        auto* entry = element.createNewChildElement ("state");
        entry->setAttribute ("id", reference->getId().toString());
        entry->setAttribute ("name", reference->getInstanceName());

        if (auto* state = reference->getStateXml())
            entry->addChildElement (state);
    }

    return new Preset (element);
}

void EQScenesChildren::applyPreset (PresetListBase*, const juce::XmlElement* preset, VexoHistory* history, int)
{
    if (preset == nullptr)
        return;

    const bool onlySelected = getSelection().getNumSelected() > 0;

    for (auto* entry : preset->getChildIterator())
    {
        auto* state = entry->getFirstChildElement();

        if (state == nullptr)
            continue;

        // The id is tried first; the name serves presets whose ids are not in this list. Two
        // entries with the same name can then reach the same reference, and the later one is
        // applied last.
        auto* reference = findReferenceById (juce::Uuid (entry->getStringAttribute ("id")));

        if (reference == nullptr)
            reference = findReferenceByName (entry->getStringAttribute ("name"));

        // The selection is tested after the match, so an entry whose reference is not selected is
        // dropped, not passed on to a selected one of the same name.
        if (reference == nullptr || (onlySelected && ! getSelection().isSelected (reference)))
            continue;

        reference->applyState (state, history);
    }
}
