#include "eqeditor/EQSceneReferenceGUI.h"

#include "analysis/AnalyserSettings.h"

EQSceneReferenceGUI::EQSceneReferenceGUI (GraphClientSource* s, AnalyserSettings* a)
    : source (s), settings (a)
{
    setInterceptsMouseClicks (false, false);

    if (s != nullptr)
        s->addChangeListener (this);

    if (a != nullptr)
        a->refreshRate.addChangeListener (this);

    changeListenerCallback (s);

    if (a != nullptr)
        changeListenerCallback (&a->refreshRate);
}

EQSceneReferenceGUI::~EQSceneReferenceGUI()
{
    if (auto* s = source.get())
        s->removeChangeListener (this);

    if (auto* a = settings.get())
        a->refreshRate.removeChangeListener (this);

    const juce::ScopedLock sl (lock);
    clients.clear();
}

void EQSceneReferenceGUI::changeListenerCallback (juce::ChangeBroadcaster* b)
{
    const juce::ScopedLock sl (lock);
    auto* a = settings.get();

    if (a != nullptr && b == &a->refreshRate)
    {
        startTimer ((int) (1000.0 / juce::jmax (1.0, a->refreshRate.getValue())));
        return;
    }

    clients.clearQuick();

    // A source whose clients are gone is not asked once its owner's settings are gone.
    if (auto* s = source.get(); s != nullptr && a != nullptr)
        for (auto* client : s->getClients())
            if (client != nullptr)
                clients.addIfNotAlreadyThere (client);

    // Curves that came or went: the whole layer once.
    lastDrawn = getLocalBounds();
    repaint();
}

void EQSceneReferenceGUI::timerCallback()
{
    juce::Rectangle<int> drawn;

    {
        const juce::ScopedLock sl (lock);

        if (source == nullptr)
            clients.clearQuick();

        for (auto* client : clients)
            drawn = drawn.getUnion (client->prepareFrame (getWidth(), getHeight()));
    }

    const auto area = drawn.getUnion (lastDrawn);
    lastDrawn = drawn;

    if (! area.isEmpty())
        repaint (area);
}

void EQSceneReferenceGUI::resized()
{
    const juce::ScopedLock sl (lock);
    lastDrawn = getLocalBounds();

    if (auto* s = source.get())
        for (int i = clients.size(); --i >= 0;)
            clients.getUnchecked (i)->changeListenerCallback (s);
}

void EQSceneReferenceGUI::paint (juce::Graphics& g)
{
    const juce::ScopedLock sl (lock);

    // The clients belong to the source: once it is gone they are never touched again.
    if (source == nullptr)
    {
        clients.clearQuick();
        return;
    }

    for (auto* client : clients)
        client->paint (g, getWidth(), getHeight(), client->getColour());
}

int EQSceneReferenceGUI::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}
