#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's standard button: a sprite-sheet icon on a rounded base box with a
    bevel, white, or highlighted while toggled on. */
class IconButton : public juce::ShapeButton,
                   public juce::Button::Listener
{
public:
    /** Named by the button name, or by the icon id when that is empty. */
    explicit IconButton (const juce::String& iconName, const juce::String& buttonName = {});
    ~IconButton() override;

    const juce::String& getIconName() const { return iconName; }

    /** Changes the icon; the current id changes nothing. */
    void setIconName (const juce::String& id);

    /** An inactive button is drawn faded (alpha 0.3) and takes no clicks. */
    void setActive (bool active);

    /** Sets the toggle state without telling anyone, and recolours. */
    void setToggleStateQuietly (bool on);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override;

private:
    void applyIcon();

    juce::String iconName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

/** A transparent component that only paints the look-and-feel bevel over its area. */
class BevelOverlayComp : public juce::Component
{
public:
    BevelOverlayComp();
    void paintOverChildren (juce::Graphics&) override;
};
