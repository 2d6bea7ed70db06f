// Whether a component is in view, and the watcher that tells when that may change.

#include "UITestSupport.h"

#include "ui/layout/ViewWatcher.h"

#include <memory>

namespace view_watcher_test
{

TEST (ViewWatcher, FollowsEveryParentsVisibilityAndTheParentsOfANewPlace)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    // A tree off the desktop: its top-level component's own flag does not count (its
    // holder paints it into images whatever the flag says).
    juce::Component top, middle, leaf, otherTop, elsewhere;
    top.addChildComponent (middle);
    middle.setVisible (true);
    middle.addAndMakeVisible (leaf);
    otherTop.addAndMakeVisible (elsewhere);

    int calls = 0;
    ViewWatcher watcher (leaf, [&] { ++calls; });
    EXPECT_FALSE (top.isVisible());
    EXPECT_TRUE (ViewWatcher::isInView (leaf));
    EXPECT_TRUE (ViewWatcher::isShownInTree (leaf));

    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool inView;
    };

    const Step steps[] = {
        { "a parent hidden", [&] { middle.setVisible (false); }, false },
        { "the parent shown again", [&] { middle.setVisible (true); }, true },
        { "the component hidden", [&] { leaf.setVisible (false); }, false },
        { "the component shown again", [&] { leaf.setVisible (true); }, true },
        { "the component moved under a hidden parent", [&] { elsewhere.setVisible (false); elsewhere.addChildComponent (leaf); }, false },
        { "the new parent shown", [&] { elsewhere.setVisible (true); }, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const int before = calls;
        step.act();
        EXPECT_GT (calls, before) << "the owner is told";
        EXPECT_EQ (ViewWatcher::isInView (leaf), step.inView);
        EXPECT_EQ (ViewWatcher::isShownInTree (leaf), step.inView);
    }

    // The old parents are no longer listened to.
    const int before = calls;
    middle.setVisible (false);
    top.setVisible (true);
    EXPECT_EQ (calls, before);
}

TEST (ViewWatcher, ParentsDeletedBeforeTheWatcherAndAWatchedComponentDeletedFirst)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto parent = std::make_unique<juce::Component>();
    auto leaf = std::make_unique<juce::Component>();
    parent->addAndMakeVisible (*leaf);

    int calls = 0;
    ViewWatcher watcher (*leaf, [&] { ++calls; });
    parent.reset(); // the leaf loses its parent
    EXPECT_GT (calls, 0);
    EXPECT_TRUE (ViewWatcher::isInView (*leaf));

    // A watcher that outlives its component does nothing.
    {
        auto other = std::make_unique<juce::Component>();
        auto holder = std::make_unique<juce::Component>();
        holder->addAndMakeVisible (*other);
        ViewWatcher orphan (*other, [&] { ++calls; });
        other.reset();
        holder->setVisible (false);
    }
}

} // namespace view_watcher_test
