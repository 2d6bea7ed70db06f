#include "eq/EQScene.h"
#include "eq/EQScenes.h"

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
            bands.fromXml (*list, flags, history);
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
