#pragma once

#include "params/ModulationList.h"
#include "core/ContextEditorManager.h"

#include <functional>

/** A context editor that needs more height than the display's minimumEditorHeight to
    stay usable (its controls and a curve of a workable height) says how much. */
class MinimumHeightProvider
{
public:
    virtual ~MinimumHeightProvider() = default;
    virtual int getMinimumHeight() const = 0;
};

/** The window's area for the active context editor: the active source's row, its
    connections' rows (for an effect element, whose editor is elsewhere, only these),
    the connections last made from a control's menu, and the source's editor. Manager
    and connection list are held weakly; rows are rebuilt only when the shown source or
    connections change, so a depth drag keeps its row. */
class ContextEditorDisplay : public juce::Component,
                             public juce::ChangeListener
{
public:
    ContextEditorDisplay (ContextEditorManager* manager, ModulationList* connections);
    ~ContextEditorDisplay() override;

    /** Told whenever getPreferredHeight changes (the window lays itself out again). */
    std::function<void()> onPreferredHeightChanged;

    /** The rows' and editor's heights together; 0 while nothing is shown. */
    int getPreferredHeight() const { return preferredHeight; }

    /** The least height that still shows every row and a usable editor (at most
        minimumEditorHeight of it, or what an editor that is a MinimumHeightProvider
        asks for); 0 while nothing is shown. */
    int getMinimumHeight() const;

    ContextEditorSource* getShownSource() const { return shownSource.get(); }
    juce::Component* getSourceRow() const { return sourceRow.get(); }
    juce::Component* getEditor() const { return editor.get(); }
    int getNumConnectionRows() const { return connectionRows.size(); }
    juce::Component* getConnectionRow (int index) const { return connectionRows[index]; }

    /** Looks at the active source and the connections again. */
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The height an editor without a size of its own gets. */
    static constexpr int defaultEditorHeight = 180;

    /** The editor's share of the minimum height when the window is short of room. */
    static constexpr int minimumEditorHeight = 96;

private:
    ContextEditorSource* findActiveSource() const;
    juce::Array<ModulationConnection*> findConnections (ContextEditorSource* active) const;
    int computePreferredHeight() const;

    juce::WeakReference<ContextEditorManager> manager;
    juce::WeakReference<ModulationList> list;
    juce::WeakReference<ContextEditorSource> shownSource;
    bool showsSource = false;
    juce::Array<juce::WeakReference<ModulationConnection>> shownConnections;
    std::unique_ptr<juce::Component> sourceRow, editor;
    juce::OwnedArray<juce::Component> connectionRows;
    int preferredHeight = 0;
    int editorHeight = 0; // the editor's own height when made (the area may give it less)

    JUCE_DECLARE_NON_COPYABLE (ContextEditorDisplay)
};
