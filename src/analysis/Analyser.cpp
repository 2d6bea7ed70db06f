/*
 * Saves and loads an analyser's instance name and channel colours, and passes on its settings' FFT
 * size and release. The settings and the linked name object are held weakly, so each lookup tests
 * the link anew and falls back to a fixed value or the analyser itself once the target is gone.
 */
#include "analysis/Analyser.h"

AnalyserChannel::AnalyserChannel (Analyser* owningAnalyser, juce::Colour c) : analyser (owningAnalyser), colour (c)
{
}

AnalyserChannel::~AnalyserChannel()
{
    masterReference.clear();
}

bool AnalyserChannel::isActive()
{
    return isAudible();
}

void AnalyserChannel::toXml (juce::XmlElement& element, int flags)
{
    AudioItem::toXml (element, flags);
    element.setAttribute ("colour", colour.toString());
}

void AnalyserChannel::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    AudioItem::fromXml (element, flags, history);
    colour = juce::Colour::fromString (element.getStringAttribute ("colour"));
}

//==============================================================================
Analyser::Analyser (AnalyserSettings* s) : settings (s)
{
}

Analyser::~Analyser()
{
    // Weak links to this analyser read null from here on, before its members are torn down.
    masterReference.clear();
}

int Analyser::getFftSize() const
{
    if (auto* s = settings.get())
        return s->getFftSize();

    return 1 << 14;
}

NamableObject* Analyser::getNamable()
{
    if (auto* n = namable.get())
        return n;

    return this;
}

AnalyserChannel* Analyser::createItem (const juce::XmlElement*)
{
    return new AnalyserChannel (this, juce::Colour (0xff000000));
}

double Analyser::getRelease() const
{
    if (auto* s = settings.get())
        return s->getRelease();

    return 0.0;
}

void Analyser::toXml (juce::XmlElement& element, int flags)
{
    element.setAttribute ("instanceName", getNamable()->getName());
    XmlAbleList<AudioItem>::toXml (element, flags);
}

void Analyser::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // Only one load at a time may rename and rebuild.
    const juce::ScopedLock sl (loadLock);
    auto* name = getNamable();
    // Without the attribute the current name stays. A live linked name object is what gets
    // renamed.
    name->setName (element.getStringAttribute ("instanceName", name->getName()));
    AudioItemList::fromXml (element, flags, history);
}
