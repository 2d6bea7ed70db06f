#pragma once

// Items, lists and an editor-like host for the tests of rows, lists and drags.

#include "UITestSupport.h"

#include "params/AudioItemList.h"
#include "core/VexoHistory.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/items/AudioItemComp.h"

namespace itemtest
{

class Element : public AudioItem
{
public:
    VEXO_XMLABLE (Element)

    explicit Element (const juce::String& name = "element") { SimpleNamableObject::setName (name, false); }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    /** Drops: takes everything, records where it landed. */
    bool isInterestedInDrop (BigShotTreeItemDragAndDropComponent*) override { return acceptsDrops; }
    void dropDraggedObjects (int x, int y, BigShotTreeItemDragAndDropComponent*) override
    {
        drops.add ({ x, y });
    }

    bool acceptsDrops = true;
    juce::Array<juce::Point<int>> drops;
};

class ElementList : public TypedAudioItemList<Element>
{
public:
    VEXO_XMLABLE (ElementList)

    AudioItem* createItem (const juce::XmlElement*) override { return new Element ("new"); }
    int getMinimumNumItems() const override { return minimum; }

    /** Appends n elements named "e0", "e1", ... without history. */
    void fill (int n)
    {
        for (int i = 0; i < n; ++i)
            (new Element ("e" + juce::String (size())))->moveTo (this);
    }

    Element* at (int index) { return dynamic_cast<Element*> (getItem (index)); }

    juce::StringArray names()
    {
        juce::StringArray result;

        for (int i = 0; i < size(); ++i)
            result.add (getItem (i)->getName());

        return result;
    }

    int minimum = 0;
};

/** The editor's part for rows: the lock, the history, the UI state and the drag
    container. Drags are recorded instead of handed to JUCE (which needs a real mouse). */
struct Host : public juce::Component,
              public HistorySource,
              public LockSource,
              public UIStateSource,
              public AudioDragAndDropContainer
{
    Host() { setSize (400, 400); }

    VexoHistory* getHistory() override { return withHistory ? &history : nullptr; }
    juce::CriticalSection& getLock() override { return lock; }
    juce::XmlElement* getUIStateXml() override { return &state; }

    void launchDrag (const juce::var& description, juce::Component* source, const juce::Image& image,
                     const juce::Point<int>*) override
    {
        starts.add (description.toString());
        lastSource = source;
        lastImage = image;
    }

    /** What the container does when JUCE starts and ends the drag it was asked for. */
    void runDragStart() { dragOperationStarted ({ juce::var (getCurrentDescription()), nullptr, {} }); }
    void runDragEnd() { dragOperationEnded ({ juce::var(), nullptr, {} }); }

    juce::CriticalSection lock;
    VexoHistory history { &lock };
    juce::XmlElement state { "uistate" };
    bool withHistory = true;
    juce::StringArray starts;
    juce::Component* lastSource = nullptr;
    juce::Image lastImage;
};

/** A mouse event with a press position and a current position, as JUCE reports drags. */
inline juce::MouseEvent dragEvent (juce::Component& target, juce::Point<float> down, juce::Point<float> now,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, t,
                             down, t, 1, now != down);
}

} // namespace itemtest
