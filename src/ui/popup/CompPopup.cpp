#include "ui/popup/CompPopup.h"

#include "ui/look/LookCachedImage.h"

namespace
{
juce::CriticalSection& creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

bool constructing = false;

juce::ComponentAnimator& animator()
{
    return juce::Desktop::getInstance().getAnimator();
}
} // namespace

CompPopup* CompPopup::getInstance()
{
    const juce::ScopedLock sl (creationLock());

    if (instance == nullptr && ! constructing)
    {
        const juce::ScopedValueSetter<bool> guard (constructing, true);
        instance = new CompPopup();
    }

    return instance;
}

CompPopup* CompPopup::getInstanceWithoutCreating()
{
    const juce::ScopedLock sl (creationLock());
    return instance;
}

CompPopup::CompPopup()
{
    setAlpha (0.0f);
    setFocusContainerType (FocusContainerType::none);
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

CompPopup::~CompPopup()
{
    animator().removeChangeListener (this);
    stopTimer();

    {
        const juce::ScopedLock sl (creationLock());

        if (instance == this)
            instance = nullptr;
    }

    if (auto* t = target.get())
        t->removeComponentListener (this);

    target = nullptr;
    deleteAllChildren();
}

void CompPopup::show (juce::Component* content, juce::Component* newTarget)
{
    if (content != nullptr)
    {
        deleteAllChildren();
        addAndMakeVisible (content);
        content->addComponentListener (this);

        // The content reads the model as it paints, in a window of its own outside the
        // editor's buffered image: it paints through one of its own, which shows the
        // picture it had while a host's thread rewrites the model.
        if (content->getCachedComponentImage() == nullptr)
            content->setCachedComponentImage (new LookCachedImage (*content));
    }

    if (newTarget != nullptr)
    {
        if (auto* old = target.get())
            old->removeComponentListener (this);

        target = newTarget;
        newTarget->addComponentListener (this);
    }

    positionAndFadeIn();
}

void CompPopup::positionAndFadeIn()
{
    auto* content = getContent();

    if (content == nullptr)
        return;

    juce::Rectangle<int> targetArea, window;

    if (auto* t = target.get())
    {
        targetArea = t->getScreenBounds();
        window = t->getTopLevelComponent()->getScreenBounds();
    }

    const auto bounds = placeBeside (targetArea, content->getWidth(), content->getHeight(), window);

    if (getAlpha() == 0.0f)
        setBounds (bounds);

    setFocusContainerType (FocusContainerType::focusContainer);

    if (! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary);

    // The window lives on between editors, and a window opened since it last showed lies
    // above it: shown again without a raise, it would sit under that editor's window,
    // and the pointer would reach the editor through it.
    toFront (false);

    setInterceptsMouseClicks (true, true);
    stopTimer();
    content->addMouseListener (this, true);

    if (animator().isAnimating (this) && animator().getComponentDestination (this) == bounds && targetAlpha != 0.0f)
    {
        if (isVisible())
            animator().animateComponent (this, bounds, getAlpha(), fadeMilliseconds, false, 0.0, 0.0);

        return;
    }

    targetAlpha = shownAlpha;
    animator().animateComponent (this, bounds, shownAlpha, fadeMilliseconds, false, 0.0, 0.0);
}

juce::Rectangle<int> CompPopup::placeBeside (juce::Rectangle<int> target, int width, int height, juce::Rectangle<int> window)
{
    juce::Rectangle<int> bounds (target.getX() + (target.getWidth() - width) / 2, target.getBottom(), width, height);

    if (window.isEmpty())
        return bounds;

    // Below the target while it fits there, else above it while that fits, else on the
    // side with more room; then moved in from the window's edges.
    const int below = window.getBottom() - target.getBottom(), above = target.getY() - window.getY();

    if (height > below && (height <= above || above > below))
        bounds.setY (target.getY() - height);

    return bounds.constrainedWithin (window);
}

void CompPopup::closeAfter (int milliseconds)
{
    auto* popup = getInstanceWithoutCreating();

    if (popup == nullptr)
        return;

    if (milliseconds == 0)
        popup->closeNow();
    else
        popup->startTimer (milliseconds);
}

void CompPopup::closeNow()
{
    setFocusContainerType (FocusContainerType::none);
    setInterceptsMouseClicks (false, false);

    if (targetAlpha != 0.0f)
    {
        targetAlpha = 0.0f;
        animator().animateComponent (this, getBounds(), 0.0f, fadeMilliseconds, false, 0.0, 0.0);
        animator().addChangeListener (this);
    }
}

juce::CriticalSection& CompPopup::getLock()
{
    if (auto* t = target.get())
        return LockSource::findLock (t);

    return LockSource::getFallbackLock();
}

VexoHistory* CompPopup::getHistory()
{
    return HistorySource::findHistory (target.get());
}

void CompPopup::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void CompPopup::timerCallback()
{
    closeNow();
    stopTimer();
}

void CompPopup::mouseEnter (const juce::MouseEvent&)
{
    stopTimer();
}

void CompPopup::mouseExit (const juce::MouseEvent&)
{
    startTimer (closeAfterExitMilliseconds);
}

void CompPopup::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also announces the start of the fade; only its end counts.
    if (animator().isAnimating (this))
        return;

    if (getAlpha() == 0.0f)
        setVisible (false);

    animator().removeChangeListener (this);
}

void CompPopup::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    if (&component == getContent() && wasResized)
        setSize (component.getWidth(), component.getHeight());
    else if (wasMoved && isVisible() && &component == target.get())
        positionAndFadeIn();
}

void CompPopup::componentBeingDeleted (juce::Component& component)
{
    if (&component != target.get())
        return;

    component.removeComponentListener (this);
    target = nullptr;
    stopTimer();
    closeNow();
}
