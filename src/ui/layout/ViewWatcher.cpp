#include "ui/layout/ViewWatcher.h"

ViewWatcher::ViewWatcher (juce::Component& c, std::function<void()> callback)
    : component (&c), onChange (std::move (callback))
{
    c.addComponentListener (this);
    watchParents();
}

ViewWatcher::~ViewWatcher()
{
    forgetParents();

    if (auto* c = component.getComponent())
        c->removeComponentListener (this);
}

bool ViewWatcher::isShownInTree (const juce::Component& c)
{
    const auto* top = &c;

    for (; top->getParentComponent() != nullptr; top = top->getParentComponent())
        if (! top->isVisible())
            return false;

    // A tree off the desktop is drawn whenever its holder paints it, whatever the flag
    // of its top-level component says.
    return top->isVisible() || ! top->isOnDesktop();
}

bool ViewWatcher::isInView (const juce::Component& c)
{
    if (! isShownInTree (c))
        return false;

    auto* peer = c.getPeer();
    return peer == nullptr || ! peer->isMinimised();
}

void ViewWatcher::componentVisibilityChanged (juce::Component&)
{
    if (onChange != nullptr)
        onChange();
}

void ViewWatcher::componentParentHierarchyChanged (juce::Component& c)
{
    // The component itself is told whenever it or any parent moves to another parent or
    // onto or off the desktop (the parents below the move are told as well: those calls
    // add nothing). Its parents are listened to anew.
    if (&c != component.getComponent())
        return;

    forgetParents();
    watchParents();

    if (onChange != nullptr)
        onChange();
}

void ViewWatcher::componentBeingDeleted (juce::Component& c)
{
    parents.removeAllInstancesOf (&c);

    if (&c == component.getComponent())
        forgetParents();
}

void ViewWatcher::watchParents()
{
    if (auto* c = component.getComponent())
        for (auto* p = c->getParentComponent(); p != nullptr; p = p->getParentComponent())
        {
            p->addComponentListener (this);
            parents.add (p);
        }
}

void ViewWatcher::forgetParents()
{
    for (auto* p : parents)
        p->removeComponentListener (this);

    parents.clearQuick();
}
