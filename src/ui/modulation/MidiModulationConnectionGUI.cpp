/*
 * Gives a MIDI connection's row a button that opens its map, and gives a controller source a
 * button that chooses its encoder mode. The mode button's click builds a menu and hands it to
 * presentMenu, and the choice comes back later through applyMenuResult. The button's text is set
 * in changeListenerCallback, which reads the mode from the source.
 */
#include "ui/modulation/MidiModulationConnectionGUI.h"
#include "core/RepaintBeforeWork.h"

#include "ui/look/ShottyLook.h"

MidiModulationConnectionGUI::MidiModulationConnectionGUI (MidiModulationConnection* c)
    : ModulationConnectionGUI (c)
{
    addAndMakeVisible (mapButton);
    mapButton.addListener (this);
    mapButton.setComponentID ("ConnectionMap");
    polyButton.setVisible (false);
    setSize (getWidth(), ShottyLook::getInstance()->rowHeight);
}

void MidiModulationConnectionGUI::resized()
{
    // The base goes first because it lays out polyButton, which is hidden but still gives the map
    // button its place.
    ModulationConnectionGUI::resized();
    mapButton.setBounds (polyButton.getBounds());
}

void MidiModulationConnectionGUI::buttonClicked (juce::Button* b)
{
    if (b != &mapButton)
    {
        ModulationConnectionGUI::buttonClicked (b);
        return;
    }

    if (auto* c = dynamic_cast<MidiModulationConnection*> (getConnection()))
        c->getMap().activateFromComponent (this);
}

//==============================================================================
ControllerModulationSourceEditor::ControllerModulationSourceEditor (ControllerModulationSource* s)
    : source (s)
{
    presentMenu = [] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };

    addAndMakeVisible (modeButton);
    modeButton.addListener (this);

    if (s != nullptr)
        s->addChangeListener (this);

    // Called directly to set the first text; the argument is ignored, and without a source the
    // text is "absolute controller".
    changeListenerCallback (s);
}

ControllerModulationSourceEditor::~ControllerModulationSourceEditor()
{
    if (auto* s = source.get())
        s->removeChangeListener (this);
}

ControllerModulationSource* ControllerModulationSourceEditor::getSource() const
{
    return dynamic_cast<ControllerModulationSource*> (source.get());
}

void ControllerModulationSourceEditor::buildMenu (juce::PopupMenu& menu)
{
    auto* s = getSource();
    // With no source, -1 leaves both items unticked.
    const int mode = s != nullptr ? s->getEncoderMode() : -1;
    menu.addItem (absoluteId, "absolute controller", true, mode == 0);
    menu.addItem (encoderId, "encoder controller", true, mode == 1);
}

void ControllerModulationSourceEditor::applyMenuResult (int result)
{
    auto* s = getSource();

    // A menu dismissed without a choice gives 0, which changes nothing.
    if (s == nullptr || (result != absoluteId && result != encoderId))
        return;

    const juce::ScopedLock sl (LockSource::findLock (this));
    // This needs absoluteId to be 1 and encoderId to be 2, to match modes 0 and 1 as buildMenu
    // ticks them.
    s->setEncoderMode (result - 1);
}

void ControllerModulationSourceEditor::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    buildMenu (menu);
    // The menu answers asynchronously and the editor may be deleted before that, so the callback
    // holds a pointer that turns null.
    juce::Component::SafePointer<ControllerModulationSourceEditor> self (this);

    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* editor = self.getComponent())
            editor->applyMenuResult (result);
    }));
}

void ControllerModulationSourceEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* s = getSource();
    modeButton.setButtonText (s != nullptr && s->getEncoderMode() != 0 ? "encoder controller" : "absolute controller");
}

void ControllerModulationSourceEditor::resized()
{
    modeButton.setBounds (getLocalBounds());
}
