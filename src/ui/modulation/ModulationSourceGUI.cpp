/*
 * Adds an icon button to the base item row and ties the row to one modulation source. Dragging and
 * the item buttons stay with the base class; this class filters which mouse events reach it.
 * Hovering sets a highlight on the source's connections, and painting reads it back, so the source
 * row and its connection rows light up together. The source is held weakly and tested before each
 * use.
 */
#include "ui/modulation/ModulationSourceGUI.h"

#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

ModulationSourceGUI::ModulationSourceGUI (ModulationSource* s)
    : AudioItemComp (s), source (s)
{
    // The base row hands the name label's mouse events to the row already.
    nameLabel->setRepaintsOnMouseActivity (true);
    nameLabel->setVisible (true);

    iconButton = std::make_unique<IconButton> (s != nullptr ? s->getIconName() : juce::String ("star"));
    addAndMakeVisible (*iconButton);
    iconButton->addListener (this);
    // The icon's events come to the row as well, so a drag may begin on the icon; mouseUp sorts
    // them out again.
    iconButton->addMouseListener (this, false);

    setComponentID ("SourceRow");
    iconButton->setComponentID ("SourceIcon");
    getMuteButton().setComponentID ("SourceMute");
    getSoloButton().setComponentID ("SourceSolo");
    nameLabel->setComponentID ("SourceName");
    getDeleteButton().setComponentID ("SourceDelete");

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setRepaintsOnMouseActivity (true);

    if (s != nullptr)
        s->addChangeListener (this);
}

ModulationSourceGUI::~ModulationSourceGUI()
{
    if (auto* s = source.get())
        s->removeChangeListener (this);

    iconButton.reset();
}

void ModulationSourceGUI::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    AudioItemComp::changeListenerCallback (broadcaster);
    repaint();
}

void ModulationSourceGUI::resized()
{
    // The plain row shows only the icon and the name; the inline editors that build on
    // it place the item buttons themselves.
    AudioItemComp::resized();

    // Done after the base layout so that these empty bounds have the last word.
    for (juce::Component* c : { (juce::Component*) &getMuteButton(), (juce::Component*) &getSoloButton(), (juce::Component*) &getDeleteButton() })
        c->setBounds ({});

    const int h = getHeight();
    iconButton->setBounds (0, 0, h, h);
    nameLabel->setBounds (labelArea (iconButton->getRight(), getWidth() - iconButton->getRight()));
}

void ModulationSourceGUI::buttonClicked (juce::Button* b)
{
    if (b == iconButton.get())
    {
        if (auto* s = source.get())
            s->activateFromComponent (this);
    }
    else
    {
        AudioItemComp::buttonClicked (b);
    }
}

void ModulationSourceGUI::mouseDrag (const juce::MouseEvent& e)
{
    if (source.get() != nullptr)
        AudioItemComp::mouseDrag (e);
}

void ModulationSourceGUI::mouseUp (const juce::MouseEvent& e)
{
    // A release on the icon arrives here too, through the listener set in the constructor, but is
    // left to buttonClicked.
    if (e.eventComponent == this || e.eventComponent == nameLabel.get())
        AudioItemComp::mouseUp (e);
}

void ModulationSourceGUI::addMenuItems (juce::PopupMenu& menu, int baseId)
{
    auto* s = source.get();
    // The id is offset by baseId here, while menuItemChosen compares with the bare one, so the
    // caller must take baseId off first.
    menu.addItem (baseId + removeSourceId, "remove", s != nullptr && s->isRemovable(), false);
}

void ModulationSourceGUI::menuItemChosen (int id)
{
    auto* s = source.get();

    if (id != removeSourceId || s == nullptr)
        return;

    // Held until the source and its connections are removed, so no reader under the same lock sees
    // the removal half done.
    const juce::ScopedLock sl (LockSource::findLock (this));
    s->removeWithConnections (HistorySource::findHistory (this));
}

void ModulationSourceGUI::mouseEnter (const juce::MouseEvent&)
{
    if (auto* s = source.get())
        s->setConnectionsHighlighted (true);
}

void ModulationSourceGUI::mouseExit (const juce::MouseEvent&)
{
    if (auto* s = source.get())
        s->setConnectionsHighlighted (false);
}

void ModulationSourceGUI::paintOverChildren (juce::Graphics& g)
{
    AudioItemComp::paintOverChildren (g);
    auto* s = source.get();

    // Hovering a connection's own row highlights that connection as well, which lights this row
    // too.
    if (s != nullptr && s->isAnyConnectionHighlighted())
    {
        auto& look = *ShottyLook::getInstance();
        look.fillRoundedBox (g, look.highlightColour.withAlpha (0.3f), 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 5.0f);
    }
}
