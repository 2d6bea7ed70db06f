#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "core/CopyLoad.h"
#include "core/VexoHistory.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

//==============================================================================
void EQScene::holdForListening (EQSceneBand& band, double type, double width, double sceneGain)
{
    heldListening = { &band, type, width, sceneGain };
}

void EQScene::releaseListening()
{
    heldListening = {};
}

namespace
{
    /** Writes a parameter's stored value as the parameter itself writes it, in the first
        "parameter" element of that name below an item's element. */
    bool writeStoredValue (juce::XmlElement& item, const juce::String& name, double value)
    {
        for (auto* child : item.getChildIterator())
        {
            if (child->hasTagName ("parameter") && child->getStringAttribute ("name") == name)
            {
                XmlAble::setDoubleAttribute (*child, "value", value);
                return true;
            }

            if (writeStoredValue (*child, name, value))
                return true;
        }

        return false;
    }
}

namespace
{
    /** Whether two elements were written by the same kind of writer: the same tag, the same
        attributes by name, and children of the same shape in the same order (a parameter
        by its name). Reading one of them into an object that wrote the other sets
        everything the other set. */
    bool sameShape (const juce::XmlElement& a, const juce::XmlElement& b)
    {
        if (! a.hasTagName (b.getTagName()) || a.getNumAttributes() != b.getNumAttributes()
            || a.getNumChildElements() != b.getNumChildElements())
            return false;

        for (int i = 0; i < a.getNumAttributes(); ++i)
            if (! b.hasAttribute (a.getAttributeName (i)))
                return false;

        if (a.hasTagName ("parameter") && a.getStringAttribute ("name") != b.getStringAttribute ("name"))
            return false;

        for (auto *x = a.getFirstChildElement(), *y = b.getFirstChildElement(); x != nullptr; x = x->getNextElement(), y = y->getNextElement())
            if (! sameShape (*x, *y))
                return false;

        return true;
    }

    /** The element a band writes of itself with these flags. */
    std::unique_ptr<juce::XmlElement> writtenBy (EQSceneBand& band, int flags)
    {
        juce::XmlElement holder ("band");
        band.addToXml (holder, flags);
        auto* written = holder.getFirstChildElement();

        if (written == nullptr)
            return {};

        holder.removeChildElement (written, false);
        return std::unique_ptr<juce::XmlElement> (written);
    }

    /** What a restore does with a band the list holds: keeps it (reading its element in
        place where it differs), else lets it go to the spares. */
    struct KeptBand
    {
        EQSceneBand* band = nullptr;
        bool same = false; // it wrote the element itself: nothing to read
    };

    /** The listed bands a restore keeps, by the element each reads: the band an element
        names by its id, then, in list order, those no element names for the elements
        that name none, in their order; each only where the element sets everything the
        band writes (an older state leaves values at their defaults: a fresh band reads
        it). A copy's bands are objects of their own: none is kept. A band that an undo
        step may move again is kept only where the restore is recorded too. */
    std::map<const juce::XmlElement*, KeptBand> findKeptBands (const juce::Array<EQSceneBand*>& listed, const juce::XmlElement& list,
                                                              int flags, VexoHistory* history)
    {
        std::map<const juce::XmlElement*, KeptBand> kept;

        if (flags == copyload::flags)
            return kept;

        std::map<juce::Uuid, EQSceneBand*> byId;

        for (auto* band : listed)
            if (band->isRemovable())
                byId.emplace (band->getId(), band);

        std::vector<const juce::XmlElement*> unnamed;

        for (auto* child : list.getChildIterator())
        {
            if (child->hasTagName ("selecteditems"))
                continue;

            if (const auto found = byId.find (juce::Uuid (child->getStringAttribute ("id"))); found != byId.end())
            {
                kept[child].band = found->second;
                byId.erase (found);
            }
            else
            {
                unnamed.push_back (child);
            }
        }

        auto next = unnamed.begin();

        for (auto* band : listed)
            if (next != unnamed.end() && byId.count (band->getId()) != 0 && (history != nullptr || ! band->isHeldByHistory()))
                kept[*next++].band = band;

        for (auto it = kept.begin(); it != kept.end();)
        {
            const auto written = writtenBy (*it->second.band, flags);

            // A host's state leaves out a band's preset session where it holds no
            // snapshot (reading leaves the session as it is then).
            if (written != nullptr && it->first->getChildByName ("presets") == nullptr)
                if (auto* session = written->getChildByName ("presets"))
                    written->removeChildElement (session, true);

            if (written == nullptr || ! sameShape (*written, *it->first))
            {
                it = kept.erase (it);
                continue;
            }

            it->second.same = written->isEquivalentTo (it->first, false);
            ++it;
        }

        return kept;
    }
}

void EQScene::toXml (juce::XmlElement& element, int flags)
{
    auto* list = element.createNewChildElement ("audioitemlist");
    list->setAttribute ("type", "eqscene");
    list->setAttribute ("id", getId().toString());

    auto* held = heldListening.band.get();

    // Each band writes itself into a holder of its own, and the elements are linked
    // from the last to the first: appending them to the list one by one would walk the
    // children written before each time.
    std::vector<juce::XmlElement*> written;
    written.reserve ((size_t) bands.size());

    for (auto* band : bands.getTypedMembers())
    {
        juce::XmlElement holder ("band");
        band->addToXml (holder, flags);

        auto* bandElement = holder.getFirstChildElement();

        if (bandElement == nullptr)
            continue;

        holder.removeChildElement (bandElement, false);
        written.push_back (bandElement);

        if (band == held)
        {
            writeStoredValue (*bandElement, band->type.getName(), heldListening.type);
            writeStoredValue (*bandElement, band->width.getName(), heldListening.width);
        }
    }

    for (auto it = written.rbegin(); it != written.rend(); ++it)
        list->prependChildElement (*it);

    proc.addToXml (element, flags);
    view.addToXml (element, flags);
    listen.addToXml (element, flags);

    for (auto* p : std::initializer_list<Parameter*> { &bypassEq, &saturation, &scale, &scaleQ })
        p->addToParametersXml (element, flags, {});

    inputSaturation->addToXml (element, flags);
    outputSaturation->addToXml (element, flags);

    for (auto* p : std::initializer_list<Parameter*> { &gain, &bypass, &gaining })
    {
        p->addToParametersXml (element, flags, {});

        if (p == &gain && held != nullptr)
            XmlAble::setDoubleAttribute (*element.getChildElement (element.getNumChildElements() - 1),
                                         "value", heldListening.sceneGain);
    }
}

void EQScene::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // The writers' order: the element's change (its oversamplers' locks and its own)
    // before the scene lock, as the bands and saturations read here write parameters
    // under those locks. The scene lock covers the band list only: "global enabled"
    // writes under its own lock, which may come before the scene lock.
    const EQScenes::LockedChange change (owner);

    // The bands read, then the scene values their designs depend on: the transformers,
    // the grouping and the active array follow once, with the final values. The blocks
    // hear the settings from before until the restored plan comes with the new ones.
    const BulkChange bulk (*this);
    const SettingsHold hold (*this);

    {
        const juce::ScopedLock sl (bands.getLock());

        if (auto* list = element.getChildByName ("audioitemlist"))
        {
            // The bands leaving and joining the list take their audibility once, at the end.
            const MuteSoloSet::Hold heldAudibility (bands.getMuteSoloSet());
            bands.setId (juce::Uuid (list->getStringAttribute ("id", bands.getId().toString())));
            // Bands the state holds that the list holds already stay listed, so the blocks go on
            // running them as they were: their filters, their glide and their place in the
            // linear-phase stage carry on, a restore of what runs is not heard, and a value that
            // differs glides as an edit does. The rest is read as the list reads a state.
            const auto kept = findKeptBands (bands.getTypedMembers(), *list, flags, history);
            const auto isKept = [&kept] (EQSceneBand* band)
            {
                return std::any_of (kept.begin(), kept.end(), [band] (const auto& k) { return k.second.band == band; });
            };

            // The blocks hear the plan without the bands that leave once, after the last has gone.
            holdPlan();
            int place = 0;

            for (int i = bands.size(); --i >= 0;)
                if (auto* band = dynamic_cast<EQSceneBand*> (bands.getItem (i)); band != nullptr && ! isKept (band))
                {
                    if (band->isRemovable())
                        band->moveToSpares (history);
                    else
                        ++place; // a locked band stays, ahead of the state's
                }

            releasePlan();

            for (auto* child : list->getChildIterator())
            {
                if (! bands.isItemElement (child))
                    continue;

                EQSceneBand* band = nullptr;

                if (const auto found = kept.find (child); found != kept.end())
                {
                    band = found->second.band;

                    if (! found->second.same && history != nullptr)
                        history->perform (new XmlAbleUndoableAction (band, *child, flags));
                    else if (! found->second.same)
                        band->fromXml (*child, flags, nullptr);
                }
                else
                {
                    band = dynamic_cast<EQSceneBand*> (bands.createItemFromElement (history, child, flags));
                }

                if (band == nullptr)
                    continue;

                // A state read back in the order the list has moves no band.
                if (bands.indexOf (band) != place)
                    band->moveTo (&bands, place, history);

                ++place;
            }

            bands.getSelection().deselectAll();

            if (auto* selected = list->getChildByName ("selecteditems"); selected != nullptr && flags == 0)
                for (auto* entry : selected->getChildIterator())
                    if (auto* item = dynamic_cast<AudioItem*> (bands.getItem (entry->getIntAttribute ("value", 0))))
                        bands.getSelection().addToSelection (item);

            bands.getMuteSoloSet().handleAsyncUpdate();
            bands.sendChangeMessage();
        }

        rebuildActiveBands();
    }

    // A state with one saturation element gives both units its settings.
    if (inputSaturation->findChildXml (element) == nullptr)
    {
        inputSaturation->setTagPrefix (outputSaturation->getTagPrefix());
        inputSaturation->loadFromParent (element, flags, history);
        inputSaturation->setTagPrefix ("inputSaturation");
    }
    else
    {
        inputSaturation->loadFromParent (element, flags, history);
    }

    outputSaturation->loadFromParent (element, flags, history);

    for (auto* p : std::initializer_list<Parameter*> { &bypassEq, &saturation, &scale, &scaleQ })
        p->loadFromParametersXml (element, flags, history, {});

    proc.loadFromParent (element, flags, history);
    view.loadFromParent (element, flags, history);
    listen.loadFromParent (element, flags, history);

    for (auto* p : std::initializer_list<Parameter*> { &gain, &bypass, &gaining })
        p->loadFromParametersXml (element, flags, history, {});
}
