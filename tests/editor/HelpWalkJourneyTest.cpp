// Every control of the window the program assembles explains itself: resting the
// pointer on it shows its own help in the status line, never nothing and never the
// general text of the panel or row it lies in (a text two or more controls fall back
// to). Walked with a band selected, an LFO on the band's gain (its row, its connection
// and its editor below the rows), two snapshots, the band list and the references
// shown, then again with the settings open. Needs a display (scripts/display-tests.sh).

#include "../eqeditor/EQJourneySteps.h"

#include "editor/DemoSkin.h"
#include "editor/DocTool.h"
#include "editor/SkinGUI.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PresetList.h"
#include "plugin/VexoFrame.h"
#include "ui/analysers/GritComp.h"
#include "ui/layout/UIState.h"
#include "ui/params/ParameterPopup.h"

#include <map>
#include <typeinfo>

namespace help_walk_journey_test
{

using namespace eqjourney;

namespace
{
/** What the status line shows. */
struct Shown
{
    enum Kind { nothing, line, parameterRow, infoBar };
    Kind kind = nothing;
    juce::String text;
};

Shown statusOf (AssembledEditor& app)
{
    auto* bar = app.findById ("InlineHelpBar");
    auto* shown = bar != nullptr ? bar->getChildComponent (0) : nullptr;

    if (auto* row = dynamic_cast<ParameterAnalyzer*> (shown))
        return { Shown::parameterRow, row->getHelpText().trim() };

    if (auto* info = dynamic_cast<GritComp::InfoBar*> (shown))
        return { Shown::infoBar, info->getText().trim() };

    if (auto* label = dynamic_cast<juce::Label*> (shown))
        return { Shown::line, label->getText().trim() };

    return {};
}

/** Whether a line (cut to the bar's width with "...") is the start of the text. */
bool showsStartOf (const juce::String& shown, const juce::String& text)
{
    const auto start = shown.endsWith ("...") ? shown.dropLastCharacters (3).trim() : shown.trim();
    return start.isNotEmpty() && text.trim().startsWith (start);
}

/** A point of the component where the window finds the component itself under the
    pointer, if there is one. */
std::optional<juce::Point<float>> spotOf (juce::Component& c)
{
    for (auto fy : { 0.5f, 0.3f, 0.7f })
        for (auto fx : { 0.5f, 0.3f, 0.7f, 0.15f, 0.85f })
        {
            const juce::Point<float> local ((float) c.getWidth() * fx, (float) c.getHeight() * fy);

            if (juce::Desktop::getInstance().findComponentAt (c.localPointToGlobal (local).roundToInt()) == &c)
                return local;
        }

    return std::nullopt;
}

juce::String describe (juce::Component& c)
{
    juce::String path;

    for (auto* p = &c; p != nullptr && dynamic_cast<VexoFrameGUI*> (p) == nullptr; p = p->getParentComponent())
    {
        const auto id = p->getComponentID();
        const juce::String type (typeid (*p).name());
        path = (id.isNotEmpty() ? id : type.substring (0, 40)) + (path.isEmpty() ? "" : "/") + path;
    }

    return path;
}

/** One control as the walk met it. */
struct Visit
{
    juce::Component::SafePointer<juce::Component> control;
    juce::String where, ownTooltip, ownText;
    bool parameterControl = false;
    Shown shown;
};

/** Rests the pointer on every control shown inside `within` (the window when null) and
    reads the status line. A control inside a scrolled panel is scrolled into view first. */
std::vector<Visit> walk (AssembledEditor& app, juce::Component* within = nullptr)
{
    auto* help = DocTool::getInstance();
    auto* statusBar = app.findById ("InlineHelpBar");
    juce::Array<juce::Component*> all;
    app.visit (within != nullptr ? within : &app.getWindow(), [&] (juce::Component& c) { all.add (&c); });

    std::vector<Visit> visits;

    for (auto* candidate : all)
    {
        juce::Component::SafePointer<juce::Component> control (candidate);

        if (control == nullptr || statusBar->isParentOf (control) || control == statusBar)
            continue;

        if (auto* viewport = control->findParentComponentOfClass<juce::Viewport>())
            if (auto* viewed = viewport->getViewedComponent(); viewed != nullptr && viewed->isParentOf (control))
                if (! viewport->getLocalBounds().contains (viewport->getLocalArea (control, control->getLocalBounds())))
                {
                    viewport->setViewPosition (viewport->getViewPositionX(),
                                               juce::jmax (0, viewed->getLocalPoint (control, juce::Point<int>()).y - 4));
                    app.dispatchWaiting();
                }

        if (control == nullptr || ! control->isShowing() || control->getWidth() < 4 || control->getHeight() < 4)
            continue;

        const auto spot = spotOf (*control);

        if (! spot)
            continue;

        // The status line starts empty, so that what shows is this control's help.
        app.move (*statusBar, juce::Point<float> (2.0f, 2.0f));
        statusBar->deleteAllChildren();
        app.move (*control, *spot);

        // Over a graph the info bar shows at once and a control's own help after the
        // help delay: the line is read once no help waits for its delay.
        app.pumpUntil ([&]
                       {
                           const auto* renderer = control != nullptr ? HelpRenderer::findFor (control) : nullptr;
                           return statusOf (app).kind != Shown::nothing && (renderer == nullptr || ! renderer->isHelpPending());
                       },
                       400);
        app.dispatchWaiting(); // the line's own layout, posted as it changed

        if (control == nullptr)
            continue;

        Visit v;
        v.control = control;
        v.where = describe (*control);
        // A parameter's slider, or a settings row of one: over either the status line
        // shows the parameter's own row with its help.
        v.parameterControl = dynamic_cast<ParameterSlider*> (control.getComponent()) != nullptr
                             || dynamic_cast<ParameterPropertyComp*> (control.getComponent()) != nullptr;

        if (auto* client = dynamic_cast<juce::TooltipClient*> (control.getComponent()))
            v.ownTooltip = client->getTooltip().trim();

        v.ownText = help->getText (control->getComponentID()).trim();
        v.shown = statusOf (app);
        visits.push_back (v);
    }

    return visits;
}

/** Makes a source of the kind from the control's menu; the area below the rows then
    shows it. */
bool makeSource (AssembledEditor& app, juce::Component& control, const juce::String& kind)
{
    auto* area = app.getEditor().getSourceEditor();
    const auto* before = area != nullptr ? area->getShownSource() : nullptr;
    app.rightClick (control);

    if (area == nullptr || ! app.pumpUntil ([&] { return app.getMenuItems().contains (kind); }) || ! app.chooseMenuItem (kind))
        return false;

    // The source shows in the area with its row (and its editor, for a source that has one).
    const bool shown = app.pumpUntil ([&] {
        return area->getShownSource() != nullptr && area->getShownSource() != before && area->getSourceRow() != nullptr
               && area->getSourceRow()->isShowing() && (area->getEditor() == nullptr || area->getEditor()->isShowing());
    });
    EXPECT_TRUE (shown) << "the area below the rows never showed the new " << kind;
    app.dispatchWaiting();
    return shown;
}

/** The failures of a walk: controls that say nothing, controls with help of their own
    that show another text, and controls that show a text two or more of them fall back
    to (a panel's, a row's, a toolbar's). Walked strictly (an editor every part of which
    is a control: a source's, a skin), a control that falls back at all is one. */
juce::StringArray faultsOf (const std::vector<Visit>& visits, bool strict = false)
{
    auto* help = DocTool::getInstance();
    juce::StringArray faults;

    // What each fallback text is shown for: the help of a documented component above
    // the control.
    std::map<juce::String, juce::StringArray> fallbacks;

    const auto fallbackOwner = [&] (const Visit& v) -> juce::Component* {
        for (auto* p = v.control.getComponent() != nullptr ? v.control->getParentComponent() : nullptr; p != nullptr; p = p->getParentComponent())
        {
            const auto text = help->getText (p->getComponentID()).trim();

            if (text.isNotEmpty() && showsStartOf (v.shown.text, text))
                return p;
        }

        return nullptr;
    };

    for (const auto& v : visits)
    {
        const bool own = v.parameterControl || v.ownTooltip.isNotEmpty() || v.ownText.isNotEmpty();

        if (v.shown.kind == Shown::nothing || v.shown.text.isEmpty())
        {
            faults.add (v.where + ": says nothing");
            continue;
        }

        if (v.ownTooltip.isNotEmpty())
        {
            const bool shows = v.shown.kind == Shown::infoBar ? v.shown.text.contains (v.ownTooltip)
                                                              : showsStartOf (v.shown.text, v.ownTooltip);
            if (! shows)
                faults.add (v.where + ": shows \"" + v.shown.text + "\", not its tooltip \"" + v.ownTooltip + "\"");

            continue;
        }

        if (v.parameterControl)
        {
            // The parameter's row shows the parameter's own help, whatever panel or row
            // the control lies in.
            if (v.shown.kind == Shown::parameterRow)
                continue;

            faults.add (v.where + ": shows \"" + v.shown.text + "\", not its parameter's row");
        }
        else if (v.ownText.isNotEmpty())
        {
            if (v.shown.kind != Shown::line || ! showsStartOf (v.shown.text, v.ownText))
                faults.add (v.where + ": shows \"" + v.shown.text + "\", not its own help \"" + v.ownText.substring (0, 60) + "\"");

            continue;
        }

        if (! own && strict)
        {
            faults.add (v.where + ": shows \"" + v.shown.text.substring (0, 60) + "\", not help of its own");
            continue;
        }

        if (! own || v.parameterControl)
            if (auto* owner = fallbackOwner (v))
                fallbacks[owner->getComponentID()].add (v.where);
    }

    for (const auto& [id, controls] : fallbacks)
        if (controls.size() >= 2)
            for (const auto& where : controls)
                faults.add (where + ": shows the general text of \"" + id + "\" (" + juce::String (controls.size()) + " controls fall back to it)");

    return faults;
}
} // namespace

TEST (HelpWalkJourney, EveryControlShowsItsOwnHelpNeverAPanelsGeneralText)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& product = dynamic_cast<MultiFxProduct&> (*app.getFrame().getProduct());
    product.getHelpDelayParameter().setValue (nullptr, {}, true, 0.0);

    // A band, selected.
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    app.click (*handle);
    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);

    // Two snapshots in the toolbar's strip.
    auto* snapshot = app.findById ("SnapShotButton", app.findById ("GlobalMenu"));
    ASSERT_NE (snapshot, nullptr);
    app.click (*snapshot);
    app.click (*snapshot);
    ASSERT_TRUE (app.pumpUntil ([&] { return dynamic_cast<PresetListBase*> (app.getFrame().getProduct()->getStateObject())->getNumSnapshots() == 2; }));

    // The band list and the references row.
    for (auto* id : { "BandListButton", "ReferenceButton" })
    {
        auto* toggle = dynamic_cast<UIControllButton*> (app.findById (id));
        ASSERT_NE (toggle, nullptr) << id;
        app.click (toggle->getButton());
    }

    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); }));

    // An LFO on the gain: the source's row, the connection's row and the LFO's editor
    // below the rows. The whole window is walked with it.
    ASSERT_TRUE (makeSource (app, *gain, "lfo"));
    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("LFORate") != nullptr && app.findById ("LFORate")->isShowing(); }));
    AssembledEditor::save (app.render(), "orbalinde-help-walk");
    auto visits = walk (app);
    EXPECT_GT (visits.size(), 100u) << "the walk reached the window's controls";

    // The LFO's editor, then a drawn envelope and an envelope follower on the gain, each
    // walked in the area below the rows, where it shows with its row (an envelope's with
    // its shape in small): every part of a source's editor has help of its own.
    std::vector<Visit> sourceVisits;
    auto* area = app.getEditor().getSourceEditor();
    ASSERT_NE (area, nullptr);
    const auto inLFO = walk (app, area);
    EXPECT_GT (inLFO.size(), 8u);
    sourceVisits.insert (sourceVisits.end(), inLFO.begin(), inLFO.end());

    for (auto* kind : { "envelope", "input" })
    {
        SCOPED_TRACE (kind);
        gain = panelSlider (app, "BandGain");
        ASSERT_NE (gain, nullptr);
        ASSERT_TRUE (makeSource (app, *gain, kind));
        AssembledEditor::save (app.render(), juce::String ("orbalinde-help-walk-") + kind);
        const auto inArea = walk (app, area);
        EXPECT_GT (inArea.size(), 8u);
        sourceVisits.insert (sourceVisits.end(), inArea.begin(), inArea.end());
    }

    auto sourceFaults = faultsOf (sourceVisits, true);
    sourceFaults.removeDuplicates (false);
    EXPECT_TRUE (sourceFaults.isEmpty()) << sourceFaults.size() << " parts of the sources' editors without help of their own:\n  "
                                         << sourceFaults.joinIntoString ("\n  ");

    // The settings open over the editor, each row scrolled into view.
    auto* gear = app.findById ("GlobalSettings");
    ASSERT_NE (gear, nullptr);
    app.click (*gear);
    auto* settings = app.findById ("AdvancedSettings");
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return settings->isShowing(); }));
    AssembledEditor::save (app.render(), "orbalinde-help-walk-settings");
    const auto inSettings = walk (app, settings);
    EXPECT_GT (inSettings.size(), 30u) << "the walk reached the settings' rows";
    visits.insert (visits.end(), inSettings.begin(), inSettings.end());

    auto faults = faultsOf (visits);
    faults.removeDuplicates (false);
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " controls without help of their own:\n  " << faults.joinIntoString ("\n  ");
}

// The example skin: every part of it (its dials, its switch, its meter and the picture
// behind them) explains itself in its own words, none with the window's general text.
TEST (HelpWalkJourney, EveryPartOfTheExampleSkinShowsHelpOfItsOwn)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& product = dynamic_cast<MultiFxProduct&> (*app.getFrame().getProduct());
    product.getHelpDelayParameter().setValue (nullptr, {}, true, 0.0);
    ASSERT_TRUE (DemoSkin::writeTo (product.getDataFolder().getChildFile ("skins").getChildFile ("demo")));
    ASSERT_NE (addBandByDoubleClick (app, 0.5f, 0.5f), nullptr);
    ASSERT_TRUE (product.selectSkin ("demo"));

    SkinGUI* skin = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        skin = app.find<SkinGUI>();
        return skin != nullptr && skin->isShowing() && skin->getSkin() != nullptr && skin->getSkin()->getLoader().getProgress() >= 1.0;
    }));
    app.dispatchWaiting(); // the loaded skin laid out
    AssembledEditor::save (app.render(), "orbalinde-help-walk-skin");

    const auto visits = walk (app, skin);
    EXPECT_GE (visits.size(), 5u) << "the walk reached the skin's parts";
    auto faults = faultsOf (visits, true);
    faults.removeDuplicates (false);
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " parts of the skin without help of their own:\n  " << faults.joinIntoString ("\n  ");
}

} // namespace help_walk_journey_test
