#pragma once

#include "core/ListViews.h"
#include "ui/items/AudioItemComp.h"
#include "ui/layout/ContentSizedComponent.h"
#include "ui/layout/ViewWatcher.h"
#include "ui/viewport/ViewPort.h"

/** The rows of one list reader, stacked in item order, without the items a filter
    rejects. Rows are made by the items themselves and rebuilt only when the shown
    items change. A list made for a viewport makes only the rows of the items in view
    (and a view's length either side), and none but the first while it is not shown:
    the others hold their places with empty components the size of the first row,
    until a scroll or a larger view brings them in. A click on the empty area clears the selection; a
    double-click adds a new item ("add item"). */
class ListComp : public ContentSizedComponent,
                 public juce::ChangeListener,
                 public ListReaderHost
{
public:
    /** With rowsInViewOnly (a list made for a viewport), only the rows in view are
        made; otherwise all of them. */
    ListComp (ListReadInterface* reader, int orientation, bool rowsInViewOnly = false);
    ~ListComp() override;

    /** Adds a filter (not owned) unless present and rebuilds; a filter that is
        deleted simply stops filtering. */
    void addFilter (ListItemFilter* filter);
    void removeFilter (ListItemFilter* filter);

    ListReadInterface* getReader() override { return reader.get(); }
    int getListOrientation() const override { return getOrientation(); }

    /** The pixel range along the orientation that the selected rows cover; (0, 1)
        while filters hide rows; (total, total) with nothing selected. */
    juce::Range<float> getSelectedRange();

    /** The row of the item at the reader index, or null when it is not shown or not
        made (out of view). */
    juce::Component* getRowFor (int index) const;

    /** The rows made, out of the items shown. */
    int getNumRowsMade() const;
    const juce::Array<ListItem*>& getShownItems() const { return shownItems; }

    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuild(); }

    /** Makes the rows again when the filtered items differ from the shown ones. */
    void rebuild();

    void moved() override { makeRowsInView(); }
    void resized() override;

private:
    /** Replaces the places of items in view (or all, outside a viewport) by rows. */
    void makeRowsInView();
    juce::Component* makeRow (int index);
    /** Filters belong to their owners and may go first: they are held weakly. */
    juce::Array<juce::WeakReference<ListItemFilter>> filters;
    juce::Array<ListItem*> shownItems;
    juce::Array<juce::Component*> rows; // per reader index, null where filtered out; a place until made
    juce::WeakReference<ListReadInterface> reader;
    std::unique_ptr<ViewWatcher> viewWatcher;
    const bool inViewOnly;
    bool makingRows = false;
};

/** A viewport around a list view that keeps the selected rows in view. */
class ListCompViewPort : public ViewPort,
                         public juce::ChangeListener
{
public:
    ListCompViewPort (ListReadInterface* reader, int orientation);
    ~ListCompViewPort() override;

    ListComp* getListComp() const;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { scrollToSelection(); }

    /** Scrolls the least distance that brings the selection into view. */
    void scrollToSelection();

private:
    juce::WeakReference<ListReadInterface> reader;
    juce::Component::SafePointer<juce::Component> listComp;
    bool scrolling = false;
};

/** A search field with a clear button ("FilterClearButton"); owners listen to its text
    to drive a row filter. */
class SearchBox : public juce::Component,
                  public juce::Button::Listener
{
public:
    SearchBox();
    ~SearchBox() override;

    void addListener (juce::TextEditor::Listener* listener) { editor.addListener (listener); }
    void removeListener (juce::TextEditor::Listener* listener) { editor.removeListener (listener); }

    juce::TextEditor& getEditor() { return editor; }
    IconButton& getClearButton() { return clearButton; }

    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    juce::TextEditor editor;
    IconButton clearButton { "delete" };
};
