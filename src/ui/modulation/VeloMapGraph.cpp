/*
 * Draws a map's steps as a filled curve and lets the mouse or a menu shape rewrite them. A press
 * stores the steps in the snapshot, drags write straight into the map, and the release compares
 * the two and records one undo step if they differ. A menu choice goes the same way, with the
 * snapshot from the press before it. The map's change message leads back to a repaint.
 */
#include "ui/modulation/VeloMapGraph.h"
#include "core/RepaintBeforeWork.h"

#include "core/ComponentServices.h"
#include "ui/look/ShottyLook.h"

template <typename Value>
VeloMapGraph<Value>::VeloMapGraph()
{
    presentMenu = [] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };
}

template <typename Value>
VeloMapGraph<Value>::~VeloMapGraph()
{
    if (auto* m = map.get())
        m->removeChangeListener (this);
}

template <typename Value>
void VeloMapGraph<Value>::setMap (DrawableMap* newMap)
{
    if (auto* m = map.get())
        m->removeChangeListener (this);

    map = newMap;

    if (newMap != nullptr)
        newMap->addChangeListener (this);

    repaint();
}

template <typename Value>
void VeloMapGraph<Value>::paint (juce::Graphics& g)
{
    auto* m = map.get();

    if (m == nullptr)
        return;

    g.fillAll (ShottyLook::getInstance()->backgroundColour);

    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path curve;

    {
        const juce::ScopedLock sl (m->getLock());
        const int n = m->getNumSteps();

        if (n == 0)
            return;

        curve.startNewSubPath (0.0f, (float) (1.0 - m->getStep (0)) * h);

        // One point per pixel column: at width 100 and 128 steps, x 50 gives 50 / 100 * 127 =
        // 63.5, so step 63 is read. A step of 1 lies at the top edge.
        for (int x = 1; (float) x < w; ++x)
            curve.lineTo ((float) x, (float) (1.0 - m->getStep ((int) ((float) x / w * (float) (n - 1)))) * h);
    }

    auto filled = curve;
    filled.lineTo (w, h);
    filled.lineTo (0.0f, h);
    filled.closeSubPath();

    g.setColour (juce::Colours::white.withMultipliedBrightness (0.5f));
    g.fillPath (filled);
    g.setColour (juce::Colours::white);
    g.strokePath (curve, juce::PathStrokeType (1.0f));
}

template <typename Value>
void VeloMapGraph<Value>::mouseDown (const juce::MouseEvent& e)
{
    auto* m = map.get();

    if (m == nullptr)
        return;

    lastMouseX = e.getPosition().x;
    lastMouseY = e.getPosition().y;
    // Has to precede the writes of the gesture, since undo returns to these values.
    m->copyStepsTo (snapshot);
    mouseDrag (e);
}

// The move since the last event is drawn as a line from its left to its right end, so a fast drag
// leaves no gaps. With 100 steps on 200 pixels, a move from x 40 to 60 has scale 0.5 and span 10
// and writes steps 20 to 29. A move with no width has span 0, so the loop does not run and nothing
// is divided by it.
template <typename Value>
void VeloMapGraph<Value>::mouseDrag (const juce::MouseEvent& e)
{
    auto* m = map.get();

    if (m == nullptr || ! e.mods.isLeftButtonDown() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto now = e.getPosition();
    bool written = false;

    {
        const juce::ScopedLock sl (m->getLock());
        const int n = m->getNumSteps();
        const Value h = (Value) getHeight();
        const Value scale = (Value) n / (Value) getWidth();
        const bool previousIsLeft = lastMouseX <= now.x;
        const int x0 = previousIsLeft ? lastMouseX : now.x;
        const Value yL = (Value) (previousIsLeft ? lastMouseY : now.y);
        const Value yR = (Value) (previousIsLeft ? now.y : lastMouseY);
        const Value span = (Value) std::abs (lastMouseX - now.x) * scale;

        for (int k = 0; (Value) k < span && n > 0; ++k)
        {
            const int index = juce::jlimit (0, n - 1, (int) ((Value) x0 * scale) + k);
            // With h 200, yL 100 and yR 50, k = 5 of span 10 gives 0.5 + 0.5 * 0.25 = 0.625.
            const Value value = ((Value) 1 - yL / h) - ((Value) k / span) * ((yR - yL) / h);
            m->setStep (index, (double) juce::jlimit ((Value) 0, (Value) 1, value), false);
            written = true;
        }
    }

    if (written)
        m->sendChangeMessage();

    lastMouseX = now.x;
    lastMouseY = now.y;
}

template <typename Value>
void VeloMapGraph<Value>::mouseUp (const juce::MouseEvent& e)
{
    if (map.get() == nullptr)
        return;

    if (! e.mods.isPopupMenu())
    {
        recordChange();
        return;
    }

    juce::PopupMenu menu;
    buildMenu (menu);
    // The menu answers later, when the graph may be gone.
    juce::Component::SafePointer<VeloMapGraph> self (this);

    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* graph = self.getComponent())
        {
            graph->applyMenuResult (result);
            graph->recordChange();
        }
    }));
}

template <typename Value>
void VeloMapGraph<Value>::buildMenu (juce::PopupMenu& menu)
{
    menu.addItem (sineId, "sine");
    menu.addItem (rectId, "rect");
    menu.addItem (rampId, "ramp");
    menu.addSeparator();
    menu.addItem (flipId, "flip y");
}

template <typename Value>
void VeloMapGraph<Value>::applyMenuResult (int result)
{
    auto* m = map.get();

    // A dismissed menu gives 0 and stops here; recordChange then finds no difference.
    if (m == nullptr || (result != sineId && result != rectId && result != rampId && result != flipId))
        return;

    ModulationBuffer values;
    m->copyStepsTo (values);
    const int n = values.size;

    for (int i = 0; i < n; ++i)
    {
        auto& v = values.data[i];

        switch (result)
        {
            case sineId: v = 0.5 * std::sin (juce::MathConstants<double>::twoPi * i / n) + 0.5; break;
            case rectId: v = i < n / 2 ? 0.0 : 1.0; break;
            // Dividing by n - 1 makes the last step 1: five steps give 0, 0.25, 0.5, 0.75, 1. A
            // single step would divide by zero and gets 0 instead.
            case rampId: v = n > 1 ? (double) ((float) i * (1.0f / (float) (n - 1))) : 0.0; break;
            default: v = 1.0 - v; break;
        }
    }

    m->setSteps (values.data, n);
}

template <typename Value>
void VeloMapGraph<Value>::recordChange()
{
    auto* m = map.get();

    if (m == nullptr)
        return;

    ModulationBuffer current;
    m->copyStepsTo (current);

    if (current.size == snapshot.size && std::equal (current.data, current.data + current.size, snapshot.data))
        return;

    HistorySource::beginTransaction ("change map", this);
    HistorySource::perform (new DrawableMap::UndoableChange (m, snapshot, current), this);
}

// The members are defined in this file, so a value type other than double needs its own line here.
template class VeloMapGraph<double>;
