/*
 * Checks the services a component finds by searching its parents (an undo history, a lock, a
 * parameter group and a help renderer), and what each search falls back to when no parent offers
 * one. Small holder components stand in for the real providers and are nested to build the chains
 * that are searched. The last tests cover property sections and the equality and cloning of tagged
 * items. Help delays are ended by calling timerCallback directly, so no test waits for a real
 * timer.
 */
#include "CoreTestObjects.h"
#include "core/TaggedItem.h"

namespace component_services_test
{

using namespace coretest;

namespace
{

// Answers with whatever pointer it was given, null included, so a test can tell a source that has
// no history from a parent that is no source at all.
struct HistoryHolder : public juce::Component, public HistorySource
{
    explicit HistoryHolder (VexoHistory* h) : history (h) {}
    VexoHistory* getHistory() override { return history; }
    VexoHistory* history;
};

struct LockHolder : public juce::Component, public LockSource
{
    juce::CriticalSection& getLock() override { return lock; }
    juce::CriticalSection lock;
};

struct Group : public juce::Component, public ParameterGroup
{
    bool showParameterReadouts() override { return true; }
};

/** An action that counts its calls and reports its deletion. */
struct ProbeAction : public juce::UndoableAction
{
    // The count and the flag are references to the test's own variables, so they can still be read
    // once the action has been deleted.
    ProbeAction (int& performs, bool& deletedFlag) : performed (performs), deleted (deletedFlag) {}
    ~ProbeAction() override { deleted = true; }
    bool perform() override { ++performed; return true; }
    bool undo() override { return true; }
    int& performed;
    bool& deleted;
};

} // namespace

TEST (ComponentServices, LookupsStartAtTheParentAndTheFirstSourceDecides)
{
    VexoHistory top, middle;
    HistoryHolder outer (&top);
    HistoryHolder inner (nullptr); // answers no history and so ends the search
    juce::Component leaf, sibling;
    outer.addChildComponent (inner);
    inner.addChildComponent (leaf);
    outer.addChildComponent (sibling);

    EXPECT_EQ (HistorySource::findHistory (&sibling), &top);
    EXPECT_EQ (HistorySource::findHistory (&inner), &top);   // not its own null answer
    EXPECT_EQ (HistorySource::findHistory (&leaf), nullptr); // stopped by the null source
    EXPECT_EQ (HistorySource::findHistory (&outer), nullptr); // the component itself is never asked
    EXPECT_EQ (HistorySource::findHistory (nullptr), nullptr);

    // With a history of its own, inner now answers for leaf before the search reaches outer and
    // its top history.
    inner.history = &middle;
    EXPECT_EQ (HistorySource::beginTransaction ("edit", &leaf), &middle);
    // outer has no parent to ask, so no transaction is begun and the result is null.
    EXPECT_EQ (HistorySource::beginTransaction ("edit", &outer), nullptr);
}

TEST (ComponentServices, PerformWithoutAHistoryAppliesAndDeletesTheAction)
{
    VexoHistory history;
    HistoryHolder holder (&history);
    juce::Component child, orphan;
    holder.addChildComponent (child);

    int performs = 0;
    bool deleted = false;
    // The result tells whether a history took the action. It is false here, yet the action has run
    // once and been deleted, so the caller must not touch it after the call in either case.
    EXPECT_FALSE (HistorySource::perform (new ProbeAction (performs, deleted), &orphan));
    EXPECT_EQ (performs, 1);
    EXPECT_TRUE (deleted);

    deleted = false;
    history.beginNewTransaction ("probe");
    EXPECT_TRUE (HistorySource::perform (new ProbeAction (performs, deleted), &child));
    // The count carries on from the first action: one call there and one here, so recording the
    // action does not run it twice.
    EXPECT_EQ (performs, 2);
    EXPECT_FALSE (deleted); // recorded
    EXPECT_TRUE (history.canUndo());
}

TEST (ComponentServices, LockAndGroupLookupsFallBack)
{
    LockHolder outer, inner;
    juce::Component leaf, orphan;
    outer.addChildComponent (inner);
    inner.addChildComponent (leaf);

    // findLock returns a reference, so addresses are compared to show which lock was found. As
    // with histories, a holder's own lock is not used for the holder itself: inner gets outer's.
    EXPECT_EQ (&LockSource::findLock (&leaf), &inner.lock);
    EXPECT_EQ (&LockSource::findLock (&inner), &outer.lock);
    EXPECT_EQ (&LockSource::findLock (&outer), &LockSource::getFallbackLock());
    EXPECT_EQ (&LockSource::findLock (&orphan), &LockSource::getFallbackLock());

    Group group;
    juce::Component control;
    group.addChildComponent (control);
    EXPECT_TRUE (ParameterGroup::findFor (&control).showParameterReadouts());
    EXPECT_FALSE (ParameterGroup::findFor (&orphan).showParameterReadouts());
    // A component without a group and a null component share one default group, so callers can use
    // the result without a null check.
    EXPECT_EQ (&ParameterGroup::findFor (&orphan), &ParameterGroup::findFor (nullptr));
}

//==============================================================================
namespace
{

struct HelpSource : public HelpCompSource
{
    explicit HelpSource (juce::String n) : name (std::move (n)) {}
    juce::Component* createHelpComponent() override { return new juce::Component (name); }
    juce::String name;
};

struct Renderer : public juce::Component, public HelpRenderer
{
    // A null source is logged as a word of its own, so a call made with null would show up in the
    // log and not pass for no call.
    void showHelpFor (HelpCompSource* s) override { shown.add (s != nullptr ? dynamic_cast<HelpSource*> (s)->name : "null"); }
    void showHelpForComponent (juce::Component* c) override { shown.add ("component " + c->getName()); }
    void handleDoubleClick() override { ++doubleClicks; }
    juce::StringArray shown;
    int doubleClicks = 0;
};

} // namespace

TEST (HelpRenderer, OnlyTheLastHoverIsShownWhenTheDelayEnds)
{
    Renderer renderer;
    juce::Component control;
    renderer.addChildComponent (control);
    HelpSource a ("A"), b ("B");

    // Both hovers fall within one delay; the second replaces the first, so A is never shown.
    HelpRenderer::notifyHover (&a, &control, true);
    HelpRenderer::notifyHover (&b, &control, true);
    EXPECT_TRUE (renderer.isHelpPending());
    EXPECT_TRUE (renderer.shown.isEmpty());

    renderer.timerCallback();
    EXPECT_EQ (renderer.shown.joinIntoString (","), "B");
    EXPECT_FALSE (renderer.isHelpPending());

    // Not delayed: shown at once. Leaving (null source) cancels a pending display.
    HelpRenderer::notifyHover (&a, &control, false);
    HelpRenderer::notifyHover (&b, &control, true);
    // b was still waiting when the null source arrived, so only a, shown at once, is added to the
    // log after B.
    HelpRenderer::notifyHover (nullptr, &control, true);
    EXPECT_FALSE (renderer.isHelpPending());
    EXPECT_EQ (renderer.shown.joinIntoString (","), "B,A");

    HelpRenderer::notifyDoubleClick (&control);
    EXPECT_EQ (renderer.doubleClicks, 1);
}

TEST (HelpRenderer, ASourceDeletedDuringTheDelayShowsNothing)
{
    Renderer renderer;
    juce::Component control;
    renderer.addChildComponent (control);

    auto source = std::make_unique<HelpSource> ("gone");
    renderer.setHelpSource (source.get());
    // The renderer still has this source pending when it is deleted, so it must notice the
    // deletion before the delay ends.
    source.reset();
    renderer.timerCallback();

    // An empty log means that showHelpFor was not even called with null.
    EXPECT_TRUE (renderer.shown.isEmpty());
    EXPECT_FALSE (renderer.isHelpPending());

    auto hovered = std::make_unique<juce::Component> ("hovered");
    renderer.setHoveredComponent (hovered.get());
    renderer.timerCallback();
    EXPECT_EQ (renderer.shown.joinIntoString (","), "component hovered");

    // The same component is set again and then deleted, so the log must stay at the one entry from
    // before.
    renderer.setHoveredComponent (hovered.get());
    hovered.reset();
    renderer.timerCallback();
    EXPECT_EQ (renderer.shown.size(), 1);

    // Without a renderer above, notifications are dropped.
    juce::Component orphan;
    HelpSource s ("s");
    // With no delay a renderer would show this at once; the orphan has none above it, so the call
    // has to return quietly.
    HelpRenderer::notifyHover (&s, &orphan, false);
    HelpRenderer::notifyDoubleClick (&orphan);
}

//==============================================================================
TEST (PropertySource, AddsOneStyledSectionOrNothing)
{
    struct Source : public PropertySource
    {
        // Makes new components on each call, because a PropertyPanel takes ownership of the
        // components added to it and deletes them.
        juce::Array<juce::PropertyComponent*> getPropertyComponents() override
        {
            juce::Array<juce::PropertyComponent*> result;

            for (int i = 0; i < count; ++i)
                result.add (new juce::TextPropertyComponent (juce::Value (juce::var ("v")), "p" + juce::String (i), 10, false));

            return result;
        }
        int count = 0;
    };

    juce::PropertyPanel panel;
    Source source;
    // With a count of 0 the source has no components, and the panel must not gain an empty
    // section.
    source.addPropertiesTo (panel);
    EXPECT_TRUE (panel.getSectionNames().isEmpty());

    source.count = 2;
    source.addPropertiesTo (panel);
    ASSERT_EQ (panel.getSectionNames(), juce::StringArray ("properties"));
    EXPECT_TRUE (panel.isSectionOpen (0));

    panel.setBounds (0, 0, 300, 400);
    // The section header plus two rows of 20 pixels.
    EXPECT_GE (panel.getTotalContentHeight(), 40);
    // Two rows take 40 of the height, which leaves less than 60 for the section header.
    EXPECT_LT (panel.getTotalContentHeight(), 100);
}

TEST (TaggedItems, EqualByValueAndKindWhateverTheirNames)
{
    // The arguments are value, kind and name. a and b differ in name alone, while otherKind
    // differs from a only in the case of its letters, so kinds are compared with case.
    SimpleTaggedItem a ("/presets/a.xml", "eqscenes", "A"), b ("/presets/a.xml", "eqscenes", "B"),
        otherKind ("/presets/a.xml", "EQScenes", "A"), otherValue ("/presets/b.xml", "eqscenes", "A");

    EXPECT_TRUE (a.equals (&b));
    EXPECT_FALSE (a.differsFrom (&b));
    EXPECT_FALSE (a.equals (&otherKind));
    EXPECT_FALSE (a.equals (&otherValue));
    EXPECT_FALSE (a.equals (nullptr));

    // The caller owns the clone. Its name is checked separately below because equals ignores names
    // and would not notice a lost one.
    std::unique_ptr<TaggedItemBase> clone (a.cloneTaggedItem());
    EXPECT_TRUE (clone->equals (&a));
    EXPECT_EQ (clone->getName(), "A");
    EXPECT_EQ (clone->getIconName(), "star");
}

} // namespace component_services_test
