#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

/** Told after a colour source changed its colour. */
class ColorListener
{
public:
    virtual ~ColorListener() = default;
    virtual void colourChanged (const juce::Colour& colour) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ColorListener)
};

/** An object that has a colour. */
class ColoredObject
{
public:
    virtual ~ColoredObject() = default;
    virtual juce::Colour getColour() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ColoredObject)
};

/** An object whose colour can be set; listening to another object's colour makes it
    take that colour over. */
class ColorableObject : public ColorListener,
                        public virtual AnyThreadBroadcaster,
                        public virtual ColoredObject
{
public:
    void colourChanged (const juce::Colour& colour) override { setColour (colour); }
    virtual void setColour (const juce::Colour& colour) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ColorableObject)
};

/** Stores its colour and tells its colour listeners, last registered first. */
class SimpleColorableObject : public ColorableObject
{
public:
    void setColour (const juce::Colour& colour) override;
    juce::Colour getColour() override { return colour; }

    void addColourListener (ColorListener* l) { colourListeners.addIfNotAlreadyThere (l); }
    void removeColourListener (ColorListener* l) { colourListeners.removeAllInstancesOf (l); }

private:
    juce::Colour colour;
    juce::Array<ColorListener*> colourListeners;
};

/** Whether an object depends on another. */
class Dependency
{
public:
    virtual ~Dependency() = default;
    virtual bool dependsOn (Dependency* other) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Dependency)
};

/** An object that depends on what it lists, and on whatever those depend on. */
class DependecyNode : public Dependency
{
public:
    virtual juce::Array<Dependency*> getDependencies() = 0;

    /** True when other is reachable through the dependencies; cycles are walked once. */
    bool dependsOn (Dependency* other) override;

private:
    bool reaches (Dependency* other, juce::Array<Dependency*>& visited);
};
