#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rectangle that drives the bounds of components; every set announces itself. */
class BoundsDriver : public juce::ChangeBroadcaster,
                     public juce::Rectangle<int>
{
public:
    BoundsDriver() = default;
    ~BoundsDriver() override { masterReference.clear(); }

    void setBounds (int x, int y, int w, int h);
    void setFrom (const BoundsDriver& other);
    void setRectangle (const juce::Rectangle<int>& r);

    const juce::Rectangle<int>& getRectangle() const { return *this; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BoundsDriver)
};

/** A component whose bounds follow a driver's rectangle, offset and scaled. */
class BoundDrivenComponent : public juce::ChangeListener,
                             public juce::Component
{
public:
    explicit BoundDrivenComponent (BoundsDriver* driver);
    ~BoundDrivenComponent() override;

    /** Takes the driver's rectangle, moved by the offset and scaled outward to whole
        pixels. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The rectangle times the scale, left and top rounded down, right and bottom up. */
    static juce::Rectangle<int> scaleOutwards (juce::Rectangle<int> r, double scale);

    virtual double getDrawScale() { return 1.0; }
    virtual juce::Point<int> getDrawOffset() { return {}; }
    virtual BoundsDriver* getDriver() { return driver.get(); }

private:
    juce::WeakReference<BoundsDriver> driver;
};
