#pragma once

#include "core/List.h"
#include "core/NamedObject.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/look/IconButton.h"

class AudioItem;
class AudioItemList;
class MuteSoloItem;
class VexoHistory;

/** What a list view tells the rows inside it: whose selection they follow and in
    which direction the arrow keys move. */
class ListReaderHost
{
public:
    virtual ~ListReaderHost() = default;
    virtual ListReadInterface* getReader() = 0;

    /** 0: vertical (up and down keys), 1: horizontal (left and right keys). */
    virtual int getListOrientation() const = 0;
};

/** A row of one list item: its editable name and a delete button; selection by
    mouse (press selects, a click on a selected row makes it the newest, shift
    selects ranges) and by the arrow keys, which wrap around. */
class AudioItemCompLight : public juce::Component,
                           public juce::ChangeListener,
                           public juce::Button::Listener
{
public:
    explicit AudioItemCompLight (ListItem* item);
    ~AudioItemCompLight() override;

    /** The selection the row works on: the list view's, else the item's list's, else
        that of the list the item had when the row was made, else an empty one. */
    ListReadInterface::Selection& getSelection();

    /** Follows the selection of a list view's reader. */
    void setListReader (ListReadInterface* reader);
    ListReadInterface* getListReader() const { return listReader.get(); }
    ListItem* getItem() const { return item.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Takes the item out of the selection, then adds it back by the modifiers. */
    virtual void selectWithModifiers (ListItem* target, juce::ModifierKeys mods);

    /** Whether the item may go now: alive, removable (not locked) and its list above
        its minimum count. */
    bool canRemoveItem() { return canRemove (item.get()); }

    /** The same test for any item (null: false). */
    static bool canRemove (ListItem* item);

    IconButton& getDeleteButton() { return *deleteButton; }
    juce::Label& getNameLabel() { return *nameLabel; }

protected:
    /** Moves the item into the trash in one named step (nothing without a history). */
    void removeItem (const juce::String& transactionName);

    bool takesClicks() const;
    juce::Rectangle<int> labelArea (int x, int width) const { return { x, 0, juce::jmax (0, width), getHeight() }; }

    std::unique_ptr<NamableObjectLabel> nameLabel;
    std::unique_ptr<IconButton> deleteButton;

private:
    void listenToSelectionOf (ListReadInterface* owner);
    /** The list view the row is shown in: its parent, or the viewport that shows the
        row as its content (with its content holder in between). */
    ListReaderHost* getHost() const;

    juce::WeakReference<ListItem> item;
    juce::WeakReference<List> list;
    juce::WeakReference<ListReadInterface> listReader;
    juce::WeakReference<ListReadInterface> selectionOwner;
    bool selectOnMouseUp = false;
    bool pressedOnControl = false;
};

/** The power or mute button of an item: mode 0 lights while the item plays by its own
    flag (icon "power"), mode 1 while it is muted (icon "mute"). A release toggles the
    flag under the lock above, as one "toggle mute" step when a history is there. */
class MuteButton : public IconButton,
                   public juce::ChangeListener
{
public:
    explicit MuteButton (MuteSoloItem* item);
    ~MuteButton() override;

    void updateIcon (int newMode);
    int getMode() const { return mode; }

    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::WeakReference<MuteSoloItem> item;
    int mode = 0;
    int paintedLook = -2; // the flags its picture shows
};

/** The solo button of an item; a release toggles the flag as one "toggle solo" step. */
class SoloButton : public IconButton,
                   public juce::ChangeListener
{
public:
    explicit SoloButton (MuteSoloItem* item);
    ~SoloButton() override;

    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::WeakReference<MuteSoloItem> item;
    int paintedLook = -2; // the flag its picture shows
};

/** An undoable change of an item's soloed flag. */
class UndoableSoloChange : public juce::UndoableAction
{
public:
    UndoableSoloChange (MuteSoloItem* item, bool newSoloed);

    bool perform() override { return apply (newSoloed); }
    bool undo() override { return apply (oldSoloed); }
    int getSizeInUnits() override { return 10; }

private:
    bool apply (bool state);

    juce::WeakReference<MuteSoloItem> item;
    bool oldSoloed, newSoloed;
};

/** The standard row of an audio item: mute, solo, name and delete; drags the item,
    takes drops "before" or "after" it (the model decides what it accepts) and offers
    the item menu: "remove", "duplicate" and "insert new" before or after. */
class AudioItemComp : public AudioItemCompLight,
                      public BigShotDragAndDropTarget
{
public:
    explicit AudioItemComp (AudioItem* item);
    ~AudioItemComp() override;

    /** The default row of an item. */
    static AudioItemComp* create (AudioItem* item) { return new AudioItemComp (item); }

    /** Registers create as the rows of every audio item. */
    static void registerAsDefaultRow();

    enum MenuIds
    {
        removeId = 1,
        duplicateId = 4,
        insertBeforeId = 5,
        insertAfterId = 6
    };

    /** Adds the item entries with ids relative to the base. */
    virtual void addMenuItems (juce::PopupMenu& menu, int baseId);

    /** Applies an id relative to the base; other ids do nothing. */
    virtual void menuItemChosen (int id);

    /** Shows the item menu and applies the choice. */
    void showMenu();

    /** How the menu is shown: asynchronously at the mouse by default; the callback
        gets the chosen id (0 when dismissed). */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override { AudioItemCompLight::changeListenerCallback (source); }

    bool isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state) override;
    void itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state) override;

    AudioItem* getAudioItem() const { return audioItem.get(); }
    MuteButton& getMuteButton() { return *muteButton; }
    SoloButton& getSoloButton() { return *soloButton; }
    DropZone& getDropBefore() { return dropBefore; }
    DropZone& getDropAfter() { return dropAfter; }

private:
    /** Hands the row's clicks and re-parenting to the item's context-editor part
        while the item lives (an item may go before its row). */
    struct ContextEditorRelay : public juce::MouseListener,
                                public juce::ComponentListener
    {
        explicit ContextEditorRelay (AudioItem* item);
        void mouseDown (const juce::MouseEvent&) override;
        void componentParentHierarchyChanged (juce::Component&) override;
        juce::WeakReference<AudioItem> item;
    };

    /** Gives every other selected item of the list the clicked item's flag, inside the
        step the button opened. */
    void applyToSelection (bool mute);

    DropZone dropBefore { "drop before" }, dropAfter { "drop after" };
    juce::WeakReference<AudioItem> audioItem;
    juce::WeakReference<AudioItemList> parentList;
    std::unique_ptr<MuteButton> muteButton;
    std::unique_ptr<SoloButton> soloButton;
    ContextEditorRelay contextEditorRelay;
};
