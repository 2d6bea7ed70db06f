#pragma once

#include "params/ModulationList.h"
#include "ui/items/AudioItemComp.h"
#include "ui/params/ParameterSlider.h"

/** The row of one modulation connection (icons, the names of its source and target,
    mute, poly, depth, lag, voice constant, delete). Every change is one undo step on the
    history above the row, under the lock above it; the row acts only while its
    connection lives. A connection its target does not follow as it stands (a
    linear-phase band) is shown veiled, with the reason. */
class ModulationConnectionGUI : public juce::Component,
                                public juce::Button::Listener,
                                public juce::ChangeListener
{
public:
    explicit ModulationConnectionGUI (ModulationConnection* connection);
    ~ModulationConnectionGUI() override;

    ModulationConnection* getConnection() const { return connection.get(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The row's update: the switches' states and enabling, the names, whether the
        target follows the connection. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Whether the row shows its connection as one the target does not follow. */
    bool showsUnfollowed() const { return unfollowed; }

    /** The text naming a connection: its source, then its target ("LFO > EQBand-gain"). */
    static juce::String describe (ModulationConnection& connection);

    ToolbarSlider lagSlider;
    IconButton sourceIcon, targetIcon;
    juce::TextButton sourceName;
    juce::TextButton polyButton { "P" };
    IconButton deleteButton { "delete" };
    MuteButton muteButton;
    juce::TextButton voiceConstantButton { "C" };
    ToolbarSlider depthSlider;

private:
    void toggleSwitch (UndoableConnectionSwitch::Switch which, bool newState, const juce::String& stepName);

    juce::WeakReference<ModulationConnection> connection;
    juce::WeakReference<ModulationTarget> listenedTarget;
    bool unfollowed = false;
};

/** The rows of the connections one holder has (an effect element's, a source's own),
    stacked with the holder's first connection on top. It rebuilds only when the
    holder's connections changed in content or order; its height follows its rows. */
class ContextModulationConnectionsListGUI : public juce::ChangeListener,
                                            public juce::Component
{
public:
    explicit ContextModulationConnectionsListGUI (ModulationConnectionSource* holder);
    ~ContextModulationConnectionsListGUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    int getNumRows() const { return rows.size(); }

    /** The row of the holder's connection at the index (0 is the top row). */
    juce::Component* getRowFor (int connectionIndex) const { return rows[rows.size() - 1 - connectionIndex]; }

private:
    juce::ChangeBroadcaster* broadcaster() const;

    juce::WeakReference<ModulationConnectionSource> holder;
    juce::OwnedArray<juce::Component> rows;
    juce::Array<ModulationConnection*> shownConnections;
};
