#pragma once

#include "editor/FrameToolbar.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "ui/layout/UIState.h"

/** Empties the list selection of an instance's references list when the button it
    listens to is switched off. */
class ReferenceDeselector : public juce::Button::Listener
{
public:
    explicit ReferenceDeselector (EQScenes* scenes);
    void buttonClicked (juce::Button*) override;

private:
    juce::WeakReference<EQScenes> scenes;
};

/** The equaliser's toolbar, acting on the current instance (the one whose bands the
    editor edits, which may be another instance of the process: a frame in its colour
    then marks the toolbar). */
class EQToolbar : public MultiFxToolbar
{
public:
    EQToolbar (EQScenes* instance, MultiFxProduct* product);
    ~EQToolbar() override;

    /** References menu ids: "edit other" and "show other" of candidate i (fewer than
        maxCandidates are offered) and "done". */
    static constexpr int editOtherBase = 100000;
    static constexpr int showOtherBase = 200000;
    static constexpr int maxCandidates = 100000;
    static constexpr int doneId = 10000;

    /** The references menu: the instances other than this one, to show or edit. */
    void buildReferencesMenu (juce::PopupMenu& menu);
    void applyReferencesMenuResult (int result);

    /** How the menu is shown: asynchronously at the references toggle by default. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;

    /** The cells of one row: the eleven buttons and switches, and room for the preset
        bar and the undo strip. Narrower toolbars take two rows: the buttons, the undo
        strip and the help switch on top, the preset bar and the row toggles below. */
    int getNumItems() override { return 14; }
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The instance whose bands are edited: this one, or another chosen by "edit other". */
    EQScenes* getCurrentInstance();

    IconButton& getClearButton() { return *clearButton; }
    UIControllButton& getReferencesToggle() { return *referencesToggle; }
    UIControllButton& getBandListToggle() { return *bandListToggle; }
    UIControllButton& getEditorToggle() { return *editorToggle; }
    UIControllButton& getGraphToggle() { return *graphToggle; }
    UIControllButton& getAnalyserToggle() { return *analyserToggle; }
    ToolbarSlider& getLinearPhaseSwitch() { return *linearPhaseSwitch; }

private:
    std::unique_ptr<IconButton> clearButton;
    std::unique_ptr<UIControllButton> analyserToggle, referencesToggle, bandListToggle, editorToggle, graphToggle;
    std::unique_ptr<ToolbarSlider> linearPhaseSwitch;
    std::unique_ptr<ReferenceDeselector> referenceDeselector;
    std::unique_ptr<UIControllerButtonListener> headerController;
    juce::Array<juce::WeakReference<EQScenesInstanceReference>> menuCandidates; // by candidate index
    juce::WeakReference<EQScenes> scenes;
};
