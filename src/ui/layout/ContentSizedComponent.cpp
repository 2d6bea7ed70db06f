/*
 * Stacks the children it owns along one axis and takes its own length from their sum. A child that
 * changes size triggers updateSize(), which resizes this component, and resized() then places the
 * children. Adding a child lays nothing out, so updateSize() has to follow.
 */
#include "ui/layout/ContentSizedComponent.h"

#include "ui/look/ShottyLook.h"

ContentSizedComponent::ContentSizedComponent (int o)
    : orientation (o)
{
}

ContentSizedComponent::~ContentSizedComponent()
{
    clear();
}

void ContentSizedComponent::addOwned (juce::Component* child, bool shown)
{
    if (child == nullptr)
        return;

    children.add (child);
    child->setVisible (shown);
    addChildComponent (child);
}

void ContentSizedComponent::replaceOwned (juce::Component* existing, juce::Component* replacement)
{
    const int index = children.indexOf (existing);

    // A refused replacement is not taken over and stays with the caller.
    if (index < 0 || replacement == nullptr)
        return;

    removeChildComponent (existing);
    // Keeps the index, and with it the position in the stack, while deleting the old child.
    children.set (index, replacement, true);
    addAndMakeVisible (replacement);
    updateSize();
}

void ContentSizedComponent::clear()
{
    // Children are detached before the array deletes them.
    removeAllChildren();
    children.clear();
}

int ContentSizedComponent::getChildExtent (juce::Component* child) const
{
    const auto own = orientation == leftToRight ? child->getWidth() : child->getHeight();
    return juce::jmax (ShottyLook::getInstance()->rowHeight, own);
}

int ContentSizedComponent::getContentExtent() const
{
    int total = 0;

    // Hidden children count too, so a place holder keeps its space.
    for (auto* child : children)
        total += getChildExtent (child);

    return total;
}

void ContentSizedComponent::resized()
{
    // Placing the children reports their new bounds back; those need no new layout.
    const juce::ScopedValueSetter<bool> busy (laying, true);
    int position = 0;

    // With a row height of 20, A of height 50 added before B of height 10 gives B at 0 with 20 and
    // A at 20 with 50.
    for (int i = children.size(); --i >= 0;)
    {
        auto* child = children.getUnchecked (i);
        const auto extent = getChildExtent (child);

        if (orientation == leftToRight)
            child->setBounds (position, 0, extent, getHeight());
        else
            child->setBounds (0, position, getWidth(), extent);

        position += extent;
    }
}

void ContentSizedComponent::updateSize()
{
    if (laying)
        return;

    const auto total = getContentExtent();

    // Setting an unchanged size would not call resized(), so the layout is run directly.
    if (getExtent() == total)
        resized();
    else if (orientation == leftToRight)
        setSize (total, getHeight());
    else
        setSize (getWidth(), total);
}
