#pragma once

#include "eq/EQScenesChildren.h"
#include "ui/look/IconButton.h"

/** The base of a reference entry's two option buttons, one for the shown set and one
    for the edit selection, with the reference's follow mode of that set. A left click
    in a list view toggles membership; any other click opens the options menu. */
class ReferenceOptionButton : public IconButton,
                              public juce::ChangeListener
{
public:
    enum class Kind
    {
        analyser,
        curve
    };

    ~ReferenceOptionButton() override;

    /** The colours for the reference's state (nothing while the reference is gone). */
    void updateColours();
    juce::Colour getNormalColour() const { return normalColour; }

    /** The reference goes into the set, or out of it when it is a member. */
    void toggleMembership();

    virtual void buildMenu (juce::PopupMenu& menu) = 0;

    /** Id 1 switches follow mode on, or off when it was on; other ids change nothing. */
    void applyMenuResult (int result);

    EQScenesInstanceReference* getReference() const { return reference.get(); }

    /** The owner's set this button stands for, or null once the owner is gone. */
    EQScenesChildren::ReferenceSelection* getSet() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateColours(); }
    void buttonStateChanged (juce::Button*) override {}
    void mouseUp (const juce::MouseEvent&) override;

    enum MenuIds
    {
        followSelectionId = 1,
        inputAnalyserId = 1000,
        outputAnalyserId = 2000,
        settingsId = 3000,
        okId = 666
    };

protected:
    ReferenceOptionButton (EQScenesInstanceReference* reference, Kind kind, const juce::String& icon);

    int getMode() const;

    juce::WeakReference<EQScenesInstanceReference> reference;

private:
    const Kind kind;
    juce::WeakReference<EQScenes> owner;
    juce::Colour normalColour;
};

/** The analyser button ("graph"): the reference in the shown set, its analyser follow
    mode, its input and output analyser channels and, for the own reference, the
    analyser settings. */
class GraphButton : public ReferenceOptionButton
{
public:
    explicit GraphButton (EQScenesInstanceReference* reference);
    void buildMenu (juce::PopupMenu& menu) override;
};

/** The curve button ("viewCurve"): the reference in the edit selection, its curve
    follow mode and, for the own reference, which channels' curves are visible. */
class CurveButton : public ReferenceOptionButton
{
public:
    explicit CurveButton (EQScenesInstanceReference* reference);
    void buildMenu (juce::PopupMenu& menu) override;
};
