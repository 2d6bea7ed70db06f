#pragma once

#include "curves/MidiModulationSources.h"
#include "ui/modulation/ModulationConnectionGUI.h"

#include <functional>

/** The row of a MIDI connection: the connection row with a "map" button where the
    poly switch sits; the button shows the connection's map in the context editor. */
class MidiModulationConnectionGUI : public ModulationConnectionGUI
{
public:
    explicit MidiModulationConnectionGUI (MidiModulationConnection* connection);

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    IconButton mapButton { "map", "map" };
};

/** The mode switch of a learned controller: one button, "absolute controller" or
    "encoder controller", whose menu sets the mode (under the lock above it). The
    button text follows the source's change messages. */
class ControllerModulationSourceEditor : public juce::Button::Listener,
                                         public juce::ChangeListener,
                                         public juce::Component
{
public:
    explicit ControllerModulationSourceEditor (ControllerModulationSource* source);
    ~ControllerModulationSourceEditor() override;

    enum MenuIds
    {
        absoluteId = 1,
        encoderId = 2
    };

    /** The mode menu, built and applied by these two. */
    void buildMenu (juce::PopupMenu& menu);
    void applyMenuResult (int result);

    /** How the menu is shown: asynchronously by default; the callback gets the chosen
        id (0 when dismissed). */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    juce::TextButton& getModeButton() { return modeButton; }

private:
    ControllerModulationSource* getSource() const;

    juce::WeakReference<MidiModulationNode> source;
    juce::TextButton modeButton { "mode" };
};
