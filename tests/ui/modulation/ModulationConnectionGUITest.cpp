// Connection rows: layout, the enabling of "P" and "C", undoable switches and removal,
// rows whose connection is gone, and the stacked list of a holder's connections.

#include "ModulationEditorsTestSupport.h"

#include "ui/modulation/ModulationConnectionGUI.h"

namespace modulation_connection_gui_test
{

using namespace uitest;
using namespace modtest;

namespace
{

// Each test gets a fresh fixture. The row is declared last, so it is destroyed first, while the
// host it sits in and the graph its connection lives in still exist.
struct ConnectionRowFixture : LookFixture
{
    ConnectionRowFixture() { installEditors(); }

    /** A row for the connection inside the host, 600 wide. */
    ModulationConnectionGUI& rowFor (ModulationConnection* c)
    {
        // A second call replaces the previous row, and references from earlier calls then dangle.
        // Only the width is set: the height stays the one the row chose for itself, so tests can
        // check it.
        row = std::make_unique<ModulationConnectionGUI> (c);
        row->setBounds (0, 0, 600, row->getHeight());
        host.addAndMakeVisible (*row);
        return *row;
    }

    // Change messages are normally delivered later by the message loop. This hands over a pending
    // one at once, so a row can be checked right after its connection changed.
    static void flush (ModulationConnection* c) { c->dispatchPendingMessages(); }

    Graph g;
    itemtest::Host host;
    std::unique_ptr<ModulationConnectionGUI> row;
};

/** Holds connections in the order the test sets. */
struct Holder : ModulationConnectionSource
{
    // The pointers are not owned. Editing the array announces nothing, so a test has to send the
    // change message itself before a list takes notice.
    juce::Array<ModulationConnection*> getConnectionsHeld() override { return held; }
    juce::Array<ModulationConnection*> held;
};

} // namespace

TEST_F (ConnectionRowFixture, LaysOutItsControlsAtTheRowHeight)
{
    auto* source = g.addSource (new TestSource ("lfo"));
    auto& r = rowFor (g.a.connectSource (source, 0, nullptr));
    ASSERT_EQ (r.getHeight(), 24);

    // The six square controls take 24 each, 144 of the 600. The remaining 456 is shared equally by
    // the name, depth and lag, which gives 152 each.
    const struct
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    } expected[] = {
        { "target icon", r.targetIcon, { 0, 0, 24, 24 } },
        { "source icon", r.sourceIcon, { 24, 0, 24, 24 } },
        { "source name", r.sourceName, { 48, 0, 152, 24 } },
        { "mute", r.muteButton, { 200, 0, 24, 24 } },
        { "P", r.polyButton, { 224, 0, 24, 24 } },
        { "depth", r.depthSlider, { 248, 0, 152, 24 } },
        { "lag", r.lagSlider, { 400, 0, 152, 24 } },
        { "C", r.voiceConstantButton, { 552, 0, 24, 24 } },
        { "delete", r.deleteButton, { 576, 0, 24, 24 } },
    };

    for (auto& e : expected)
        EXPECT_EQ (e.component.getBounds(), e.bounds) << e.name;

    EXPECT_EQ (r.sourceName.getButtonText(), "lfo > a") << "the source, then the target";
    EXPECT_EQ (r.depthSlider.getMainParameter(), &r.getConnection()->getDepth());
    EXPECT_EQ (r.lagSlider.getMainParameter(), &r.getConnection()->getLag().getSpeed());
    EXPECT_EQ (r.depthSlider.getCaption(), "depth");
    EXPECT_EQ (r.lagSlider.getCaption(), "lag");

    writeSnapshot (r, "ModulationConnectionGUI");
    const auto image = snapshot (r);
    // A default colour is transparent black, so a pixel that differs from it has been painted.
    EXPECT_NE (image.getPixelAt (300, 12), juce::Colour()) << "the row paints its base box";
}

TEST_F (ConnectionRowFixture, EnablesPolyAndVoiceConstantByTheEndsOfTheConnection)
{
    // The first case has every flag on, and each later one turns a single flag off. "P" needs a
    // poly source, a source that is a target node and a poly target. "C" does without the poly
    // source, but also needs a per-voice target that allows voice constant.
    const struct
    {
        bool sourcePoly, sourceNode, targetPoly, perVoice, voiceConstantAllowed;
        bool polyEnabled, voiceConstantEnabled;
    } cases[] = {
        { true, true, true, true, true, true, true },
        { false, true, true, true, true, false, true },
        { true, false, true, true, true, false, false },
        { true, true, false, true, true, false, false },
        { true, true, true, false, true, true, false },
        { true, true, true, true, false, true, false },
    };

    for (auto& k : cases)
    {
        auto* source = g.addSource (new FlagSource ("s", k.sourcePoly, k.sourceNode));
        // The target's flags are set before the connection and the row are made, so both start
        // from the values of this case.
        g.a.setPoly (k.targetPoly);
        g.a.setPerVoice (k.perVoice);
        g.a.allowVoiceConstant (k.voiceConstantAllowed);
        auto& r = rowFor (g.a.connectSource (source, 0, nullptr));

        const auto where = ::testing::Message() << "source poly " << k.sourcePoly << ", source node " << k.sourceNode
                                                << ", target poly " << k.targetPoly << ", per voice " << k.perVoice
                                                << ", voice constant allowed " << k.voiceConstantAllowed;
        EXPECT_EQ (r.polyButton.isEnabled(), k.polyEnabled) << where;
        EXPECT_EQ (r.voiceConstantButton.isEnabled(), k.voiceConstantEnabled) << where;

        // The row goes before its connection does, and the next case starts with a target that has
        // no connections.
        row.reset();
        g.a.removeAllConnections (nullptr);
    }
}

TEST_F (ConnectionRowFixture, PolyAndVoiceConstantAreUndoableStepsAndPolyDisablesLag)
{
    auto* source = g.addSource (new FlagSource ("s", true, true));
    // The target must be poly before it is connected: with a mono target "P" would be disabled and
    // the first assertion would fail.
    g.a.setPoly (true);
    auto* c = g.a.connectSource (source, 0, nullptr);
    auto& r = rowFor (c);
    ASSERT_TRUE (r.polyButton.isEnabled());
    ASSERT_TRUE (c->isPoly()) << "a connection between poly ends starts poly";
    ASSERT_FALSE (r.lagSlider.isEnabled()) << "a poly connection has no lag";

    // triggerClick only posts the click, so the message loop has to run until the connection has
    // switched. The flush then brings the row's toggle and lag slider up to date.
    r.polyButton.triggerClick();
    runMessagesUntil ([&] { return ! c->isPoly(); });
    flush (c);
    EXPECT_FALSE (c->isPoly());
    EXPECT_FALSE (r.polyButton.getToggleState());
    EXPECT_TRUE (r.lagSlider.isEnabled());
    EXPECT_EQ (host.history.getUndoDescriptions(), juce::StringArray ("toggle poly"));

    // Undo acts on the connection; the row follows through the change message, hence the flush
    // before its controls are checked.
    host.history.undo();
    flush (c);
    EXPECT_TRUE (c->isPoly());
    EXPECT_TRUE (r.polyButton.getToggleState());
    EXPECT_FALSE (r.lagSlider.isEnabled());

    host.history.redo();
    flush (c);
    EXPECT_FALSE (c->isPoly());
    EXPECT_TRUE (r.lagSlider.isEnabled());

    // The starting value is remembered rather than assumed, so the test holds whichever way a new
    // connection starts.
    const bool constantBefore = c->isVoiceConstant();
    r.voiceConstantButton.triggerClick();
    runMessagesUntil ([&] { return c->isVoiceConstant() != constantBefore; });
    flush (c);
    EXPECT_NE (c->isVoiceConstant(), constantBefore);
    EXPECT_EQ (r.voiceConstantButton.getToggleState(), c->isVoiceConstant());
    // The newest step comes first; the redone "toggle poly" is still on the history behind it.
    EXPECT_EQ (host.history.getUndoDescriptions()[0], "toggle voice constant");

    host.history.undo();
    EXPECT_EQ (c->isVoiceConstant(), constantBefore);
}

TEST_F (ConnectionRowFixture, DeleteRemovesTheConnectionAsOneUndoableStep)
{
    auto* source = g.addSource (new TestSource ("lfo"));
    auto* c = g.a.connectSource (source, 0, nullptr);
    auto& r = rowFor (c);

    host.withHistory = false;
    r.deleteButton.triggerClick();
    // There is no change to wait for here, so the loop runs for a fixed time to let the posted
    // click arrive.
    runMessages (20);
    EXPECT_EQ (g.a.findConnection (source, 0), c) << "without a history nothing is removed";

    host.withHistory = true;
    r.deleteButton.triggerClick();
    runMessagesUntil ([&] { return g.a.findConnection (source, 0) == nullptr; });
    EXPECT_EQ (g.a.findConnection (source, 0), nullptr);
    EXPECT_EQ (g.connections.size(), 0);
    EXPECT_EQ (host.history.getUndoDescriptions(), juce::StringArray ("remove modulation"));

    host.history.undo();
    // The pointer is compared, so undo has to bring back the same connection object and not an
    // equal new one.
    EXPECT_EQ (g.a.findConnection (source, 0), c);
    EXPECT_EQ (g.connections.size(), 1);
}

TEST_F (ConnectionRowFixture, HoverHighlightsTheConnectionAndARowWithoutItsConnectionDoesNothing)
{
    auto* source = g.addSource (new TestSource ("lfo"));
    auto* c = g.a.connectSource (source, 0, nullptr);
    auto& r = rowFor (c);

    const auto before = snapshot (r).getPixelAt (300, 12);
    r.mouseEnter (mouseEvent (r, { 300, 12 }, {}));
    EXPECT_TRUE (c->isHighlighted());
    EXPECT_NE (snapshot (r).getPixelAt (300, 12), before) << "the highlight tints the row";
    r.mouseExit (mouseEvent (r, { 300, 12 }, {}));
    EXPECT_FALSE (c->isHighlighted());

    // The row stays alive while its connection is removed without a history. From here on its
    // getConnection() is null, and each handler called below has to cope with that.
    g.a.removeAllConnections (nullptr);
    ASSERT_EQ (r.getConnection(), nullptr);

    r.mouseEnter (mouseEvent (r, { 300, 12 }, {}));
    r.changeListenerCallback (nullptr);

    // The handlers are called directly, because a triggered click would need the message loop and
    // would be dropped by a disabled button.
    for (auto* b : std::initializer_list<juce::Button*> { &r.deleteButton, &r.polyButton, &r.voiceConstantButton, &r.sourceName })
        r.buttonClicked (b);

    snapshot (r);
    EXPECT_TRUE (host.history.getUndoDescriptions().isEmpty());
}

//==============================================================================
TEST_F (ConnectionRowFixture, ListStacksTheHoldersConnectionsAndRebuildsOnlyOnChange)
{
    Holder holder;
    ContextModulationConnectionsListGUI list (&holder);
    // The list was built for an empty holder and nothing has changed since, so it leaves the
    // height it is given alone.
    list.setSize (600, 50);
    EXPECT_EQ (list.getHeight(), 50) << "an unchanged empty holder costs nothing";
    EXPECT_EQ (list.getNumRows(), 0);

    auto* source = g.addSource (new TestSource ("lfo"));

    // One source on three targets gives three separate connections, held in the order a, b, c.
    for (auto* p : { &g.a, &g.b, &g.c })
        holder.held.add (p->connectSource (source, 0, nullptr));

    holder.sendSynchronousChangeMessage();
    ASSERT_EQ (list.getNumRows(), 3);
    EXPECT_EQ (list.getHeight(), 72);

    for (int i = 0; i < 3; ++i)
    {
        auto* r = dynamic_cast<ModulationConnectionGUI*> (list.getRowFor (i));
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getConnection(), holder.held[i]) << "row " << i;
        // Rows are stacked without gaps: row 2 starts at 48 and ends at 72, the height of the
        // list.
        EXPECT_EQ (r->getBounds(), juce::Rectangle<int> (0, 24 * i, 600, 24)) << "row " << i;
    }

    // A SafePointer turns null when its component is deleted, so it tells a kept row from a new
    // one even if the new one were to reuse the same address.
    juce::Component::SafePointer<juce::Component> top (list.getRowFor (0));
    holder.sendSynchronousChangeMessage();
    EXPECT_EQ (top.getComponent(), list.getRowFor (0)) << "no change, no rebuild";

    // The same three connections are held, now as c, b, a. The list must therefore compare the
    // order and not just the contents or the count.
    holder.held.swap (0, 2);
    holder.sendSynchronousChangeMessage();
    EXPECT_EQ (top.getComponent(), nullptr) << "a new order rebuilds";
    EXPECT_EQ (dynamic_cast<ModulationConnectionGUI*> (list.getRowFor (0))->getConnection(), holder.held[0]);

    // Going from three connections to none is a change, so the height drops to 0, unlike at the
    // start, where an empty list kept its 50.
    holder.held.clear();
    holder.sendSynchronousChangeMessage();
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_EQ (list.getHeight(), 0);
}

TEST_F (ConnectionRowFixture, ListOutlivesItsHolder)
{
    // The holder lives on the heap so that it can be destroyed while the list still exists.
    auto holder = std::make_unique<Holder>();
    auto* source = g.addSource (new TestSource ("lfo"));
    holder->held.add (g.a.connectSource (source, 0, nullptr));

    ContextModulationConnectionsListGUI list (holder.get());
    list.setSize (600, 0);
    // No change message has been sent, so the list picks up what the holder already has without
    // one.
    ASSERT_EQ (list.getNumRows(), 1);

    holder.reset();
    // The callback arrives after the holder is gone, so the list must notice that before asking it
    // for connections.
    list.changeListenerCallback (nullptr);
    EXPECT_EQ (list.getNumRows(), 1) << "the last rows stay until the view goes";
}

// A connection its target does not follow (a linear-phase band) is veiled and says why;
// it looks active again once the target follows it.
TEST_F (ConnectionRowFixture, AConnectionItsTargetDoesNotFollowIsVeiledWithTheReason)
{
    auto* source = g.addSource (new TestSource ("lfo"));
    auto& r = rowFor (g.a.connectSource (source, 0, nullptr));
    EXPECT_FALSE (r.showsUnfollowed());
    EXPECT_TRUE (r.sourceName.getTooltip().isEmpty());

    // The reason belongs to the target, not to the connection. The pending message is therefore
    // dispatched on the parameter, and flush() on the connection would not deliver it.
    g.a.setUnfollowedReason ("a linear-phase band is not modulated");
    g.a.dispatchPendingMessages();
    EXPECT_TRUE (r.showsUnfollowed());
    EXPECT_EQ (r.sourceName.getButtonText(), "lfo > a  (not followed)");
    // The tooltip wraps the target's reason between "Not followed: " and a full stop, so reasons
    // are given without one.
    EXPECT_EQ (r.sourceName.getTooltip(), "Not followed: a linear-phase band is not modulated.");

    g.a.setUnfollowedReason ({});
    g.a.dispatchPendingMessages();
    EXPECT_FALSE (r.showsUnfollowed());
    EXPECT_EQ (r.sourceName.getButtonText(), "lfo > a");
}

} // namespace modulation_connection_gui_test
