/*
 * Gives a band's threshold and ratio sliders a context menu that opens on a popup-menu release.
 * buildContextMenu fills it and applyContextMenuResult takes the chosen number: the threshold
 * slider handles detectorId itself, and other results go through applyModulationResult to the main
 * parameter.
 */
#include "eqeditor/DynamicBandThresholdSlider.h"

#include "eqeditor/GraphSubscriptions.h"

namespace
{
/** A popup-menu release (right button or ctrl) opens the slider's own menu, also after
    a drag; every other release is the slider's. */
bool opensMenu (const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu();
}

void applyModulationResult (ParameterSlider& slider, int result, int targetIndex)
{
    auto* main = slider.getMainParameter();

    // A JUCE menu answers 0 when it is dismissed without a choice.
    if (main == nullptr || result == 0)
        return;

    const juce::ScopedLock sl (LockSource::findLock (&slider));
    main->handleModulationMenu (result, &slider, targetIndex);
}
} // namespace

//==============================================================================
DynamicBandThresholdSlider::DynamicBandThresholdSlider (EQSceneBand* b)
    : ToolbarSlider (b != nullptr ? &b->getCompressor().threshold : nullptr, {}, false),
      band (b)
{
}

void DynamicBandThresholdSlider::buildContextMenu (juce::PopupMenu& menu)
{
    if (auto* main = getMainParameter())
        main->addModulationMenu (menu, -1);

    auto* b = band.get();
    menu.addSeparator();
    // Ticked while the band has a detector band. With the band gone the item stays enabled, but
    // choosing it changes nothing.
    menu.addItem (detectorId, "bandpass detector", true, b != nullptr && b->hasDetectorBand());
}

void DynamicBandThresholdSlider::applyContextMenuResult (int result)
{
    if (result == detectorId)
    {
        if (auto* b = band.get())
        {
            // Lives to the end of this scope, so it spans the switch of the detector.
            const graph::ModelChange change (b, this);
            b->setBandPassDetector (! b->hasDetectorBand());
        }

        // Returns even when the band is gone, so that detectorId is not passed on as a modulation
        // choice.
        return;
    }

    applyModulationResult (*this, result, -1);
}

void DynamicBandThresholdSlider::mouseUp (const juce::MouseEvent& e)
{
    // A release that opens the menu does not reach the base slider's mouseUp.
    if (opensMenu (e))
        showContextMenu();
    else
        ToolbarSlider::mouseUp (e);
}

//==============================================================================
DynamicBandRatioSlider::DynamicBandRatioSlider (EQSceneBand* b)
    : ToolbarSlider (b != nullptr ? &b->ratio : nullptr, {}, false)
{
}

void DynamicBandRatioSlider::buildContextMenu (juce::PopupMenu& menu)
{
    if (auto* main = getMainParameter())
        main->addModulationMenu (menu, -1);
}

void DynamicBandRatioSlider::applyContextMenuResult (int result)
{
    applyModulationResult (*this, result, 0);
}

void DynamicBandRatioSlider::mouseUp (const juce::MouseEvent& e)
{
    if (opensMenu (e))
        showContextMenu();
    else
        ToolbarSlider::mouseUp (e);
}
