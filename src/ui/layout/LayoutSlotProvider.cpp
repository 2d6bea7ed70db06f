/*
 * Shows one panel at a time on a backdrop laid over a host component, either at given bounds or at
 * a registered, named place. The store owns the open panel and remembers its owner, border and
 * slot name, while the provider owns only the backdrop, so a later provider on the same store can
 * bring the panel back with restoreSlots(). Showing goes from showInNamedSlot() through
 * showInSlot() to showBackdrop(); moves of the host or a place go through layOutSlot(). Closing
 * deletes the panel at once and lets the empty backdrop fade out.
 */
#include "ui/layout/LayoutSlotProvider.h"

#include "ui/look/ShottyLook.h"

namespace
{
juce::ComponentAnimator& animator()
{
    return juce::Desktop::getInstance().getAnimator();
}
} // namespace

//==============================================================================
LayoutStore::~LayoutStore()
{
    // Weak references to the store read null from here on, so a backdrop that hears the panel
    // being deleted finds no store to change.
    masterReference.clear();
    delete modalComponent.get();
}

LayoutStore& LayoutStore::forFrame (VexoFrame& frame)
{
    auto& attachment = frame.getAttachment ("layoutStore", [] { return std::make_unique<LayoutStore>(); });
    // The cast holds only while this attachment name is used for nothing but a LayoutStore.
    return static_cast<LayoutStore&> (attachment);
}

void LayoutStore::setModalComponent (juce::Component* component)
{
    // Setting the open component again must not delete it below.
    if (component == modalComponent.get())
        return;

    // The old panel is deleted on return, after the store already names the new one, so
    // componentBeingDeleted() does not take it for the open panel.
    std::unique_ptr<juce::Component> previous (modalComponent.get());
    modalComponent = component;
}

// Gives the component up without deleting it; a component that is not the open one is ignored.
void LayoutStore::releaseModalComponent (juce::Component* component)
{
    if (component == modalComponent.get())
    {
        modalComponent = nullptr;
        modalOwner = nullptr;
    }
}

//==============================================================================
LayoutSlotProvider::ModalBackdrop::ModalBackdrop (LayoutSlotProvider& o)
    : owner (o)
{
    setInterceptsMouseClicks (true, true);
}

LayoutSlotProvider::ModalBackdrop::~ModalBackdrop()
{
    // The animator belongs to the desktop and lives on after this backdrop.
    animator().removeChangeListener (this);
    stopWatching (nullptr);
}

void LayoutSlotProvider::ModalBackdrop::watch (juce::Component* component)
{
    // Returning early keeps the listener from being registered twice on one component.
    if (component == watched.get())
        return;

    stopWatching (nullptr);
    watched = component;

    if (component != nullptr)
        component->addComponentListener (this);
}

// Null stands for whatever is being watched; another component than the watched one changes
// nothing.
void LayoutSlotProvider::ModalBackdrop::stopWatching (juce::Component* component)
{
    if (auto* w = watched.get())
        if (component == nullptr || component == w)
            w->removeComponentListener (this);

    if (component == nullptr || component == watched.get())
        watched = nullptr;
}

void LayoutSlotProvider::ModalBackdrop::fadeTo (float alpha)
{
    // Remembered so that place() can restart a running fade towards the same alpha.
    fadingTo = alpha;
    animator().animateComponent (this, getBounds(), alpha, 0, false, 0.0, 0.0);
}

void LayoutSlotProvider::ModalBackdrop::place (juce::Rectangle<int> bounds)
{
    setBounds (bounds);

    // The animator ends a fade at the bounds it began at: one under way (the window laid
    // out again before the animator's next tick) ends here instead, or it would put the
    // backdrop and its panel back where the slot no longer is.
    if (animator().isAnimating (this))
        animator().animateComponent (this, bounds, fadingTo, 0, false, 0.0, 0.0);
}

void LayoutSlotProvider::ModalBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}

void LayoutSlotProvider::ModalBackdrop::resized()
{
    auto* child = getChildComponent (0);

    if (child == nullptr)
        return;

    juce::BorderSize<int> border;

    if (auto* s = owner.getStore())
        border = s->modalBorder;

    // Without a border, a 200 by 100 panel on a 400 by 300 backdrop is centred at (100, 100), and
    // one with no size yet gets the whole area. With a border of 10 on each side the panel gets
    // 380 by 280 at (10, 10).
    if (border.getTop() + border.getLeft() + border.getBottom() + border.getRight() == 0)
    {
        if (child->getWidth() > 0 && child->getHeight() > 0)
            child->centreWithSize (child->getWidth(), child->getHeight());
        else
            child->setBounds (getLocalBounds());
    }
    else
    {
        child->setBounds (border.subtractedFrom (getLocalBounds()));
    }
}

// The source is not looked at: the shared animator also reports on other components, and
// componentBeingDeleted() calls this directly with null.
void LayoutSlotProvider::ModalBackdrop::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also reports the start of a fade; only a finished fade-out hides.
    if (getAlpha() == 0.0f && ! animator().isAnimating (this))
    {
        setVisible (false);
        animator().removeChangeListener (this);
    }
}

void LayoutSlotProvider::ModalBackdrop::componentBeingDeleted (juce::Component& component)
{
    stopWatching (&component);

    auto* s = owner.getStore();

    // While one panel replaces another, the store already names the new one when the old one dies,
    // so the backdrop stays up.
    if (s == nullptr || &component != s->getModalComponent())
        return;

    // Deleted by someone else: the store must neither delete it again nor show it.
    s->releaseModalComponent (&component);
    setVisible (false);
    setAlpha (0.0f);
    changeListenerCallback (nullptr);
}

//==============================================================================
LayoutSlotProvider::LayoutSlotProvider (LayoutStore* storeToUse, juce::Component* hostComponent)
    : host (hostComponent), store (storeToUse), backdrop (*this)
{
    // Starts transparent and hidden, covering the host until a panel or a slot gives it other
    // bounds.
    backdrop.setAlpha (0.0f);

    if (hostComponent != nullptr)
    {
        hostComponent->addComponentListener (this);
        hostComponent->addChildComponent (backdrop);
        backdrop.setBounds (hostComponent->getLocalBounds());
    }
}

// Detaches the panel only if it still sits on this backdrop, since another provider on the same
// store may have taken it over.
LayoutSlotProvider::~LayoutSlotProvider()
{
    masterReference.clear();
    backdrop.stopWatching (nullptr);

    // The open component stays with the store for the next editor.
    if (auto* s = store.get())
        if (auto* modal = s->getModalComponent())
            if (modal->getParentComponent() == &backdrop)
                backdrop.removeChildComponent (modal);

    // Places are held weakly, so one deleted earlier reads as null and is skipped.
    for (juce::HashMap<juce::String, juce::WeakReference<juce::Component>>::Iterator i (slotPlaces); i.next();)
        if (auto* place = i.getValue().get())
            place->removeComponentListener (this);

    if (auto* h = host.get())
        h->removeComponentListener (this);
}

LayoutSlotProvider* LayoutSlotProvider::findFor (juce::Component* component)
{
    // The search starts at the component itself and the nearest provider wins; null in gives null
    // out.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* provider = dynamic_cast<LayoutSlotProvider*> (c))
            return provider;

    return nullptr;
}

void LayoutSlotProvider::registerSlotComponent (juce::Component* place, const juce::String& name)
{
    if (place == nullptr)
        return;

    place->addComponentListener (this);
    slotNames.addIfNotAlreadyThere (name);
    // A name registered again points to the new place.
    slotPlaces.set (name, place);
    // An open panel that waits for this slot, such as a restored one, moves here at once.
    layOutSlot (place);
}

void LayoutSlotProvider::showInNamedSlot (juce::Component* component, const void* owner, const juce::String& name,
                                          juce::BorderSize<int> border)
{
    auto* place = slotPlaces.contains (name) ? slotPlaces[name].get() : nullptr;

    if (place == nullptr)
    {
        // Nothing changes; a component handed over that is not the open one goes.
        if (store == nullptr || component != store->getModalComponent())
            delete component;

        return;
    }

    showInSlot (component, owner, placeBounds (*place), border);

    // showInSlot() clears the name, so it can only be set afterwards. layOutSlot() needs it to
    // keep the panel on its place.
    if (auto* s = store.get())
        s->modalSlotName = name;
}

// Takes ownership of the component on every path: it is stored or deleted.
void LayoutSlotProvider::showInSlot (juce::Component* component, const void* owner, juce::Rectangle<int> bounds,
                                     juce::BorderSize<int> border)
{
    auto* s = store.get();

    if (s == nullptr)
    {
        delete component;
        return;
    }

    s->modalSlotName = {};

    // The same owner calling again closes its panel, and a null component closes any panel. If A
    // has a panel open, a second call by A closes it, while a call by B replaces it.
    const bool close = (owner == s->modalOwner && s->getModalComponent() != nullptr) || component == nullptr;

    s->modalOwner = nullptr;
    s->modalBorder = border;

    if (! close)
    {
        // Deletes the panel shown before. If the open component is handed over by another owner,
        // it stays and only the owner changes.
        s->setModalComponent (component);
        s->modalOwner = owner;
        showBackdrop (component, bounds);
        return;
    }

    // A toggling call may hand over a new panel of its own; it is not kept.
    if (component != nullptr && component != s->getModalComponent())
        delete component;

    // Unwatched first, so that deleting the panel is not heard as a deletion from outside.
    backdrop.stopWatching (nullptr);
    s->setModalComponent (nullptr);

    // Closed at once for the mouse: what the window shows under the fading backdrop
    // takes the next click or drag, however late the fade ends.
    backdrop.setInterceptsMouseClicks (false, false);
    // The backdrop listens in order to hide itself once the fade has ended.
    animator().addChangeListener (&backdrop);
    backdrop.fadeTo (0.0f);
}

void LayoutSlotProvider::showBackdrop (juce::Component* component, juce::Rectangle<int> bounds)
{
    // A fade-out still under way must not hide the backdrop being shown.
    animator().removeChangeListener (&backdrop);
    // Undoes the click-through state that closing leaves behind.
    backdrop.setInterceptsMouseClicks (true, true);
    backdrop.watch (component);

    // Empty bounds keep the backdrop where it is, which restoreSlots() relies on.
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        backdrop.place (bounds);

    backdrop.addAndMakeVisible (component);
    // Adding a child does not lay it out, and neither does placing the backdrop at unchanged
    // bounds, so the layout is run here.
    backdrop.resized();

    if (! backdrop.isVisible())
    {
        backdrop.setAlpha (0.0f);
        backdrop.toFront (true);
        backdrop.fadeTo (0.9f);
        return;
    }

    // Shown again over what the host added since (a content made anew), which would
    // otherwise cover it.
    backdrop.toFront (false);

    if (animator().isAnimating (&backdrop))
    {
        // Still fading out from a close: fade back in instead.
        backdrop.fadeTo (0.9f);
    }
}

const void* LayoutSlotProvider::getModalOwner() const
{
    if (auto* s = store.get())
        return s->modalOwner;

    return nullptr;
}

void LayoutSlotProvider::restoreSlots()
{
    // The store keeps owner, border and slot name, so the panel comes back with them. If its slot
    // is not registered yet, registerSlotComponent() moves it later.
    if (auto* s = store.get())
        if (auto* modal = s->getModalComponent())
        {
            showBackdrop (modal, {});
            layOutSlot (nullptr);
        }
}

juce::Rectangle<int> LayoutSlotProvider::placeBounds (juce::Component& place) const
{
    auto* h = host.get();
    auto* parent = place.getParentComponent();

    if (h == nullptr || parent == nullptr || parent == h)
        return place.getBounds();

    // The backdrop is a child of the host, so it needs host coordinates: a place at (10, 20) in a
    // parent lying at (100, 50) in the host gives (110, 70).
    return h->getLocalArea (parent, place.getBounds());
}

void LayoutSlotProvider::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == host.get())
    {
        // The backdrop first covers the whole host; the next call then moves it to its named slot,
        // if it has one.
        backdrop.place (component.getLocalBounds());
        layOutSlot (nullptr);
        triggerAsyncUpdate();
    }
    else
    {
        layOutSlot (&component);
    }
}

// A null place stands for all slots, otherwise only the slot at that place is considered.
void LayoutSlotProvider::layOutSlot (juce::Component* place)
{
    auto* s = store.get();

    if (s == nullptr)
        return;

    // The panel may have come into the store through another provider, so watching is made sure of
    // here.
    if (auto* modal = s->getModalComponent())
        backdrop.watch (modal);

    for (const auto& name : slotNames)
    {
        auto* slotPlace = slotPlaces[name].get();

        if (slotPlace == nullptr || (place != nullptr && slotPlace != place))
            continue;

        // A panel shown at plain bounds has had its slot name cleared, so moving a named place
        // leaves it alone.
        if (name == s->modalSlotName)
            backdrop.place (placeBounds (*slotPlace));
    }
}
