#pragma once

// The editor as the program assembles it, in a real window, driven as a user drives it.
//
// AssembledEditor builds the processor with the program's own creation function
// (createPluginFilter, which installs every maker the program uses and replaces none),
// asks it for its editor as a host does, and shows that editor in a top-level window on
// the X display. Mouse, wheel and key events are delivered through the window's peer,
// so mouse listeners, re-parenting, focus and modifier handling run as for a user; the
// real pointer is moved along with them, as JUCE reads it back for hover and menus.
//
// Tests built on it need a display (CI runs them under Xvfb, scripts/display-tests.sh);
// their suites end in "Journey" and they skip without a display:
//
//     TEST (EQEditorJourney, Something)
//     {
//         ORBALINDE_NEEDS_DISPLAY();
//         AssembledEditor app;
//         app.doubleClick (*app.findById ("EQGraphAddArea"), ...);
//     }

#include "core/VexoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

class EQScenes;
class EQScene;
class EQSceneBand;
class VexoFrame;
class VexoFrameGUI;

/** Skips the current test when no X display is there. */
#define ORBALINDE_NEEDS_DISPLAY()                   \
    do                                              \
    {                                               \
        if (! AssembledEditor::haveDisplay())       \
            GTEST_SKIP() << "no X display";         \
    } while (false)

class AssembledEditor
{
public:
    static bool haveDisplay();

    /** What the stand-alone program keeps when it quits, for its next start: the
        processor's state (as it saves it in its settings file) and the data folders. */
    struct Restart
    {
        juce::MemoryBlock state;
        std::shared_ptr<void> folders;
    };

    /** Builds the processor and its editor as the program does, prepares the processor
        for audio and shows the editor in a window at its own size (or at the given size
        when both are above 0), then lets the first layout and repaints happen. */
    explicit AssembledEditor (int width = 0, int height = 0);

    /** Starts again as the stand-alone program does: a new processor, in the data
        folders of the last run, restores the state the last run saved before its
        editor is made. Without settling, it returns once the window is made visible,
        before any message the start posted is delivered (for timing the start). */
    explicit AssembledEditor (const Restart& previous, bool settle = true);
    ~AssembledEditor();

    /** Saves what the stand-alone program saves when it quits, for a restart. */
    Restart quit() const;

    AssembledEditor (const AssembledEditor&) = delete;
    AssembledEditor& operator= (const AssembledEditor&) = delete;

    //==============================================================================
    // The model

    juce::AudioProcessor& getProcessor() const { return *processor; }
    VexoFrame& getFrame() const;
    VexoHistory& getHistory() const;

    /** The equaliser the program made its main element. */
    EQScenes& getEQ() const;
    EQScene& getScene() const;
    juce::Array<EQSceneBand*> getBands() const;

    /** The names of the undo steps, oldest first (undone ones excluded). */
    juce::StringArray getUndoNames() const;

    /** The processor's response to a sine, in dB (output RMS over input RMS on the first
        output channel, after the filters settled). Runs the processor on this thread as
        a host's audio callback would; the host's MIDI buffer holds the events given in
        the first block. */
    double measureGainDb (double frequencyHz, const juce::MidiBuffer& firstBlockMidi = {}) const;

    //==============================================================================
    // The views

    juce::DocumentWindow& getWindow() const { return *window; }
    VexoFrameGUI& getEditor() const;
    juce::ComponentPeer& getPeer() const;

    /** The first component with the ID inside `within` (the window when null), depth
        first; showing ones are preferred to hidden ones. */
    juce::Component* findById (const juce::String& id, juce::Component* within = nullptr) const;
    juce::Array<juce::Component*> findAllById (const juce::String& id, juce::Component* within = nullptr) const;

    /** Components of a type inside `within` (the window when null), depth first, that
        satisfy the condition when one is given. */
    template <typename Type>
    juce::Array<Type*> findAll (juce::Component* within = nullptr, std::function<bool (Type&)> condition = {}) const
    {
        juce::Array<Type*> found;
        visit (within, [&] (juce::Component& c) {
            if (auto* t = dynamic_cast<Type*> (&c))
                if (! condition || condition (*t))
                    found.add (t);
        });
        return found;
    }

    template <typename Type>
    Type* find (juce::Component* within = nullptr, std::function<bool (Type&)> condition = {}) const
    {
        auto all = findAll<Type> (within, std::move (condition));

        for (auto* t : all)
            if (t->isShowing())
                return t;

        return all.getFirst();
    }

    /** Every component of the window, or of the desktop's other windows (menus, popups),
        depth first. */
    void visit (juce::Component* within, const std::function<void (juce::Component&)>& visitor) const;

    /** The other top-level windows on the desktop (menus, popups), newest last. */
    juce::Array<juce::Component*> getOtherWindows() const;

    //==============================================================================
    // The message loop

    /** Delivers messages, timer callbacks and repaints for the given time. */
    void pump (int milliseconds = 30) const;

    /** Pumps until the condition holds or the time is up; the condition's last answer.
        The time only ends a wait for what never comes: a busy machine (the display's
        server and the test on cores other programs keep busy) takes seconds for what a
        quiet one does at once, and the wait ends as soon as the condition holds. */
    bool pumpUntil (const std::function<bool()>& condition, int milliseconds = 20000) const;

    /** Delivers what already waits (posted messages, the window system's events that
        came in, timer callbacks that are due) until nothing is left waiting: for a step
        whose work the step itself posted. What a timer does later (the window's paints
        included) is not waited for: wait for what it does with pumpUntil. */
    void dispatchWaiting() const;

    /** After a test moved the window: pumps until the display has it where it was put
        (the pointer then lands on what the window shows there). */
    void waitUntilPlaced() const;

    /** Pumps until a timer of its own, started now, has ticked the given times (10 ms
        apart): for a step that proves something did NOT happen while the loop ran on,
        its messages and timers with it. */
    void pumpWhileTimerTicks (int ticks) const;

    /** Pumps until the display shows the window as it is painted now (the server's
        pixels over the window are its picture), or the time is up (as pumpUntil's);
        whether it did. */
    bool waitUntilDisplayed (int milliseconds = 20000) const;

    //==============================================================================
    // The mouse, through the peer of the window the component is on. Positions are in
    // the component's coordinates; without one, its centre.

    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;
    static constexpr auto middle = juce::ModifierKeys::middleButtonModifier;

    void move (juce::Component& c, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys keys = {});
    void press (juce::Component& c, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys buttonsAndKeys = left);
    /** Moves with the buttons of the last press held. */
    void dragTo (juce::Component& c, juce::Point<float> at);
    void release (juce::Component& c, std::optional<juce::Point<float>> at = {});

    void click (juce::Component& c, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys buttonsAndKeys = left);
    void rightClick (juce::Component& c, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys keys = {});
    void doubleClick (juce::Component& c, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys buttonsAndKeys = left);
    /** Press at `from`, a few moves to `to`, release there. */
    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys buttonsAndKeys = left);
    /** A left-button drag from `from` to `to` whose events (the press, a few moves, the
        release) follow one another with no turn of the loop between them, as a window
        system hands over events it queued meanwhile: for a step whose events must reach
        the editor while the loop's own work is held up. The pointer is taken to `from`
        first (move) by the test, before whatever holds the loop up. */
    void dragAtOnce (juce::Component& c, juce::Point<float> from, juce::Point<float> to);
    void wheel (juce::Component& c, float deltaY, std::optional<juce::Point<float>> at = {}, juce::ModifierKeys keys = {});

    //==============================================================================
    // Keys, through the peer of the main window (the focused component gets them, or the
    // window when nothing has focus): key down, the key press, key up.

    void pressKey (const juce::KeyPress& key);
    /** Types each character as a key press. */
    void type (const juce::String& text);
    /** Changes the held modifier keys as a key down or up of them would. */
    void holdKeys (juce::ModifierKeys keys);

    //==============================================================================
    // Menus (juce::PopupMenu windows, on the desktop or inside a window)

    /** The texts of the items of the open menu (the newest menu window on the desktop,
        else a menu shown inside a window); empty when none is open. */
    juce::StringArray getMenuItems() const;
    /** Chooses the item with the text in the open menu by a click on it; false when no
        menu or no such item is showing. */
    bool chooseMenuItem (const juce::String& text);
    /** The item with the text in the open menu (the newest menu window), or null. */
    juce::Component* findMenuItem (const juce::String& text) const;
    /** Closes open menus as a click elsewhere would. */
    void dismissMenus();

    //==============================================================================
    // Files dragged in from outside the program, through the peer of the window the
    // component is on, as the desktop delivers them: moves over it, then the drop.

    void dropFiles (juce::Component& c, const juce::StringArray& files, std::optional<juce::Point<float>> at = {});

    //==============================================================================
    // Pictures

    /** The window as it is painted now, at a display scale (pixels per point). */
    juce::Image render (float scale = 1.0f) const;
    /** A component's area of the window's picture. */
    juce::Rectangle<int> areaOf (juce::Component& c) const;
    /** The colour of the window's picture at a point of a component. */
    juce::Colour pixelAt (const juce::Image& picture, juce::Component& c, juce::Point<int> local) const;
    /** Writes the picture as a PNG file of that name among the tests' pictures
        (testsupport::savePicture: build/<preset>/test-pictures), for looking at a
        journey; answers the file. */
    static juce::File save (const juce::Image& picture, const juce::String& name);

    //==============================================================================
    // Screen positions

    juce::Point<float> toScreen (juce::Component& c, std::optional<juce::Point<float>> local) const;

private:
    /** Pumps until no choice of a menu or dialog waits for its window's repaint to run:
        a click, a key or a menu's choice is followed by the work it chose. */
    void waitForChoices() const;
    void sendMouse (juce::Component& c, juce::Point<float> screen, juce::ModifierKeys mods);
    juce::int64 nextEventTime (bool newClick);
    bool clockHeld = false; // while the events of a double-click are sent

    struct DataFolders;
    void open (const juce::MemoryBlock* state, int width, int height, bool settle = true);

    std::shared_ptr<DataFolders> folders;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
    juce::ModifierKeys heldButtons, heldKeys;
};
