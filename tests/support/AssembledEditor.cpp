#include "support/AssembledEditor.h"

#include "plugin/PluginTestSupport.h"

#include "core/RepaintBeforeWork.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/VexoFrame.h"
#include "support/DisplayPicture.h"
#include "support/DisplayPointer.h"
#include "support/MessageLoopStep.h"
#include "support/TestPictures.h"
#include "support/ThreadCost.h"

#include <cmath>

// The program's creation function (src/program/PluginEntry.cpp, compiled into the tests).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The window the program's stand-alone shows the editor in: a document window whose
    content is the editor, sized by it. */
class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow() : juce::DocumentWindow ("Orbalinde", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setResizable (true, false);
    }

    void closeButtonPressed() override {}
};

/** The buttons JUCE takes for those "really" held are the ones the synthesised events
    hold. JUCE's own query asks the X server, where no button is ever down, and marks its
    record stale; the next pointer motion the server reports (each warp in sendMouse makes
    one, delivered whenever the server gets to it) then reads the server's buttons and
    releases the synthesised press half-way through a drag. Every new window sets JUCE's
    query back, so this is set again before each event and each message. */
struct SynthesisedButtons : juce::ComponentPeer // never made: it reaches JUCE's query
{
    static void takeAsHeld()
    {
        getNativeRealtimeModifiers = [] { return juce::ModifierKeys::currentModifiers; };
    }
};
} // namespace

struct AssembledEditor::DataFolders
{
    ScopedDataFolders folders;
};

bool AssembledEditor::haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

AssembledEditor::AssembledEditor (int width, int height) : folders (std::make_shared<DataFolders>())
{
    open (nullptr, width, height);
}

AssembledEditor::AssembledEditor (const Restart& previous, bool settle)
    : folders (std::static_pointer_cast<DataFolders> (previous.folders))
{
    jassert (folders != nullptr);
    open (&previous.state, 0, 0, settle);
}

AssembledEditor::Restart AssembledEditor::quit() const
{
    Restart restart;
    processor->getStateInformation (restart.state);
    restart.folders = folders;
    return restart;
}

void AssembledEditor::open (const juce::MemoryBlock* state, int width, int height, bool settle)
{
    processor.reset (createPluginFilter());
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);

    // The stand-alone wrapper restores the saved state before it starts playing.
    if (state != nullptr && state->getSize() > 0)
        processor->setStateInformation (state->getData(), (int) state->getSize());

    processor->prepareToPlay (sampleRate, blockSize);

    editor = processor->createEditorIfNeeded();
    jassert (editor != nullptr);

    window = std::make_unique<EditorWindow>();
    window->setContentNonOwned (editor.getComponent(), true);

    if (width > 0 && height > 0)
        editor->setSize (width, height);

    // The window opens with the pointer outside it, wherever the test before left it: a
    // pointer resting over the graph would hover what lies under it from the start (an
    // add area darkened, then redrawn as the test's first move leaves it).
    if (! moveDisplayPointer (0, 0))
        juce::Desktop::setMousePosition ({ 0, 0 });

    window->setTopLeftPosition (20, 20);
    window->setVisible (true);
    window->toFront (true);

    if (! settle)
        return;

    const bool shown = pumpUntil ([this] { return window->getPeer() != nullptr && window->isShowing(); });
    EXPECT_TRUE (shown) << "the editor's window never showed";
    dispatchWaiting();
}

AssembledEditor::~AssembledEditor()
{
    juce::PopupMenu::dismissAllActiveMenus();
    heldButtons = {};
    heldKeys = {};
    juce::ModifierKeys::currentModifiers = {};

    if (window != nullptr)
        window->clearContentComponent();

    window.reset();
    dispatchWaiting();

    // As a host does: the processor forgets its editor, then the editor goes.
    if (auto* e = editor.getComponent())
    {
        processor->editorBeingDeleted (e);
        delete e;
    }
    processor->releaseResources();
    processor.reset();
    dispatchWaiting();
}

//==============================================================================
VexoFrame& AssembledEditor::getFrame() const
{
    return *dynamic_cast<VexoFrame*> (processor.get());
}

VexoHistory& AssembledEditor::getHistory() const
{
    return *getFrame().getHistory();
}

EQScenes& AssembledEditor::getEQ() const
{
    auto* product = dynamic_cast<MultiFxProduct*> (getFrame().getProduct());
    jassert (product != nullptr);
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
    jassert (eq != nullptr);
    return *eq;
}

EQScene& AssembledEditor::getScene() const
{
    return getEQ().getScene();
}

juce::Array<EQSceneBand*> AssembledEditor::getBands() const
{
    return getScene().getBands();
}

juce::StringArray AssembledEditor::getUndoNames() const
{
    juce::StringArray names;
    auto& history = getHistory();

    // The undo manager tells its steps only from the newest back.
    for (auto& name : history.getUndoDescriptions())
        names.insert (0, name);

    return names;
}

double AssembledEditor::measureGainDb (double frequencyHz, const juce::MidiBuffer& firstBlockMidi) const
{
    const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi (firstBlockMidi);
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    const int settleBlocks = (int) std::ceil (0.5 * sampleRate / blockSize);
    double in = 0.0, out = 0.0;

    for (int b = 0; b < settleBlocks + 8; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = (float) (0.5 * std::sin (phase));
            phase += step;

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, v);
        }

        if (b >= settleBlocks)
            in += std::pow (buffer.getRMSLevel (0, 0, blockSize), 2.0);

        processor->processBlock (buffer, midi);
        midi.clear();

        if (b >= settleBlocks)
            out += std::pow (buffer.getRMSLevel (0, 0, blockSize), 2.0);
    }

    return 10.0 * std::log10 (juce::jmax (out, 1.0e-30) / in);
}

//==============================================================================
VexoFrameGUI& AssembledEditor::getEditor() const
{
    return *dynamic_cast<VexoFrameGUI*> (editor.getComponent());
}

juce::ComponentPeer& AssembledEditor::getPeer() const
{
    return *window->getPeer();
}

void AssembledEditor::visit (juce::Component* within, const std::function<void (juce::Component&)>& visitor) const
{
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
        visitor (c);

        for (auto* child : c.getChildren())
            walk (*child);
    };

    walk (within != nullptr ? *within : *window);
}

juce::Component* AssembledEditor::findById (const juce::String& id, juce::Component* within) const
{
    auto all = findAllById (id, within);

    for (auto* c : all)
        if (c->isShowing())
            return c;

    return all.getFirst();
}

juce::Array<juce::Component*> AssembledEditor::findAllById (const juce::String& id, juce::Component* within) const
{
    juce::Array<juce::Component*> found;
    visit (within, [&] (juce::Component& c) {
        if (c.getComponentID() == id)
            found.add (&c);
    });
    return found;
}

juce::Array<juce::Component*> AssembledEditor::getOtherWindows() const
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != window.get() && c->isVisible())
            windows.add (c);

    return windows;
}

//==============================================================================
void AssembledEditor::pump (int milliseconds) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    do
    {
        SynthesisedButtons::takeAsHeld();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

bool AssembledEditor::pumpUntil (const std::function<bool()>& condition, int milliseconds) const
{
    // Under a sanitizer the editor paints and rebuilds its views several times slower:
    // the wait for what should come grows as much (it ends as soon as it comes).
    milliseconds *= testsupport::sanitizerSlowdown;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        pump (5);
    }

    return true;
}

void AssembledEditor::dispatchWaiting() const
{
    const auto deliver = []
    {
        // Bounded, for a message that posts itself again each time it is delivered.
        for (int i = 0; i < 10000; ++i)
        {
            SynthesisedButtons::takeAsHeld();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
        }
    };

    deliver();
}

void AssembledEditor::waitUntilPlaced() const
{
    // A move the window asks for waits in the framework's buffer until the loop next
    // sends it to the server; a pointer moved there before would land elsewhere.
    const auto placed = [this]
    {
        auto* peer = window->getPeer();
        const auto origin = peer != nullptr ? displayedWindowOrigin (peer->getNativeHandle()) : std::nullopt;
        return origin.has_value() && *origin == window->getScreenPosition();
    };

    EXPECT_TRUE (pumpUntil (placed)) << "the display never showed the window where it was put, at " << window->getScreenPosition().toString();
    dispatchWaiting();
}

void AssembledEditor::pumpWhileTimerTicks (int ticks) const
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticked; }
        int ticked = 0;
    } ticker;

    ticker.startTimer (10);
    const bool ticked = pumpUntil ([&] { return ticker.ticked >= ticks; }, 60000);
    ticker.stopTimer();
    EXPECT_TRUE (ticked) << "the window's timers stopped: " << ticker.ticked << " of " << ticks << " ticks came";
}

bool AssembledEditor::waitUntilDisplayed (int milliseconds) const
{
    const auto displayed = [this]
    {
        dispatchWaiting();

        // The part of the window on the screen.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
        const auto area = window->getScreenBounds().getIntersection (screen);
        const auto shown = grabDisplay (area);

        if (! shown.isValid())
            return false;

        const auto painted = window->createComponentSnapshot (window->getLocalArea (nullptr, area), true, 1.0f);
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (painted, juce::Image::BitmapData::readOnly);

        // A few levels apart at most: the display may keep fewer bits than the picture.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                    std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 6)
                    return false;

        return true;
    };

    return pumpUntil (displayed, milliseconds);
}

//==============================================================================
juce::Point<float> AssembledEditor::toScreen (juce::Component& c, std::optional<juce::Point<float>> local) const
{
    return c.localPointToGlobal (local.value_or (c.getLocalBounds().toFloat().getCentre()));
}

juce::int64 AssembledEditor::nextEventTime (bool newClick)
{
    // The clock runs on across editors: JUCE's mouse source is one for the process and
    // counts a press as a double-click when it is not later than the previous press by
    // the double-click interval. A clock of its own per editor would start behind the
    // last test's, and its first click would count as the second of a double-click.
    static juce::int64 clockOffset = 0, lastEventTime = 0;

    // Separate clicks never count as one double-click, however quickly a test sends them:
    // each new click starts later than JUCE's double-click interval.
    if (newClick)
        clockOffset += juce::MouseEvent::getDoubleClickTimeout() + 100;

    // The events of one double-click follow one another by a millisecond, however long
    // each takes to deliver (under a sanitizer a repaint between the presses can take
    // longer than the double-click interval).
    if (clockHeld && ! newClick)
        return ++lastEventTime;

    lastEventTime = juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis() + clockOffset);
    return lastEventTime;
}

void AssembledEditor::sendMouse (juce::Component& c, juce::Point<float> screen, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();

    if (peer == nullptr)
    {
        ADD_FAILURE() << "the component " << c.getName() << " (" << c.getComponentID() << ") is on no window";
        return;
    }

    // JUCE reads the pointer back from the X server (hover, menus, drags): it goes where
    // the event says. The motion the server reports for it is handled first, with the
    // buttons and keys held before this event, so it never comes in later, in the
    // middle of another gesture.
    SynthesisedButtons::takeAsHeld();
    const auto at = screen.roundToInt();

    if (moveDisplayPointer (at.x, at.y))
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            SynthesisedButtons::takeAsHeld();
    }
    else
    {
        juce::Desktop::setMousePosition (at);
    }

    juce::ModifierKeys::currentModifiers = mods;
    const auto time = nextEventTime (false);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void AssembledEditor::dragAtOnce (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    auto* peer = c.getPeer();

    if (peer == nullptr)
    {
        ADD_FAILURE() << "the component " << c.getName() << " (" << c.getComponentID() << ") is on no window";
        return;
    }

    // In screen positions from the start: a handler may move or take away the component.
    const auto start = toScreen (c, from);
    const auto end = toScreen (c, to);
    const auto pressed = heldKeys.withFlags (left);
    nextEventTime (true);

    const auto send = [&] (juce::Point<float> screen, juce::ModifierKeys mods)
    {
        SynthesisedButtons::takeAsHeld();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                nextEventTime (false));
    };

    constexpr int moves = 4;
    send (start, pressed);

    for (int i = 1; i <= moves; ++i)
        send (start + (end - start) * ((float) i / (float) moves), pressed);

    heldButtons = {};
    send (end, heldKeys);
}

void AssembledEditor::move (juce::Component& c, std::optional<juce::Point<float>> at, juce::ModifierKeys keys)
{
    heldKeys = keys;
    sendMouse (c, toScreen (c, at), keys.withOnlyMouseButtons().isAnyMouseButtonDown() ? keys : keys.withoutMouseButtons());
    dispatchWaiting();
}

void AssembledEditor::press (juce::Component& c, std::optional<juce::Point<float>> at, juce::ModifierKeys buttonsAndKeys)
{
    const auto screen = toScreen (c, at);
    heldButtons = buttonsAndKeys.withOnlyMouseButtons();
    heldKeys = buttonsAndKeys.withoutMouseButtons();

    // The pointer arrives first, as it does for a user.
    sendMouse (c, screen, heldKeys);
    sendMouse (c, screen, buttonsAndKeys);
    dispatchWaiting();
}

void AssembledEditor::dragTo (juce::Component& c, juce::Point<float> at)
{
    sendMouse (c, toScreen (c, at), heldKeys.withFlags (heldButtons.getRawFlags()));
    dispatchWaiting();
}

void AssembledEditor::release (juce::Component& c, std::optional<juce::Point<float>> at)
{
    heldButtons = {};
    sendMouse (c, toScreen (c, at), heldKeys);
    dispatchWaiting();
    waitForChoices();
}

void AssembledEditor::waitForChoices() const
{
    pumpUntil ([] { return RepaintBeforeWork::getNumWaiting() == 0; });
}

void AssembledEditor::click (juce::Component& c, std::optional<juce::Point<float>> at, juce::ModifierKeys buttonsAndKeys)
{
    juce::Component::SafePointer<juce::Component> target (&c);
    const auto screen = toScreen (c, at);
    nextEventTime (true);
    press (c, at, buttonsAndKeys);

    // The press may have taken the component away (a double-click that removes it): the
    // release goes to the window it was on.
    auto& releaseOn = target != nullptr ? *target.getComponent() : static_cast<juce::Component&> (*window);
    heldButtons = {};
    sendMouse (releaseOn, screen, heldKeys);
    dispatchWaiting();
    waitForChoices();
}

void AssembledEditor::rightClick (juce::Component& c, std::optional<juce::Point<float>> at, juce::ModifierKeys keys)
{
    click (c, at, keys.withFlags (juce::ModifierKeys::rightButtonModifier));
}

void AssembledEditor::doubleClick (juce::Component& c, std::optional<juce::Point<float>> at, juce::ModifierKeys buttonsAndKeys)
{
    juce::Component::SafePointer<juce::Component> target (&c);
    const auto screen = toScreen (c, at);
    auto* peer = c.getPeer();
    nextEventTime (true);
    clockHeld = true;

    for (int i = 0; i < 2; ++i)
    {
        heldButtons = buttonsAndKeys.withOnlyMouseButtons();
        heldKeys = buttonsAndKeys.withoutMouseButtons();

        if (peer == nullptr || (target == nullptr && peer != window->getPeer()))
            break;

        auto& on = target != nullptr ? *target.getComponent() : static_cast<juce::Component&> (*window);
        sendMouse (on, screen, heldKeys);
        sendMouse (on, screen, buttonsAndKeys);
        auto& releaseOn = target != nullptr ? *target.getComponent() : static_cast<juce::Component&> (*window);
        heldButtons = {};
        sendMouse (releaseOn, screen, heldKeys);
    }

    clockHeld = false;
    dispatchWaiting();
}

void AssembledEditor::drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys buttonsAndKeys)
{
    juce::Component::SafePointer<juce::Component> target (&c);
    const auto start = toScreen (c, from);
    const auto end = toScreen (c, to);
    nextEventTime (true);
    press (c, from, buttonsAndKeys);

    // Screen positions: the component may move with the drag (a handle does).
    auto& on = target != nullptr ? *target.getComponent() : static_cast<juce::Component&> (*window);
    constexpr int steps = 5;

    for (int i = 1; i <= steps; ++i)
    {
        sendMouse (on, start + (end - start) * ((float) i / (float) steps), heldKeys.withFlags (heldButtons.getRawFlags()));
        dispatchWaiting();
    }

    heldButtons = {};
    sendMouse (target != nullptr ? *target.getComponent() : static_cast<juce::Component&> (*window), end, heldKeys);
    dispatchWaiting();
}

void AssembledEditor::wheel (juce::Component& c, float deltaY, std::optional<juce::Point<float>> at, juce::ModifierKeys keys)
{
    const auto screen = toScreen (c, at);
    move (c, at, keys);

    if (auto* peer = c.getPeer())
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        juce::ModifierKeys::currentModifiers = keys;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen),
                                nextEventTime (false), details);
    }

    dispatchWaiting();
}

//==============================================================================
void AssembledEditor::holdKeys (juce::ModifierKeys keys)
{
    heldKeys = keys.withoutMouseButtons();
    juce::ModifierKeys::currentModifiers = heldKeys.withFlags (heldButtons.getRawFlags());
    getPeer().handleModifierKeysChange();
    dispatchWaiting();
}

void AssembledEditor::pressKey (const juce::KeyPress& key)
{
    auto& peer = getPeer();
    const auto keys = key.getModifiers().withoutMouseButtons();
    juce::ModifierKeys::currentModifiers = keys.withFlags (heldButtons.getRawFlags());

    if (keys != heldKeys)
        peer.handleModifierKeysChange();

    peer.handleKeyUpOrDown (true);
    peer.handleKeyPress (key);
    dispatchWaiting();
    peer.handleKeyUpOrDown (false);

    juce::ModifierKeys::currentModifiers = heldKeys.withFlags (heldButtons.getRawFlags());

    if (keys != heldKeys)
        peer.handleModifierKeysChange();

    dispatchWaiting();
    waitForChoices();
}

void AssembledEditor::type (const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto ch = *t;
        pressKey (juce::KeyPress ((int) ch, heldKeys, ch));
    }
}

//==============================================================================
namespace
{
bool isMenuWindow (juce::Component& c)
{
    return c.isShowing() && c.getName() == "menu";
}

/** The newest visible menu window on the desktop, else a menu shown inside a window (a
    menu given a parent component, as the reference entry's option menus are). */
juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); isMenuWindow (*c))
            return c;

    std::function<juce::Component* (juce::Component&)> inside = [&inside] (juce::Component& parent) -> juce::Component* {
        for (int i = parent.getNumChildComponents(); --i >= 0;)
        {
            auto& child = *parent.getChildComponent (i);

            if (isMenuWindow (child))
                return &child;

            if (auto* menu = inside (child))
                return menu;
        }

        return nullptr;
    };

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* menu = inside (*desktop.getComponent (i)))
            return menu;

    return nullptr;
}

/** The item components of a menu window with their texts (from their accessibility
    titles, the only public place JUCE gives them). */
juce::Array<std::pair<juce::Component*, juce::String>> menuItemsOf (juce::Component& menu)
{
    juce::Array<std::pair<juce::Component*, juce::String>> items;

    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem)
                items.add ({ child, handler->getTitle() });

    return items;
}
} // namespace

juce::Component* AssembledEditor::findMenuItem (const juce::String& text) const
{
    pumpUntil ([] { return findMenuWindow() != nullptr; }, 500);

    if (auto* menu = findMenuWindow())
        for (auto& item : menuItemsOf (*menu))
            if (item.second == text)
                return item.first;

    return nullptr;
}

juce::StringArray AssembledEditor::getMenuItems() const
{
    juce::StringArray texts;
    pumpUntil ([] { return findMenuWindow() != nullptr; }, 500);

    if (auto* menu = findMenuWindow())
        for (auto& item : menuItemsOf (*menu))
            texts.add (item.second);

    return texts;
}

bool AssembledEditor::chooseMenuItem (const juce::String& text)
{
    pumpUntil ([] { return findMenuWindow() != nullptr; });
    auto* menu = findMenuWindow();
    const auto seen = juce::Time::getMillisecondCounter();

    if (menu == nullptr)
        return false;

    juce::Component* item = nullptr;

    for (auto& entry : menuItemsOf (*menu))
        if (entry.second == text)
            item = entry.first;

    if (item == nullptr)
        return false;

    // The menu highlights the item under the pointer (its accessibility handler then has
    // the focus) and takes a release over it as the choice, once it has been open a
    // quarter of a second: a rule of the menu's own, in time, counted here from when the
    // menu was first seen. It reads the buttons on its own timer (20 a second), so the
    // press lasts past one of its ticks. On a busy machine the menu may still miss the
    // click: it is tried again while the menu stays open.
    juce::Component::SafePointer<juce::Component> menuWindow (menu);
    juce::Component::SafePointer<juce::Component> itemShown (item);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (menuWindow == nullptr || itemShown == nullptr)
        {
            waitForChoices();
            return menuWindow == nullptr;
        }

        move (*itemShown);
        pumpUntil ([&] {
            auto* handler = itemShown != nullptr ? itemShown->getAccessibilityHandler() : nullptr;
            return menuWindow == nullptr || itemShown == nullptr
                   || (handler != nullptr && handler->getCurrentState().isFocused() && juce::Time::getMillisecondCounter() > seen + 300);
        });

        if (menuWindow == nullptr || itemShown == nullptr)
            return false;

        const auto at = toScreen (*itemShown, {});
        nextEventTime (true);
        heldButtons = left;
        sendMouse (*itemShown, at, heldKeys.withFlags (left));
        pump (60);

        if (menuWindow != nullptr)
        {
            heldButtons = {};
            sendMouse (*menuWindow.getComponent(), at, heldKeys);
        }

        heldButtons = {};

        if (pumpUntil ([&] { return menuWindow == nullptr || ! menuWindow->isVisible(); }))
        {
            waitForChoices();
            return true;
        }
    }

    return false;
}

void AssembledEditor::dismissMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return findMenuWindow() == nullptr; })) << "a menu stayed open when dismissed";
    dispatchWaiting();
}

//==============================================================================
void AssembledEditor::dropFiles (juce::Component& c, const juce::StringArray& files, std::optional<juce::Point<float>> at)
{
    auto* peer = c.getPeer();

    if (peer == nullptr)
        return;

    const auto screen = toScreen (c, at);
    const auto inPeer = peer->globalToLocal (screen).roundToInt();
    juce::ComponentPeer::DragInfo info { files, {}, {} };

    for (const auto offset : { juce::Point<int> (-12, -8), juce::Point<int> (-4, -2), juce::Point<int>() })
    {
        info.position = inPeer + offset;
        peer->handleDragMove (info);
        dispatchWaiting();
    }

    info.position = inPeer;
    peer->handleDragDrop (info);
    dispatchWaiting();
}

//==============================================================================
juce::Image AssembledEditor::render (float scale) const
{
    dispatchWaiting();
    return window->createComponentSnapshot (window->getLocalBounds(), true, scale);
}

juce::Rectangle<int> AssembledEditor::areaOf (juce::Component& c) const
{
    return window->getLocalArea (&c, c.getLocalBounds());
}

juce::Colour AssembledEditor::pixelAt (const juce::Image& picture, juce::Component& c, juce::Point<int> local) const
{
    const auto p = window->getLocalPoint (&c, local);
    return picture.getPixelAt (p.x, p.y);
}

juce::File AssembledEditor::save (const juce::Image& picture, const juce::String& name)
{
    return testsupport::savePicture (picture, name);
}
