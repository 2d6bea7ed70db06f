/*
 * Ties the three curve lists of a product together and keeps the envelopes bound to their list's
 * modulation bundle. An envelope gets the bundle when it is created, when it is inserted and when
 * the bundle changes. CurveModulationSources forwards prepare, release, save and load to its lists
 * in one fixed order, and joins the LFOs and envelopes under a single index.
 */
#include "curves/CurveSourceLists.h"

EnvelopeList::EnvelopeList (AnyThreadBroadcaster* listOwner)
    : CurveSourceList (listOwner, "envelopes", "envelope", "envelope")
{
}

AudioItem* EnvelopeList::createItem (const juce::XmlElement* element)
{
    // Null for an element with another tag; the cast below then fails too and the null is
    // returned.
    auto* item = CurveSourceList::createItem (element);

    // Before the envelope reads its segments, so that they see the same sources.
    if (auto* envelope = dynamic_cast<FlexibleEnvelope*> (item))
    {
        envelope->setFrom (*this);

        // A new envelope (not one read from a state) starts with a shape that is heard.
        if (element == nullptr)
            envelope->drawStartingShape();
    }

    return item;
}

void EnvelopeList::insertItem (ListItem* item, int index)
{
    // An item need not come from this list's createItem, so it takes this list's bundle before it
    // is inserted.
    if (auto* envelope = dynamic_cast<FlexibleEnvelope*> (item))
        envelope->setFrom (*this);

    CurveSourceList::insertItem (item, index);
}

void EnvelopeList::modulationInfoChanged()
{
    // Reaches the envelopes already listed; the two methods above cover only those arriving.
    for (int i = 0; i < getNumSources(); ++i)
        if (auto* envelope = getTypedSource (i))
            envelope->setFrom (*this);
}

//==============================================================================
CurveModulationSources::CurveModulationSources (AnyThreadBroadcaster* listOwner)
    : lfos (listOwner), envelopes (listOwner), followers (listOwner)
{
}

int CurveModulationSources::getNumSources()
{
    return lfos.getNumSources() + envelopes.getNumSources();
}

ModulationSource* CurveModulationSources::getSource (int index)
{
    const int numLfos = lfos.getNumSources();

    if (index < 0)
        return nullptr;

    // With 3 LFOs, index 2 is the last LFO and index 3 becomes envelope 0. A negative index must
    // be stopped first, or it would pass as an LFO's.
    return index < numLfos ? lfos.getSource (index) : envelopes.getSource (index - numLfos);
}

juce::Array<ModulationSource*> CurveModulationSources::getSources()
{
    juce::Array<ModulationSource*> sources;

    for (int i = 0; i < getNumSources(); ++i)
        sources.add (getSource (i));

    return sources;
}

void CurveModulationSources::prepareToPlay (double sampleRate, int blockSize)
{
    lfos.prepareToPlay (sampleRate, blockSize);
    envelopes.prepareToPlay (sampleRate, blockSize);
    followers.prepareToPlay (sampleRate, blockSize);
}

void CurveModulationSources::releaseResources()
{
    lfos.releaseResources();
    envelopes.releaseResources();
    followers.releaseResources();
}

void CurveModulationSources::addToXml (juce::XmlElement& parent, int flags)
{
    lfos.addToXml (parent, flags);
    envelopes.addToXml (parent, flags);
    followers.addToXml (parent, flags);
}

void CurveModulationSources::loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history)
{
    lfos.loadFromParent (parent, flags, history);
    envelopes.loadFromParent (parent, flags, history);
    followers.loadFromParent (parent, flags, history);
}
