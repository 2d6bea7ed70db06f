#pragma once

#include "analysis/AnalyserReferences.h"
#include "ui/analysers/ChannelSwitcherGUI.h"
#include "ui/look/IconButton.h"

#include <map>

/** The row of one analyser reference: the referenced instance's name, which renames
    that instance when edited. An orphaned reference (no analyser bound) shows its name
    dimmed and cannot be renamed. */
class AnalyserReferenceGUI : public juce::Component
{
public:
    explicit AnalyserReferenceGUI (AnalyserReference* reference);
    ~AnalyserReferenceGUI() override;

    void resized() override;

    juce::Label& getNameLabel() noexcept { return nameLabel; }
    AnalyserReference* getReference() const { return reference.get(); }

protected:
    NamableObjectLabel nameLabel;
    juce::WeakReference<AnalyserReference> reference;

    JUCE_DECLARE_NON_COPYABLE (AnalyserReferenceGUI)
};

/** The row of a stereo analyser reference: the name line (not in the master's row),
    then the reference's channel switches with a button at the right: "add" in the
    master's row, which offers the analysers of the other instances, "delete" in the
    others. Every change is one undo step on the history above the row. */
class StereoAnalyzerReference::UI : public AnalyserReferenceGUI,
                                    public juce::Button::Listener
{
public:
    explicit UI (StereoAnalyzerReference* reference);
    ~UI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The add menu: one item per analyser of the shared list other than the own one,
        with id = its index + 1, ticked when a reference to it exists. Remembers which
        analyser each id stands for. */
    juce::PopupMenu buildAddMenu();

    /** Applies an id of the last built add menu: adds a reference to that analyser
        ("add reference") or removes the existing one ("remove reference"). Ids of
        analysers that have gone since the menu was built, and 0, do nothing. */
    void applyAddMenuResult (int result);

    /** Moves the reference to the trash of the history above ("remove reference");
        nothing without a history. */
    void removeReference();

    IconButton& getAddButton() noexcept { return addButton; }
    IconButton& getDeleteButton() noexcept { return deleteButton; }
    StereoAnalyzerChannelSwitcherGUI& getSwitcher() noexcept { return *switcher; }

    /** How the add menu is shown; the answer is handed to the callback once the menu
        closes (tests replace it). */
    using MenuShower = std::function<void (juce::PopupMenu&, juce::Component& target, std::function<void (int)> chosen)>;
    static MenuShower& menuShower();

private:
    void showAddMenu();

    IconButton deleteButton { "delete" };
    IconButton addButton { "add" };
    std::unique_ptr<StereoAnalyzerChannelSwitcherGUI> switcher;
    bool master = false;
    std::map<int, juce::String> menuAnalyserIds;

    JUCE_DECLARE_NON_COPYABLE (UI)
};

/** The rows of a view's references, stacked from the top: the master's row one row
    high, every other reference's row two rows high. The component sets its own height
    to the rows' total; every change message of the references builds all rows anew. */
class AnalyzerReferencesGUI : public juce::Component,
                              public juce::ChangeListener
{
public:
    explicit AnalyzerReferencesGUI (AnalyserReferences* references);
    ~AnalyzerReferencesGUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int getNumRows() const { return rows.size(); }
    juce::Component* getRow (int index) const { return rows[index]; }

private:
    juce::WeakReference<AnalyserReferences> references;
    juce::OwnedArray<juce::Component> rows;

    JUCE_DECLARE_NON_COPYABLE (AnalyzerReferencesGUI)
};
