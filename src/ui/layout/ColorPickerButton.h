#pragma once

#include "core/ColorableObject.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** A colour swatch; a right click opens a colour selector whose choices reach the
    colour listeners. Follows the colour of the object it shows while that lives. */
class ColorPickerButton : public juce::Component,
                          public juce::ChangeListener,
                          public juce::SettableTooltipClient
{
public:
    explicit ColorPickerButton (ColorableObject* object);
    ~ColorPickerButton() override;

    void addColorListener (ColorListener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeColorListener (ColorListener* l) { listeners.removeAllInstancesOf (l); }

    juce::ColourSelector& getSelector() { return *selector; }
    juce::Colour getCurrentColour() const { return selector->getCurrentColour(); }

    /** Builds the menu the right click shows: the selector as its one item. */
    juce::PopupMenu createMenu();

    /** Shows a built menu (replaceable, so tests need no screen). */
    std::function<void (juce::PopupMenu&, juce::Component&)> showMenu;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    std::unique_ptr<juce::ColourSelector> selector;
    juce::Array<ColorListener*> listeners;
    juce::WeakReference<ColorableObject> object;
};
