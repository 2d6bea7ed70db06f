#pragma once

#include "core/RepaintBeforeWork.h"
#include "editor/FocusKeeper.h"
#include "editor/FrameToolbar.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/context/FrameContextEditors.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/layout/UIState.h"
#include "ui/look/FaintResizableBorder.h"
#include "ui/status/StatusBar.h"

#include <juce_opengl/juce_opengl.h>

#include <optional>

/** Answers the product to the components below it. */
class ProductSource
{
public:
    virtual ~ProductSource() = default;
    virtual Product* getProduct() = 0;
};

/** The editor window of the processor: the product's toolbar on top, its content in
    the middle (registered as the layout slot "product"), the status bar at the
    bottom. It keeps its size in the processor ("guiw"/"guih"), answers the services
    its components look for (history, lock, UI state, context editors, layout slots,
    help display, product), runs the standard commands and shows hover help. */
class VexoFrameGUI : public juce::AudioProcessorEditor,
                     public juce::Button::Listener,
                     public juce::ChangeListener,
                     public AudioDragAndDropContainer,
                     public VexoCommandTarget,
                     public LayoutSlotProvider,
                     public HistorySource,
                     public LockSource,
                     public HelpRenderer,
                     public ContextEditorManager::Source,
                     public UIStateSource,
                     public ProductSource,
                     private RepaintBeforeWork::BusyListener
{
public:
    explicit VexoFrameGUI (VexoFrame* frame);
    ~VexoFrameGUI() override;

    /** Makes this window the processor's editor and the slider the parameters'
        control (the program calls it once at start-up). */
    static void installAsFrameEditor();

    //==============================================================================
    /** The status bar's height for a content width: narrow contents get taller lines. */
    static int statusHeight (int contentWidth);

    FrameToolbar* getToolbar() const { return toolbar.get(); }
    juce::Component* getContent() const { return content.get(); }

    /** The area below the content that shows the active source's editor and the
        connections being edited (the layout slot "source editor"). */
    ContextEditorDisplay* getSourceEditor() const { return sourceEditor.get(); }
    juce::Component* getStatusBar() const { return statusBar.get(); }
    juce::CallOutBox* getHelpCallout() const { return helpCallout.get(); }
    juce::Component* getHelpTarget() const { return helpTarget.get(); }
    juce::ComponentBoundsConstrainer& getConstrainer() { return constrainer; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override {}
    void parentHierarchyChanged() override;
    /** Told once in a process, on the message thread, when an editor has painted its
        window for the first time (the stand-alone application's start is timed up to
        it); null tells nothing. */
    static void setFirstPaintListener (std::function<void()> listener);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    /** Whether the frame's power is off: the editor is veiled. */
    bool isSwitchedOff() const;

    /** Tab moves between text fields alone (see FocusKeeper). */
    bool keyPressed (const juce::KeyPress& key) override { return focusKeeper.keyPressed (key); }
    void resized() override;
    /** A content that changes its own size resizes the editor around it (see
        fitAround). */
    void childBoundsChanged (juce::Component*) override;

    juce::XmlElement* getUIStateXml() override;
    Product* getProduct() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    VexoHistory* getHistory() override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;
    juce::CriticalSection& getLock() override;
    ContextEditorManager* getContextEditorManager() override;
    int getHelpDelay() override;
    void showHelpFor (HelpCompSource* source) override;
    void showHelpForComponent (juce::Component* component) override;
    /** The status line shows the component's new text when it shows that component's. */
    void helpTextChanged (juce::Component* component) override;
    void handleDoubleClick() override;

    //==============================================================================
    /** Where "save" asks for its file (a native chooser unless replaced); the callback
        gets an empty file when cancelled. */
    using SaveChooser = std::function<void (std::function<void (const juce::File&)>)>;
    static void setSaveChooser (SaveChooser chooser);

    /** The program's own "save" chooser: it lists the files ("*.xml") of a folder, so
        that one can be picked, and asks before overwriting it. The desktop's dialog
        where there is one, or with nativeDialog false the framework's, in a window of
        the program (what the program shows where the desktop offers none). */
    static SaveChooser programSaveChooser (bool nativeDialog = true);

    /** Where "quit" goes in the stand-alone program (the application's quit unless
        replaced). */
    static void setQuitHandler (std::function<void()> handler);

    /** Saves the product's whole state to the file as a preset of the product's list
        (".xml" added), which becomes the current preset; false (reported) when it
        failed. */
    bool exportState (const juce::File& file);

private:
    /** The part of the window that carries out a command on what the user sees
        selected: the first that offers it up from the focused component, else the first
        inside the content. */
    juce::ApplicationCommandTarget* findTargetOffering (juce::CommandID id);

    /** The tallest the editor may grow to: what keeps its window above the bottom of
        its display; no limit while it is not on screen. */
    int getGrowthLimit() const;

    void updateSizeLimits();
    int currentStatusHeight() const;

    /** A restore replaced the product's UI state: the window shows the state's layout
        (every part that keeps one reads it again) at the size the state gave, as a
        window opened on it would, and writes into that state only from then on. */
    void showRestoredLayout (VexoFrame& f, Product& product);

    /** Asks for the whole window to be repainted once it has followed a new size (a
        layout again at the same size asks for nothing). */
    void repaintWindowOnceResized();
    bool showsSkin();

    /** The least heights of the content and of the source editor area: what their
        shown rows need. */
    int contentMinimumHeight() const;
    int sourceEditorMinimumHeight() const;

    /** The source editor area's share of the room between the toolbar and the status
        bar: what it asks for, as far as the content keeps its minimum height; none
        when that leaves it less than its own minimum. */
    int sourceEditorHeight (int room) const;

    /** Resizes the editor to hold the toolbar, the content at the given size, the
        source editor area at the height it asks for and the status bar, and lays it out
        again even when its size stays. Growing stops at the bottom of the display the
        window is on (getGrowthLimit) unless the shown rows need more, shrinking at the
        minimum size once the editor has been laid out; a skin gets its whole height. */
    void fitAround (int contentWidth, int contentHeight);

    /** Lays the editor out again once the source editor area asks for another height:
        the area takes its room from the content and the window keeps its size; a window
        too small for the content's least height and the area's grows for the area, and
        shrinks back once it closes. */
    void makeRoomForSourceEditor();

    /** Moves the stand-alone window back inside the display it is on when it reaches
        past an edge (a plug-in's window belongs to its host and stays). */
    void keepWindowOnScreen();
    void showHelpLine (const juce::String& text);

    /** While a gesture's work keeps the window from answering, the status line says so
        (set before the paint the work waits for); then it shows what it showed before. */
    void busyChanged (bool busy) override;

    juce::OpenGLContext openGLContext;
    juce::WeakReference<VexoFrame> frame;
    std::unique_ptr<juce::Component> statusBar;
    juce::ComponentBoundsConstrainer constrainer;
    FaintResizableBorder resizer { this, &constrainer, 0.2f };
    juce::Component::SafePointer<juce::DocumentWindow> hostWindow;
    std::unique_ptr<FrameToolbar> toolbar;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<ContextEditorDisplay> sourceEditor;
    std::unique_ptr<juce::CallOutBox> helpCallout;
    std::unique_ptr<RichTextComp> helpText;
    juce::WeakReference<juce::Component> helpTarget;
    /** The component whose own text the status line shows, if it shows one. */
    juce::Component::SafePointer<juce::Component> lineShownFor;
    /** While the busy line shows: the component whose text the line shows once the work
        is done (the one it showed before, or one pointed at since). */
    std::optional<juce::Component::SafePointer<juce::Component>> shownBeforeBusy;
    FocusKeeper focusKeeper { *this };
    bool laidOut = false;
    bool layingOut = false;
    bool contentSizedItself = false;
    bool rebuiltContent = false;
    bool fitting = false;
    /** The product's UI-state generation the window last read. */
    int uiStateRead = 0;

    /** The content's height as the layout last gave it, the height it wants (more when
        the window could not grow as far as it asked), and the editor's bounds then. */
    int givenContentHeight = 0;
    int wantedContentHeight = 0;
    juce::Rectangle<int> laidOutBounds;
    juce::Rectangle<int> boundsWindowRepaintedFor; // see repaintWindowOnceResized
    int contentVersion = 0;
    bool contentIsSkin = false;
    /** The standard editor's size when a skin replaced it, which it gets back. */
    juce::Point<int> standardEditorSize;
    /** Where the source editor area made a window too small for it grow: the height
        the window had before and the one it grew to (it goes back once the area closes,
        unless resized since). */
    juce::Point<int> grownForSourceEditor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VexoFrameGUI)
};
