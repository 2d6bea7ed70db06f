// Switching between a skin and the standard editor as a user does it in the window's
// settings panel: the skin's controls move the bands, the panel stays over what the
// window shows, and the standard editor comes back with nothing of the skin left behind.
// Needs a display (scripts/display-tests.sh).

#include "SettingsAndFilesJourneyTestSupport.h"

namespace skin_switch_journey_test
{

using namespace shelljourney;
using namespace settings_and_files_journey_support;

namespace
{
/** Whether a click at the middle of the component would reach it: nothing of the
    window lies over it there. */
bool isOnTop (AssembledEditor& app, juce::Component& c)
{
    auto& editor = app.getEditor();
    auto* hit = editor.getComponentAt (editor.getLocalPoint (&c, c.getLocalBounds().getCentre()));
    return hit == &c || c.isParentOf (hit);
}

/** Each band's frequency setting as the window names and explains it. */
juce::StringArray frequencyTexts (AssembledEditor& app)
{
    juce::StringArray texts;

    for (auto* band : app.getBands())
        texts.add (band->frequency.getHostName() + " / " + band->frequency.getHelpText());

    return texts;
}
} // namespace

// The demo skin is chosen in the settings panel over an equaliser of three bands and
// the standard editor chosen back: the skin's band dial moves the first band of the
// list and gives no band's settings its words for good, the panel stays over what the
// window shows, the gear opens it at its first click after each switch, and the band
// list comes back without anything of the panel left on it.
TEST (SettingsAndFilesJourney, SwitchingBetweenASkinAndTheStandardEditorLeavesNothingBehind)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ASSERT_TRUE (DemoSkin::writeTo (productOf (app).getDataFolder().getChildFile ("skins").getChildFile ("demo")));

    for (const float x : { 0.3f, 0.5f, 0.7f })
        ASSERT_NE (addBandInTheMiddle (app, x), nullptr);

    auto& bandList = app.getScene().getBandList();
    ASSERT_EQ (bandList.size(), 3);
    auto* first = dynamic_cast<EQSceneBand*> (bandList.getItem (0));
    ASSERT_NE (first, nullptr);

    auto* toggle = dynamic_cast<EQToolbar*> (app.getEditor().getToolbar());
    ASSERT_NE (toggle, nullptr);
    app.click (toggle->getBandListToggle());
    ASSERT_TRUE (app.pumpUntil ([&] { auto* l = app.findById ("BandList"); return l != nullptr && l->isShowing(); }));
    const auto texts = frequencyTexts (app);

    // The skin, chosen in the panel: the panel stays over it.
    ASSERT_NE (openSettings (app), nullptr);
    chooseInPanel (app, "demo");
    ASSERT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }));
    auto* panel = app.findById ("AdvancedSettings");
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (! panel->isShowing() || isOnTop (app, *panel)) << "an open panel is not hidden behind the skin";

    // The gear: closes what is open, then opens at its next click.
    if (panel->isShowing())
        app.click (*app.findById ("GlobalSettings"));

    ASSERT_TRUE (app.pumpUntil ([&] { auto* p = app.findById ("AdvancedSettings"); return p == nullptr || ! p->isShowing(); }));
    panel = openSettings (app);
    ASSERT_NE (panel, nullptr) << "the first click of the gear after the switch opens the panel";
    EXPECT_TRUE (isOnTop (app, *panel));
    app.click (*app.findById ("GlobalSettings"));

    // The dial moves the first band of the list, not the one made last. Ready for the
    // drag is what a user's drag reaches: the dial shown, and nothing over its centre
    // (the closed panel's backdrop, still fading, included).
    VexoSkinCompParameterSlider* dial = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        dial = app.find<VexoSkinCompParameterSlider> (nullptr, [] (VexoSkinCompParameterSlider& s) {
            return s.isShowing() && dynamic_cast<BiquadFrequencyParameter*> (s.getMainParameter()) != nullptr;
        });
        return dial != nullptr && isOnTop (app, *dial);
    })) << (dial == nullptr ? "the skin shows no band frequency dial"
                                  : "the skin's band frequency dial stays covered after the panel closed: a drag on it would not reach it");
    EXPECT_EQ (dial->getMainParameter(), &first->frequency);

    juce::Array<double> before;

    for (auto* band : app.getBands())
        before.add (band->frequency.getValue());

    const auto centre = dial->getLocalBounds().toFloat().getCentre();
    app.drag (*dial, centre, centre.translated (0.0f, -40.0f));

    for (int i = 0; i < app.getBands().size(); ++i)
    {
        auto* band = app.getBands()[i];
        EXPECT_EQ (band->frequency.getValue() != before[i], band == first)
            << (band == first ? "dragging the skin's dial left the first band's frequency where it was"
                              : "dragging the skin's dial moved band " + std::to_string (i) + ", not the first");
    }

    // Only the bound setting takes the skin's words, while the skin is chosen.
    auto named = frequencyTexts (app);
    EXPECT_EQ (first->frequency.getHostName(), "band frequency");
    int renamed = 0;

    for (int i = 0; i < named.size(); ++i)
        renamed += named[i] != texts[i] ? 1 : 0;

    EXPECT_EQ (renamed, 1) << named.joinIntoString (", ");

    // Back to the standard editor, chosen in the panel.
    ASSERT_NE (openSettings (app), nullptr);
    chooseInPanel (app, MultiFxProduct::standardEditorChoice);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.find<SkinGUI>() == nullptr && app.find<EQAddAreaPane>() != nullptr; }));
    panel = app.findById ("AdvancedSettings");
    EXPECT_TRUE (panel == nullptr || ! panel->isShowing() || isOnTop (app, *panel)) << "an open panel is not hidden behind the editor";

    if (panel != nullptr && panel->isShowing())
        app.click (*app.findById ("GlobalSettings"));

    ASSERT_TRUE (app.pumpUntil ([&] { auto* p = app.findById ("AdvancedSettings"); return p == nullptr || ! p->isShowing(); }));
    auto* slots = LayoutSlotProvider::findFor (&app.getEditor());
    ASSERT_NE (slots, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return ! slots->getBackdrop().isVisible(); }))
        << "the closed panel's backdrop stays over the window";

    EXPECT_EQ (frequencyTexts (app), texts) << "the band's own words are back";

    // The band list as the window shows it is the band list as it paints itself now,
    // once what the switch set going has ended: its fades (run by the desktop's animator
    // on its timer), and the moment each renamed setting shows its value instead of its
    // name (a view's own timer ends it).
    auto* list = app.findById ("BandList");
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (list->isShowing());
    const auto stillChanging = [&] {
        juce::StringArray views;

        if (juce::Desktop::getInstance().getAnimator().isAnimating())
            views.add ("a fade");

        app.visit (list, [&] (juce::Component& c) {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
                views.add (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
        });
        return views;
    };
    ASSERT_TRUE (app.pumpUntil ([&] { return stillChanging().isEmpty(); }))
        << "the band list never settled after the switch: " << stillChanging().joinIntoString (", ") << " kept changing";
    EXPECT_TRUE (isOnTop (app, *list));
    const auto area = app.areaOf (*list);
    const auto picture = [&] { return app.render().getClippedImage (area).createCopy(); };

    // The picture the window keeps once it stays the same while the loop runs on across
    // a few frames: the views' own updates at the window's next frame (a row following
    // its band) have run. Pixels left over from something else would stay as well.
    juce::Image shown;
    ASSERT_TRUE (app.pumpUntil ([&] {
        const auto earlier = picture();
        app.pumpWhileTimerTicks (5);
        shown = picture();
        return samePictures (earlier, shown);
    })) << "the band list's picture kept changing after the switch";

    app.getEditor().repaint();
    const auto repainted = picture();
    EXPECT_TRUE (samePictures (shown, repainted)) << "pixels of something else were left on the band list";

    // And the gear opens the panel at its first click.
    panel = openSettings (app);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (isOnTop (app, *panel));
}

} // namespace skin_switch_journey_test
