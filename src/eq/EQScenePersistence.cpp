#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "core/CopyLoad.h"

#include <map>
#include <memory>
#include <set>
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
    /** The element a band writes of itself with these flags; without its preset session
        where the stored element has none (a host's state leaves out one that holds no
        snapshot, and reading leaves the session as it is then). */
    std::unique_ptr<juce::XmlElement> writtenBy (EQSceneBand& band, int flags, const juce::XmlElement& stored)
    {
        juce::XmlElement holder ("band");
        band.addToXml (holder, flags);
        auto* written = holder.getFirstChildElement();

        if (written == nullptr)
            return {};

        holder.removeChildElement (written, false);

        if (stored.getChildByName ("presets") == nullptr)
            if (auto* session = written->getChildByName ("presets"))
                written->removeChildElement (session, true);

        return std::unique_ptr<juce::XmlElement> (written);
    }

    /** The listed bands a restore keeps, by the element each stands for: a band an element
        names by its id where the band, written now, is that element (the restore would
        make a band the same as it, but one that starts again), prepared at the processing
        rate as it stands (a band still to take a new rate from the blocks is made afresh,
        prepared for it). A copy's bands are objects of their own: none is kept. */
    std::map<const juce::XmlElement*, EQSceneBand*> findKeptBands (const juce::Array<EQSceneBand*>& listed,
                                                                   const juce::XmlElement& list, int flags, double rate)
    {
        std::map<const juce::XmlElement*, EQSceneBand*> kept;

        if (flags == copyload::flags)
            return kept;

        std::map<juce::Uuid, EQSceneBand*> byId;

        for (auto* band : listed)
            if (band->isRemovable() && band->getBandSampleRate() == rate)
                byId.emplace (band->getId(), band);

        for (auto* child : list.getChildIterator())
        {
            const auto found = byId.find (juce::Uuid (child->getStringAttribute ("id")));

            if (child->hasTagName ("selecteditems") || found == byId.end())
                continue;

            if (const auto written = writtenBy (*found->second, flags, *child); written != nullptr && written->isEquivalentTo (child, false))
            {
                kept[child] = found->second;
                byId.erase (found);
            }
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
    restoreCrossfades = true;

    {
        const juce::ScopedLock sl (bands.getLock());

        if (auto* list = element.getChildByName ("audioitemlist"))
        {
            // The bands leaving and joining the list take their audibility once, at the end.
            const MuteSoloSet::Hold heldAudibility (bands.getMuteSoloSet());
            bands.setId (juce::Uuid (list->getStringAttribute ("id", bands.getId().toString())));
            // A band the state holds as the list holds it stays listed, so the blocks go on
            // running it as they were (its filters and its place in the linear-phase stage
            // carry on): restoring what plays is not heard. The rest is read as the list
            // reads a state.
            const auto kept = findKeptBands (bands.getTypedMembers(), *list, flags, owner.getProcessingSampleRate());
            std::set<const EQSceneBand*> keptBands;

            for (const auto& [child, band] : kept)
                keptBands.insert (band);

            // The blocks hear the plan without the bands that leave once, after the last has gone.
            holdPlan();
            int place = 0;

            for (int i = bands.size(); --i >= 0;)
                if (auto* band = dynamic_cast<EQSceneBand*> (bands.getItem (i)); band != nullptr && keptBands.count (band) == 0)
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

                const auto found = kept.find (child);
                auto* band = found != kept.end() ? found->second
                                                 : dynamic_cast<EQSceneBand*> (bands.createItemFromElement (history, child, flags));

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
