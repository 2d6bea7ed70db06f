#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Base of the editor's command-handling components: the program-wide table of the
    standard commands, and passing commands on to the next target above. */
class VexoCommandTarget : public juce::ApplicationCommandTarget
{
public:
    enum StandardCommands
    {
        removeCommand = 3,
        selectAllCommand = 4,
        saveCommand = 5,
        saveAsCommand = 6,
        newCommand = 7,
        openCommand = 8,
        undoCommand = 9,
        redoCommand = 10,
        groupCommand = 11,
        quitCommand = 12,
        preferencesCommand = 13,
        togglePlaybackCommand = 14,
        toggleFullscreenCommand = 15
    };

    ~VexoCommandTarget() override = default;

    /** The nearest parent component of this target's component that is a command
        target, or null. */
    juce::ApplicationCommandTarget* getNextCommandTarget() override;

    /** Appends the offered ids, keeping what the array held. */
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;

    /** Asks the next target; without one the command is inactive. */
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;

    /** Fills the info of a standard command (3 to 8, 11 to 15); other ids, undo and
        redo among them, are left untouched. Keys use ctrl on every platform. */
    static void getStandardCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

    /** Hands the invocation to the next target; false without one. */
    bool performOnNextTarget (const InvocationInfo& info);

protected:
    /** The ids this target offers; the deriving component fills it. */
    juce::Array<juce::CommandID> commandIds;
};
