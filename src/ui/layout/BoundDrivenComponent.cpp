/*
 * Lets a shared rectangle set the bounds of components. Each set on the driver posts a change
 * message, and a listening component then reads the rectangle, adds its offset and scales the sum
 * outward to whole pixels.
 */
#include "ui/layout/BoundDrivenComponent.h"

#include <cmath>

void BoundsDriver::setBounds (int newX, int newY, int newWidth, int newHeight)
{
    setRectangle ({ newX, newY, newWidth, newHeight });
}

void BoundsDriver::setFrom (const BoundsDriver& other)
{
    setRectangle (other.getRectangle());
}

void BoundsDriver::setRectangle (const juce::Rectangle<int>& r)
{
    // Assigns the rectangle part alone, so the listeners stay registered.
    juce::Rectangle<int>::operator= (r);
    sendChangeMessage();
}

//==============================================================================
BoundDrivenComponent::BoundDrivenComponent (BoundsDriver* d)
    : driver (d)
{
    if (d != nullptr)
    {
        d->addChangeListener (this);
        // Takes the bounds at once instead of at the next change. During construction the base
        // scale of 1.0 and the zero offset apply.
        changeListenerCallback (d);
    }
}

BoundDrivenComponent::~BoundDrivenComponent()
{
    if (auto* d = driver.get())
        d->removeChangeListener (this);
}

void BoundDrivenComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* d = driver.get())
        setBounds (scaleOutwards (d->getRectangle() + getDrawOffset(), getDrawScale()));
}

juce::Rectangle<int> BoundDrivenComponent::scaleOutwards (juce::Rectangle<int> r, double s)
{
    // Converting a double beyond the int range is undefined, so it is clamped first.
    auto limited = [] (double v)
    {
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
    };

    const auto left = limited (std::floor (r.getX() * s));
    const auto top = limited (std::floor (r.getY() * s));
    // With x 1, width 1 and scale 1.5 the edges 1.5 and 3.0 become 1 and 3, a width of 2. Adding
    // as double avoids int overflow.
    const auto right = limited (std::ceil (((double) r.getX() + r.getWidth()) * s));
    const auto bottom = limited (std::ceil (((double) r.getY() + r.getHeight()) * s));

    return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
}
