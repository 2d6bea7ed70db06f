#include "../ui/UITestSupport.h"

#include "editor/MultiFXEditor.h"
#include "params/ParameterKinds.h"

using namespace uitest;

namespace
{
/** An element whose parameter list holds n parameters. */
struct GridElement : MultiFXChainElement
{
    explicit GridElement (int n)
    {
        for (int i = 0; i < n; ++i)
            parameters.addParameter (owned.add (new SimpleParameter ("p" + juce::String (i), 0.0, 1.0, 0.5)),
                                     "p" + juce::String (i));
    }

    ~GridElement() override { parameters.resetCount(); }

    juce::OwnedArray<SimpleParameter> owned;
};
} // namespace

TEST_F (LookFixture, ElementEditorsPlaceTheirSlidersOnTheGrid)
{
    GridElement element (7);

    MultiFXGUI strip (&element);
    EXPECT_EQ (strip.getNumSliders(), 5);
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 0, 140, 28));

    MultiFXEditor grid (&element);
    grid.setSize (400, 300);
    ASSERT_EQ (grid.getNumSliders(), 7);

    const juce::Point<int> expected[] = { { 20, 78 }, { 92, 78 }, { 164, 78 }, { 236, 78 }, { 308, 78 }, { 20, 150 }, { 92, 150 } };

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (grid.getSlider (i)->getMainParameter(), element.owned[i]);
        EXPECT_EQ (grid.getSlider (i)->getBounds(), juce::Rectangle<int> (expected[i].x, expected[i].y, 72, 72));
    }

    // Sizes too small for a cell, and a change message, keep the sliders as they are.
    auto* first = grid.getSlider (0);
    grid.setSize (2, 300);
    element.sendSynchronousChangeMessage();
    EXPECT_EQ (grid.getSlider (0), first);

    MultiFXEditor empty (nullptr);
    empty.setSize (400, 300);
    EXPECT_EQ (empty.getNumSliders(), 0);
}
