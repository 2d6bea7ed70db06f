#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Stacks owned children (top to bottom, or left to right) and sizes itself to them.
    The child added last comes first; each child takes at least a row height. */
class ContentSizedComponent : public juce::Component
{
public:
    enum Orientation
    {
        topToBottom = 0,
        leftToRight = 1
    };

    explicit ContentSizedComponent (int orientation);
    ~ContentSizedComponent() override;

    /** Takes the child and shows it (or keeps it hidden: a place holder). */
    void addOwned (juce::Component* child, bool shown = true);
    /** Puts the replacement (taken and shown) in the place of an owned child, which
        goes; then lays out again. */
    void replaceOwned (juce::Component* existing, juce::Component* replacement);
    void clear();
    int indexOf (juce::Component* child) const { return children.indexOf (child); }
    int getNumOwned() const { return children.size(); }
    int getOrientation() const { return orientation; }

    int getExtent() const { return orientation == leftToRight ? getWidth() : getHeight(); }
    int getChildExtent (juce::Component* child) const;
    int getContentExtent() const;

    /** Resizes to the content, or lays the children out again when the size fits. */
    void updateSize();

    void resized() override;
    void childBoundsChanged (juce::Component*) override { updateSize(); }

private:
    const int orientation;
    juce::OwnedArray<juce::Component> children;
    bool laying = false;
};
