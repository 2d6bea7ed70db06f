#pragma once

#include "core/ComponentServices.h"

/** The editor's one floating hint window under a target component, staying while the
    mouse is over it. Living outside the editor's components, it answers its content's
    lock, history and help lookups for its target. A process-wide instance. */
class CompPopup : public juce::Component,
                  public juce::Timer,
                  public juce::ChangeListener,
                  public juce::ComponentListener,
                  public LockSource,
                  public HistorySource,
                  public HelpRelay,
                  private juce::DeletedAtShutdown
{
public:
    static constexpr float shownAlpha = 0.7f;
    static constexpr int fadeMilliseconds = 500;
    static constexpr int closeAfterExitMilliseconds = 1000;

    static CompPopup* getInstance();

    /** The instance when one was made, else null (nothing is created). */
    static CompPopup* getInstanceWithoutCreating();

    ~CompPopup() override;

    /** Shows the content (owned from now on; the previous one is deleted) under the
        target; either may be null: null content only re-targets the present one. */
    void show (juce::Component* content, juce::Component* target);

    /** Where a popup of the size opens for a target (screen areas): centred below it,
        or above it when it does not fit below inside the target's window, and moved in
        to stay inside that window (an empty window: no limit). */
    static juce::Rectangle<int> placeBeside (juce::Rectangle<int> target, int width, int height, juce::Rectangle<int> window);

    /** Closes now (0) or after the interval; nothing when no popup was ever made. */
    static void closeAfter (int milliseconds);

    /** Stops a pending close. */
    void cancelClose() { stopTimer(); }

    void closeNow();

    juce::Component* getContent() const { return getNumChildComponents() > 0 ? getChildComponent (0) : nullptr; }
    juce::Component* getTarget() const { return target.get(); }
    float getTargetAlpha() const { return targetAlpha; }

    juce::CriticalSection& getLock() override;
    VexoHistory* getHistory() override;
    juce::Component* getHelpStandIn() override { return target.get(); }

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** A deleted target (the handle of a removed band) closes the popup at once: what it
        shows belongs to the target, and no mouse exit will come to close it. */
    void componentBeingDeleted (juce::Component&) override;

private:
    CompPopup();
    void positionAndFadeIn();

    float targetAlpha = 0.0f;
    juce::WeakReference<juce::Component> target;

    static inline CompPopup* instance = nullptr;
};
