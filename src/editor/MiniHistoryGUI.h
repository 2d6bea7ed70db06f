#pragma once

#include "core/ModelReadForViews.h"
#include "core/VexoHistory.h"
#include "ui/commands/VexoCommandTarget.h"
#include "ui/look/IconButton.h"

#include <functional>

/** The undo strip of the toolbar: undo and redo buttons that name the step they act
    on and are enabled only when there is one, plus "clear" (after a confirmation).
    Undo, redo and clear hold the lock found above the strip; the lock is never held
    while the question is open. Also the command target of ids 200 and 201. */
class MiniHistoryGUI : public juce::Component,
                       public juce::ChangeListener,
                       public juce::Button::Listener,
                       public VexoCommandTarget
{
public:
    enum CommandIds
    {
        undoCommandId = 200,
        redoCommandId = 201
    };

    explicit MiniHistoryGUI (VexoHistory* history);
    ~MiniHistoryGUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;

    /** What undo or redo would do: "undo: " or "redo: " and the step's name ("undo"
        alone for a step without one), or "nothing to undo" ("nothing to redo") when
        there is no step. */
    static juce::String describeStep (bool undo, VexoHistory* history);

    /** Undoes (or redoes) the history's next step, holding the lock found above the
        component. A step that may keep the window from answering while it runs (a load,
        a removal of many bands: any but the undo of a gesture of few changes) runs after
        the window has shown that the program is busy. */
    static void step (juce::Component& over, VexoHistory& history, bool undo);

    /** The changes a step holds from which it shows that the program is busy. */
    static constexpr int busyStepChanges = 64;

    IconButton& getUndoButton() { return *undoButton; }
    IconButton& getRedoButton() { return *redoButton; }
    juce::TextButton& getClearButton() { return clearButton; }

private:
    /** The buttons follow the history: its change messages may come while a host's
        thread clears it in a restore, and then it is read once the restore is done. */
    void showSteps();

    juce::WeakReference<VexoHistory> history;
    std::unique_ptr<IconButton> undoButton, redoButton;
    juce::TextButton clearButton { "clear" };
    ModelViewRefresh stepsRefresh { [this] { showSteps(); } };
};

/** The editor's yes/no questions ("clear history", "new", "quit"): an OK/cancel box
    unless replaced, so tests run without one. */
struct EditorDialogs
{
    using Asker = std::function<void (const juce::String& title, const juce::String& message,
                                      std::function<void (bool)> onAnswer)>;

    static void ask (const juce::String& title, const juce::String& message, std::function<void (bool)> onAnswer);

    /** Replaces the box (null restores it). */
    static void setAsker (Asker asker);
};
