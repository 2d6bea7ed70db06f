/*
 * Shows a colour as a swatch and lets the user change it in a selector opened as a menu. Colour
 * travels both ways through change messages: a change in the shown object goes into the selector,
 * and a change in the selector goes to the colour listeners. The selector holds the colour that
 * paint() draws.
 */
#include "ui/layout/ColorPickerButton.h"

#include "ui/look/ShottyLook.h"

ColorPickerButton::ColorPickerButton (ColorableObject* o)
{
    const auto& look = *ShottyLook::getInstance();
    selector = std::make_unique<juce::ColourSelector> (15, 4, 7);
    selector->setColour (juce::ColourSelector::backgroundColourId, look.backgroundColour);
    selector->setColour (juce::ColourSelector::labelTextColourId, look.textColour);
    selector->setColour (juce::Slider::thumbColourId, look.highlightColour);
    selector->setSize (300, 300);
    // Asynchronous: a synchronous notification makes the selector read back its
    // sliders one at a time, mixing the new colour with the old one.
    selector->setCurrentColour (o != nullptr ? o->getColour() : juce::Colours::white, juce::sendNotification);
    selector->addChangeListener (this);
    setBufferedToImage (true);

    object = o;

    if (o != nullptr)
        o->addChangeListener (this);

    showMenu = [] (juce::PopupMenu& menu, juce::Component& target)
    { menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target)); };
}

ColorPickerButton::~ColorPickerButton()
{
    // The object is held weakly and may be gone by now.
    if (auto* o = object.get())
        o->removeChangeListener (this);

    selector->removeChangeListener (this);
}

juce::PopupMenu ColorPickerButton::createMenu()
{
    juce::PopupMenu menu;
    // The menu refers to the selector without owning it, so the button has to outlive the menu.
    // The false keeps clicks inside the selector from closing the menu.
    menu.addCustomItem (1, *selector, 300, 300, false);
    return menu;
}

void ColorPickerButton::mouseUp (const juce::MouseEvent& e)
{
    // On mouse up the modifiers still include the button being released.
    if (! e.mods.isRightButtonDown())
        return;

    auto menu = createMenu();

    if (showMenu)
        showMenu (menu, *this);
}

void ColorPickerButton::paint (juce::Graphics& g)
{
    const auto& look = *ShottyLook::getInstance();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The background goes first because a translucent colour lets it show through.
    look.fillRoundedBox (g, look.backgroundColour, 0.0f, 0.0f, w, h);
    look.fillRoundedBox (g, selector->getCurrentColour(), 0.0f, 0.0f, w, h);
    look.drawBevel (g, look.baseColour, 0.0f, 0.0f, w, h, 10.0f);
}

void ColorPickerButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == selector.get())
    {
        const auto colour = selector->getCurrentColour();

        // Listeners are plain pointers, so each must be removed before it is deleted.
        for (int i = listeners.size(); --i >= 0;)
            if (auto* l = listeners[i])
                l->colourChanged (colour);
    }
    else if (auto* o = object.get(); o != nullptr && source == static_cast<juce::ChangeBroadcaster*> (o))
    {
        // The selector reports this as a change of its own, so the colour listeners hear of it
        // too. Setting the colour it already has sends nothing, which ends the circle if a
        // listener writes it back to the object.
        selector->setCurrentColour (o->getColour(), juce::sendNotification);
    }

    // The button is buffered to an image, so a new colour shows only after a repaint.
    repaint();
}
