#pragma once

// Steps the EQ editor's journeys share: adding a band by a double-click, its handle on
// the graph, the band panel's controls, a row shown or hidden from the toolbar, pictures
// compared.

#include "support/AssembledEditor.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/layout/UIState.h"
#include "ui/params/ParameterSlider.h"

#include <cmath>
#include <vector>

namespace eqjourney
{
inline int typeOf (EQSceneBand& band)
{
    return juce::roundToInt (band.type.getValue());
}

inline EQAddAreaPane& addAreas (AssembledEditor& app)
{
    auto* pane = app.find<EQAddAreaPane>();
    EXPECT_NE (pane, nullptr);
    return *pane;
}

/** A point of the add-band areas, in fractions of their size. */
inline juce::Point<float> at (juce::Component& c, float x, float y)
{
    return { (float) c.getWidth() * x, (float) c.getHeight() * y };
}

/** The band's view of the type (its handle, its tile) once the views have rebuilt. */
template <typename View>
View* viewOf (AssembledEditor& app, EQSceneBand* band)
{
    View* view = nullptr;
    app.pumpUntil ([&] {
        view = app.find<View> (nullptr, [band] (View& v) { return v.getBand() == band; });
        return view != nullptr && view->isShowing();
    });
    return view;
}

/** The handle of the band once the handle layer has rebuilt and the handle stands where
    its band's values put it: a handle follows its band at the window's next frame, so a
    value just set may not have moved it yet, and a click there would miss it. */
inline EQBandGUIGraphic* handleOf (AssembledEditor& app, EQSceneBand* band)
{
    auto* handle = viewOf<EQBandGUIGraphic> (app, band);
    juce::Component::SafePointer<EQBandGUIGraphic> watched (handle);

    if (handle != nullptr)
        app.pumpUntil ([&] { return watched == nullptr || watched->getBounds().getCentre() == watched->getTargetCentre(); });

    return watched.getComponent();
}

inline int shownHandles (AssembledEditor& app)
{
    return app.findAll<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); }).size();
}

/** Bands added up to the count, of the three first types over the frequencies and gains,
    once the graph shows a handle for each. */
inline void makeBands (AssembledEditor& app, int count)
{
    auto& scene = app.getScene();

    for (int i = scene.getBands().size(); i < count; ++i)
        scene.createBand (nullptr, i % 3, 40.0 * std::pow (400.0, (i % 97) / 96.0), 0.3 * ((i % 7) - 3) / 3.0);

    app.pumpUntil ([&] { return shownHandles (app) == count; });
}

/** Bells of the same gain spread from 150 Hz up, added without an undo step; the bells
    once the graph shows a handle for each, none where it never did. */
inline std::vector<EQSceneBand*> addSpreadBells (AssembledEditor& app, int count)
{
    std::vector<EQSceneBand*> bells;

    for (int i = 0; i < count; ++i)
        bells.push_back (app.getScene().createBand (nullptr, 0, 150.0 * std::pow (1.9, i), 0.3));

    if (! app.pumpUntil ([&] { return shownHandles (app) == count; }))
        bells.clear();

    return bells;
}

/** The band panel's control with the ID (the panel of the band editor row). */
inline ParameterSlider* panelSlider (AssembledEditor& app, const juce::String& id)
{
    auto* row = app.findById ("SelectedBand");
    return row != nullptr ? dynamic_cast<ParameterSlider*> (app.findById (id, row)) : nullptr;
}

inline EQSceneBand* addBandByDoubleClick (AssembledEditor& app, float x, float y, juce::ModifierKeys keys = {})
{
    auto& pane = addAreas (app);
    const auto before = app.getBands();
    app.doubleClick (pane, at (pane, x, y), keys.withFlags (AssembledEditor::left));

    for (auto* band : app.getBands())
        if (! before.contains (band))
            return band;

    return nullptr;
}

/** Clicks the band's handle, so that the band is the selected one the panel edits;
    answers the handle, or null. */
inline EQBandGUIGraphic* selectByHandle (AssembledEditor& app, EQSceneBand* band)
{
    auto* handle = band != nullptr ? handleOf (app, band) : nullptr;

    if (handle != nullptr)
        app.click (*handle);

    return handle;
}

/** A bell added on the graph and selected, with an LFO made from the band panel's gain
    menu, whose editor the area below the editor shows. */
inline bool makeAnLFOOnABell (AssembledEditor& app)
{
    if (selectByHandle (app, addBandByDoubleClick (app, 0.5f, 0.5f)) == nullptr)
        return false;

    auto* gain = panelSlider (app, "BandGain");

    if (gain == nullptr)
        return false;

    app.rightClick (*gain);
    app.pumpUntil ([&] { return app.getMenuItems().contains ("lfo"); });

    if (! app.chooseMenuItem ("lfo"))
        return false;

    auto* area = app.getEditor().getSourceEditor();
    return area != nullptr && app.pumpUntil ([&] { return area->getEditor() != nullptr && area->getEditor()->isShowing(); });
}

/** Shows or hides a row with the EQ toolbar's toggle of the ID, by a click on it. */
inline void toggleRow (AssembledEditor& app, const juce::String& toggleId, const juce::String& rowId, bool shown)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById (toggleId));
    ASSERT_NE (toggle, nullptr) << toggleId;
    app.click (toggle->getButton());
    EXPECT_TRUE (app.pumpUntil ([&] {
        auto* row = app.findById (rowId);
        return row != nullptr && row->isShowing() == shown;
    })) << rowId;
}

/** Whether two pictures differ anywhere inside the area. */
inline bool differs (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}

} // namespace eqjourney
