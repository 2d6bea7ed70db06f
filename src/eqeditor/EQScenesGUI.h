#pragma once

#include "core/ModelReadForViews.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "ui/commands/VexoCommandTarget.h"
#include "ui/layout/SimpleStrecher.h"

/** A row of the equaliser's editor over the band view of an instance (the bands of the
    instances being edited): here the band list, tiles side by side. Its content is made
    anew whenever the selections or the references list change. */
class BandListHolder : public juce::Component,
                       public juce::ChangeListener
{
public:
    explicit BandListHolder (EQScenes* scenes);
    ~BandListHolder() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::Component* getContent() const { return content.get(); }

protected:
    /** The content over the band view of an instance's references list. */
    virtual std::unique_ptr<juce::Component> makeContent (EQScenesChildren& children);

private:
    /** Makes the content anew (the selections' messages come through the framework's own
        lists, beside a host's thread restoring the instance: see ModelViewRefresh). */
    void remakeContent();

    std::unique_ptr<juce::Component> content;
    juce::WeakReference<EQScenes> scenes;
    ModelViewRefresh contentRefresh { [this] { remakeContent(); } };
};

/** The row of the selected band's editor panel. */
class EditorHolder : public BandListHolder
{
public:
    explicit EditorHolder (EQScenes* scenes);

protected:
    std::unique_ptr<juce::Component> makeContent (EQScenesChildren& children) override;
};

/** The equaliser's editor ("EQMainLayout"): rows for the header ("EQMasterUI"), the
    selected band ("SelectedBand"), the graph, the references ("ReferencesList") and the
    band list ("BandList"), shown and hidden by the toolbar by their IDs. It carries out
    the window's "remove" command (the Delete key) on the bands. */
class EQScenesGUI : public SimpleStrecher,
                    public juce::ChangeListener,
                    public juce::KeyListener,
                    public VexoCommandTarget,
                    private ListListener
{
public:
    explicit EQScenesGUI (EQScenes* scenes);
    ~EQScenesGUI() override;

    void setResizeBorderVisible (bool visible);

    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    /** A row shown or hidden is also kept under its own ID in the UI state, where the
        toolbar's toggles read their states. */
    void componentVisibilityChanged (juce::Component&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;

    /** "remove": the band tile that holds the focus when its band is not selected,
        else the selected bands of the band view, in one undoable step. */
    bool perform (const InvocationInfo& info) override;

    /** The bands "remove" takes now. */
    juce::Array<EQSceneBand*> getBandsToRemove() const;

    enum MenuIds
    {
        purgeId = 1
    };

    /** The purge menu and its result (the menu is shown asynchronously at the mouse by
        presentMenu). */
    void buildPurgeMenu (juce::PopupMenu& menu);

    /** Whether a popup click that began on the component offers the purge menu: the
        editor itself, the references pane, and the empty area of the references list. */
    bool opensPurgeMenu (const juce::Component* clicked) const;
    void applyPurgeMenuResult (int result);
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    /** Where the monitor switch reads the modifier keys (the real-time state by default). */
    std::function<juce::ModifierKeys()> modifierQuery;

    juce::Component* getHeader() const { return header.getComponent(); }
    EditorHolder* getEditorHolder() const { return editorHolder.getComponent(); }
    BandListHolder* getBandListHolder() const { return bandListHolder.getComponent(); }
    juce::Component* getGraphPanel() const { return graphPanel.getComponent(); }
    juce::Component* getReferencesPane() const { return referencesPane.getComponent(); }
    juce::ResizableBorderComponent& getResizeBorder() { return *resizeBorder; }

    /** The graph's least height, in rows: what the shown rows leave it never goes below
        while the window is as large as they need, and the height at which the grid's
        level labels stand apart (at half of it they run into one another). */
    static constexpr int graphMinimumRows = 8;

    /** Makes the references pane of an instance; the references editor installs it.
        Without one the references row is an empty slot. */
    using ReferencesPaneMaker = std::function<std::unique_ptr<juce::Component> (EQScenes&)>;
    static void setReferencesPaneMaker (ReferencesPaneMaker maker);

    /** Makes this editor the equaliser's editor (in the element's editor frame) and the
        EQ toolbar its toolbar, the band panel its bands' editor and the tile their
        rows (the program calls it once at start-up). */
    static void installAsEQEditor();

private:
    juce::Component::SafePointer<juce::Component> header;
    juce::Component::SafePointer<EditorHolder> editorHolder;
    juce::Component::SafePointer<BandListHolder> bandListHolder;
    juce::Component::SafePointer<juce::Component> graphPanel;
    juce::Component::SafePointer<juce::Component> referencesPane;
    std::unique_ptr<juce::ResizableBorderComponent> resizeBorder;
    juce::WeakReference<EQScenes> scenes;

    /** The references row asks for its strip, a row per entry and one row's height of
        empty list below them, whatever the number of entries. */
    void fitReferencesRow();
    void itemAdded (List*, ListItem*) override;
    void itemRemoved (List*, ListItem*) override;

    /** The references list tells of entries on the thread that adds them (a host's,
        restoring): the row is fitted on the message thread, once it may read the list. */
    ModelViewRefresh referencesRowRefresh { [this] { fitReferencesRow(); } };
};
