/*
 * Shows a history's next undo and redo step on two buttons, runs those steps, and clears the
 * history after a question. A change message from the history goes through stepsRefresh to
 * showSteps, which reads the history anew and sets the buttons' text and enabled state. Clicks and
 * the commands 200 and 201 meet in buttonClicked, and from there an undo or redo goes to the
 * static step. The history is held weakly throughout, so the strip can outlive it and then shows
 * that there is nothing to do.
 */
#include "editor/MiniHistoryGUI.h"
#include "core/RepaintBeforeWork.h"

#include "core/ComponentServices.h"
#include "core/MakerHook.h"

namespace
{
using AskerHook = InstalledHook<void (const juce::String&, const juce::String&, std::function<void (bool)>)>;
} // namespace

void EditorDialogs::setAsker (Asker a)
{
    installedHook<EditorDialogs, AskerHook>().set (std::move (a));
}

void EditorDialogs::ask (const juce::String& title, const juce::String& message, std::function<void (bool)> answered)
{
    // "new", "clear mix": a yes may keep the thread busy, so it waits for the window.
    auto onAnswer = RepaintBeforeWork::choice<bool> (nullptr, std::move (answered));

    // An installed asker takes the question over completely and no box opens. It gets the same
    // wrapped answer as the box below.
    if (const auto asker = installedHook<EditorDialogs, AskerHook>().get())
    {
        asker (title, message, std::move (onAnswer));
        return;
    }

    // With a callback the box returns at once and the answer comes later. Cancel gives 0, which
    // becomes false.
    juce::AlertWindow::showOkCancelBox (juce::AlertWindow::InfoIcon, title, message, {}, {}, nullptr,
                                        juce::ModalCallbackFunction::create ([onAnswer] (int result) { onAnswer (result != 0); }));
}

MiniHistoryGUI::MiniHistoryGUI (VexoHistory* h)
    : history (h)
{
    undoButton = std::make_unique<IconButton> ("leftComic");
    addAndMakeVisible (*undoButton);
    undoButton->addListener (this);
    undoButton->setComponentID ("UndoButton");
    undoButton->setTooltip ("undo the last action");

    redoButton = std::make_unique<IconButton> ("rightComic");
    addAndMakeVisible (*redoButton);
    redoButton->addListener (this);
    redoButton->setComponentID ("RedoButton");

    addAndMakeVisible (clearButton);
    clearButton.addListener (this);
    clearButton.setComponentID ("HistoryClearButton");

    if (h != nullptr)
        h->addChangeListener (this);

    // No change message has come yet, so the buttons take their first state along the path that
    // later changes use.
    changeListenerCallback (nullptr);
}

MiniHistoryGUI::~MiniHistoryGUI()
{
    if (auto* h = history.get())
        h->removeChangeListener (this);
}

void MiniHistoryGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    stepsRefresh.run();
}

// A missing history needs no branch of its own: both flags stay false and describeStep accepts
// null.
void MiniHistoryGUI::showSteps()
{
    auto* h = history.get();
    const bool canUndo = h != nullptr && h->canUndo();
    const bool canRedo = h != nullptr && h->canRedo();

    const auto undoText = describeStep (true, h);
    const auto redoText = describeStep (false, h);

    undoButton->setEnabled (canUndo);
    undoButton->setButtonText (undoText);
    undoButton->setTooltip (undoText);
    redoButton->setEnabled (canRedo);
    redoButton->setButtonText (redoText);
    redoButton->setTooltip (redoText);
}

juce::String MiniHistoryGUI::describeStep (bool undo, VexoHistory* h)
{
    if (h == nullptr || ! (undo ? h->canUndo() : h->canRedo()))
        return undo ? "nothing to undo" : "nothing to redo";

    const auto description = undo ? h->getUndoDescription() : h->getRedoDescription();
    const juce::String action (undo ? "undo" : "redo");
    return description.isEmpty() ? action : action + ": " + description;
}

void MiniHistoryGUI::buttonClicked (juce::Button* b)
{
    auto* h = history.get();

    if (h == nullptr)
        return;

    if (b == undoButton.get() || b == redoButton.get())
    {
        step (*this, *h, b == undoButton.get());
    }
    else if (b == &clearButton)
    {
        // The answer may come after the strip or the history is gone, so the callback holds the
        // strip weakly and asks for the history again before it takes the lock.
        juce::Component::SafePointer<MiniHistoryGUI> self (this);
        auto onAnswer = [self] (bool ok)
        {
            if (! ok || self == nullptr)
                return;

            if (auto* hist = self->history.get())
            {
                const juce::ScopedLock sl (LockSource::findLock (self.getComponent()));
                hist->clearHistory();
            }
        };

        EditorDialogs::ask ("clear history", "After this, nothing can be undone or redone. Clear the history?", onAnswer);
    }
}

void MiniHistoryGUI::step (juce::Component& over, VexoHistory& history, bool undo)
{
    // The step may run after this method has returned, so the lambda keeps weak references and
    // does nothing when either the component or the history has gone.
    juce::Component::SafePointer<juce::Component> component (&over);
    juce::WeakReference<VexoHistory> weakHistory (&history);

    const auto run = [component, weakHistory, undo]
    {
        auto* h = weakHistory.get();

        if (h == nullptr || component == nullptr)
            return;

        // A component that is itself a LockSource supplies its own lock; for others the lock is
        // looked up from the component.
        auto* own = dynamic_cast<LockSource*> (component.getComponent());
        const juce::ScopedLock sl (own != nullptr ? own->getLock() : LockSource::findLock (component.getComponent()));

        if (undo)
            h->undo();
        else
            h->redo();
    };

    // The history tells the size of the last gesture's step only (after an undo or a
    // redo it tells none, nor that of the step a redo would take): a step it does not
    // tell is taken as a large one.
    const int changes = undo ? history.getNumActionsInCurrentTransaction() : 0;

    // An undo of 63 changes runs at once. An undo of 64 or of an untold size (0), and every redo,
    // goes through RepaintBeforeWork.
    if (changes > 0 && changes < busyStepChanges)
        run();
    else
        RepaintBeforeWork::run (over, run);
}

void MiniHistoryGUI::resized()
{
    const int w = getWidth(), h = getHeight();

    // "clear" gets the far end: a third of the strip at most, and no more than two
    // cells of the strip's short side; undo and redo share the rest.
    if (w <= h)
    {
        // Upright, redo lies above undo.
        const int clearHeight = juce::jmin (h / 3, w / 2);
        const int half = (h - clearHeight) / 2;
        redoButton->setBounds (0, 0, w, half);
        undoButton->setBounds (0, half, w, half);
        clearButton.setBounds (0, 2 * half, w, h - 2 * half);
    }
    else
    {
        // A strip of 100 by 20 gives jmin (33, 40) = 33 for "clear" and 33 for each half. "clear"
        // starts at 66 and takes the remaining 34, so the pixel lost in rounding leaves no gap.
        const int clearWidth = juce::jmin (w / 3, 2 * h);
        const int half = (w - clearWidth) / 2;
        undoButton->setBounds (0, 0, half, h);
        redoButton->setBounds (half, 0, half, h);
        clearButton.setBounds (2 * half, 0, w - 2 * half, h);
    }
}

void MiniHistoryGUI::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (undoCommandId, redoCommandId);
}

void MiniHistoryGUI::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (id == undoCommandId || id == redoCommandId)
    {
        const bool undo = id == undoCommandId;
        info.setInfo (undo ? "undo" : "redo", undo ? "undo last action" : "redo last action", "edit", 0);
        // The commands stay active even without a step; the disabled button then ignores the click
        // that perform triggers.
        info.setActive (true);
        // No default keys: Ctrl+Z and Ctrl+Y belong to the editor's undo and redo
        // commands, and one key bound twice would undo twice.
    }
}

// triggerClick only posts the click, so buttonClicked runs after this returns. True means that the
// id was known, not that a step was done.
bool MiniHistoryGUI::perform (const InvocationInfo& info)
{
    if (info.commandID == undoCommandId)
        undoButton->triggerClick();
    else if (info.commandID == redoCommandId)
        redoButton->triggerClick();
    else
        return false;

    return true;
}
