/*
 * Checks the views of two modulation sources, an LFO and an envelope follower, by asking the
 * models for them and comparing exact bounds. The fixture registers the editors first; each model
 * then makes its component, which the test casts to the expected class, resizes and measures.
 * Further tests squeeze the rows until little more than their icons fits, and delete an LFO while
 * its views are still on the stack.
 */
#include "ui/curves/CurveEditors.h"
#include "ui/curves/CurveSourceRowGUI.h"
#include "ui/curves/CurveViewTestSupport.h"
#include "ui/curves/EnvelopeFollowerInlineUI.h"
#include "ui/curves/LFOGUI.h"

namespace source_editors_test
{

namespace
{

using Rect = juce::Rectangle<int>;

struct SourceEditors : uitest::LookFixture
{
    // Runs before each test body, so the editors are registered by the time a model is asked for
    // one.
    SourceEditors() { CurveEditors::registerWithProgram(); }
};

TEST_F (SourceEditors, LFOEditorStacksTheRateRowTheShapeAndThePhaseStrip)
{
    LFO lfo;
    std::unique_ptr<juce::Component> made (lfo.createEditor());
    auto* editor = dynamic_cast<LFOGUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 200, 200)) << "made at 200 x 200";

    struct Case { int w, h; Rect tempo, freq, shape, strip; };

    // The rate sliders share the top 24 pixels; an odd width gives its spare pixel to the right
    // one (101 = 50 + 51). The strip keeps its 20 pixels and the shape gets the rest: 200 - 24 -
    // 20 = 156. At height 40 nothing is left, so the shape shrinks to 0 and the strip runs 4
    // pixels past the bottom.
    for (auto c : { Case { 300, 200, { 0, 0, 150, 24 }, { 150, 0, 150, 24 }, { 0, 24, 300, 156 }, { 0, 180, 300, 20 } },
                    Case { 101, 40, { 0, 0, 50, 24 }, { 50, 0, 51, 24 }, { 0, 24, 101, 0 }, { 0, 24, 101, 20 } } })
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (editor->getTempoSlider().getBounds(), c.tempo) << c.w << " x " << c.h;
        EXPECT_EQ (editor->getFreqSlider().getBounds(), c.freq);
        EXPECT_EQ (editor->getShapeEditor().getBounds(), c.shape);
        EXPECT_EQ (editor->getPhaseStrip().getBounds(), c.strip);
    }

    // The strip shows the phase marker and takes no clicks of its own.
    EXPECT_EQ (editor->getPhaseStrip().getNumMarkerComponents(), 1);
    EXPECT_EQ (editor->getPhaseStrip().getMarkerComponent (0)->getMarker(), &lfo.getPhaseParameter());
}

TEST_F (SourceEditors, LFORowLaysOutTheSourceControlsAndThreeRateControls)
{
    LFO lfo;
    std::unique_ptr<juce::Component> made (lfo.createComponent());
    auto* row = dynamic_cast<LFOInlineGUI*> (made.get());
    ASSERT_NE (row, nullptr);
    row->setSize (400, 24);

    EXPECT_EQ (row->getIconButton().getBounds(), Rect (0, 0, 24, 24));
    EXPECT_EQ (row->getMuteButton().getBounds(), Rect (24, 0, 24, 24));
    EXPECT_EQ (row->getNameLabel().getBounds(), Rect (48, 0, 60, 24));
    // Two icons and the name take 24 + 24 + 60 = 108 pixels and the delete button the last 24. The
    // 268 between them split into 89, 89 and 90, the last control taking the remainder.
    EXPECT_EQ (row->getTempoSlider().getBounds(), Rect (108, 0, 89, 24));
    EXPECT_EQ (row->getFreqSlider().getBounds(), Rect (197, 0, 89, 24));
    EXPECT_EQ (row->getPhaseSlider().getBounds(), Rect (286, 0, 90, 24));
    EXPECT_EQ (row->getDeleteButton().getBounds(), Rect (376, 0, 24, 24));
    EXPECT_FALSE (row->getSoloButton().isVisible());
    // Both flags start out true, so the false results must have been written by the preview.
    bool self = true, children = true;
    row->getShapePreview().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "the preview takes no clicks";
    EXPECT_EQ (row->getPhaseSlider().getMainParameter(), &lfo.getPhaseParameter());
}

TEST_F (SourceEditors, FollowerRowPutsAttackReleaseAndGainAfterTheName)
{
    EnvelopeFollowerModulationSource follower;
    std::unique_ptr<juce::Component> made (follower.createComponent());
    auto* row = dynamic_cast<EnvelopeFollowerModulationSourceInlineUI*> (made.get());
    ASSERT_NE (row, nullptr);
    row->setSize (400, 24);

    EXPECT_EQ (row->getIconButton().getBounds(), Rect (0, 0, 24, 24));
    EXPECT_EQ (row->getAttackSlider().getBounds(), Rect (108, 0, 89, 24));
    EXPECT_EQ (row->getReleaseSlider().getBounds(), Rect (197, 0, 89, 24));
    EXPECT_EQ (row->getGainSlider().getBounds(), Rect (286, 0, 90, 24));
    EXPECT_EQ (row->getDeleteButton().getBounds(), Rect (376, 0, 24, 24));
    EXPECT_EQ (row->getGainSlider().getMainParameter(), &follower.getGainParameter());
}

// However narrow a source's row gets (down to its three icons), its delete button stays
// whole at the right end, every control lies inside the row, and none lies over another:
// the name gives way before the delete button covers it.
TEST_F (SourceEditors, ANarrowRowLaysNoControlOverAnotherAndKeepsItsDeleteButton)
{
    LFO lfo;
    EnvelopeFollowerModulationSource follower;
    // The rows are declared after their models and therefore destroyed before them.
    std::unique_ptr<juce::Component> rows[] = { std::unique_ptr<juce::Component> (lfo.createComponent()),
                                                std::unique_ptr<juce::Component> (follower.createComponent()) };

    const auto describe = [] (juce::Component& c) {
        const auto name = c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name());
        return "\"" + name + "\" at " + c.getBounds().toString();
    };

    for (auto& made : rows)
    {
        auto* row = dynamic_cast<CurveSourceRowGUI*> (made.get());
        ASSERT_NE (row, nullptr);

        // The three icons need 72 pixels. At 120 wide, 48 remain between them, less than the
        // name's usual 60; at 72 nothing remains.
        for (const int width : { 400, 160, 120, 96, 72 })
        {
            SCOPED_TRACE (juce::String (typeid (*row).name()) + " " + juce::String (width) + " wide");
            row->setSize (width, 24);
            EXPECT_EQ (row->getDeleteButton().getBounds(), Rect (width - 24, 0, 24, 24)) << "the delete button";

            juce::Array<juce::Component*> shown;

            for (auto* c : row->getChildren())
                if (c->isVisible() && ! c->getBounds().isEmpty())
                    shown.add (c);

            for (int i = 0; i < shown.size(); ++i)
            {
                EXPECT_TRUE (row->getLocalBounds().contains (shown[i]->getBounds()))
                    << describe (*shown[i]) << " lies outside the row";

                // Starting at i + 1 compares each pair once. Controls that merely touch at an edge
                // do not intersect and pass.
                for (int j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                        << describe (*shown[i]) << " covers " << describe (*shown[j]);
            }
        }
    }
}

TEST_F (SourceEditors, LFOEditorStaysQuietOnceTheLFOIsGone)
{
    auto lfo = std::make_unique<LFO>();
    LFOGUI editor (lfo.get());
    LFOInlineGUI row (lfo.get());
    editor.setSize (300, 200);
    row.setSize (400, 24);
    // From here both views hold a model that is gone. Painting them and laying one out at a new
    // size must not reach for it; the test passes by getting to its end.
    lfo.reset();

    (void) uitest::snapshot (editor);
    (void) uitest::snapshot (row);
    editor.setSize (200, 100);
    SUCCEED();
}

} // namespace

} // namespace source_editors_test
