#pragma once

#include "ui/layout/UIState.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Rows (or columns) separated by draggable bars, sizes and visibility kept in the UI
    state under the component ID. Hiding or showing a row resizes the strecher by it, so
    the others keep their sizes. Sizes: positive pixels, negative proportions. A row of
    one size is never sized from the state: its stored size is written once, when its
    entry is made, and left as it is after (the size its owner sets may follow what
    passes, as the references row follows the instances a host is still restoring, and
    the state a host saves must not).
    The rows as they are when the strecher first finds its source are its default
    layout, which is not written into a state that holds none: the strecher's entry is
    made once a row is shown or hidden against its default or a bar is dragged. A state
    replaced while the strecher is shown (a host's restore) is read again: its stored
    rows, or the default layout where it holds none. */
class SimpleStrecher : public juce::Component,
                       public juce::ComponentListener,
                       public UIStateReader
{
public:
    /** One row: its limits and size, and its component (owned). */
    class LayoutRow : public juce::ComponentListener
    {
    public:
        LayoutRow (SimpleStrecher& owner, juce::Component* component, bool fill, bool restoreVisibility,
                   double minimum, double maximum, double size);
        ~LayoutRow() override;

        /** Minimum, maximum and size all equal: a size the row's owner sets, which no
            stored state changes. */
        bool isOfOneSize() const { return minimum == maximum && maximum == size; }

        /** Of one size, or collapsed to its strip. */
        bool isFixed() const { return isOfOneSize() || strip > 0; }

        /** Takes the room the other rows leave: a fill row that is not collapsed. */
        bool fillsRest() const { return fill && strip <= 0; }

        /** The size in pixels for an extent of the strecher. */
        double getPixelSize (int extent) const { return strip > 0 ? strip : size < 0.0 ? std::abs (size * extent) : size; }

        double minimum, maximum, size;
        bool fill, restoreVisibility;
        /** The size and visibility the row had when the strecher first found its
            source: what it shows where the state holds nothing for it. */
        double defaultSize = 0.0;
        bool defaultVisible = true;
        /** While above 0, the fill row is collapsed to a strip of these pixels, and its
            height before (what it gets back) is kept. */
        int strip = 0;
        double expandedPixels = 0.0;
        /** Shown, but laid out at no size: it gave way to the fill rows (see layOut). */
        bool givenWay = false;
        int layoutIndex = -1;
        std::unique_ptr<juce::Component> component;
        juce::WeakReference<SimpleStrecher> owner;
    };

    SimpleStrecher (bool vertical, bool sizeToContent);
    ~SimpleStrecher() override;

    /** Adds a row owning the component, shown; the layout is built on the next rebuild. */
    void addRow (juce::Component* component, bool fill, bool restoreVisibility,
                 double minimum, double maximum, double size);

    int getNumRows() const { return rows.size(); }
    LayoutRow* getRow (int index) const { return rows[index]; }
    int getNumBars() const { return bars.size(); }
    juce::StretchableLayoutResizerBar* getBar (int index) const { return bars[index]; }
    bool isRestored() const { return restored; }

    /** Rebuilds bars and layout from the visible rows. */
    void rebuild();

    /** Collapses a fill row to a strip of the pixels given (a row with nothing to show),
        or with 0 gives it its room back. Like a row hidden or shown, the strecher
        changes its own size by the difference, so that the others keep theirs. */
    void setCollapsed (juce::Component& rowComponent, int stripPixels);

    /** The least extent in which every shown row fits: the bars, the other rows at
        their sizes and the fill rows at their minimum pixels (a proportion counts as
        none). */
    int getMinimumExtent() const;

    /** The most extent the shown rows can use: none while a row fills the rest or can
        grow with the strecher (std::numeric_limits<int>::max() then). */
    int getMaximumExtent() const;

    void parentHierarchyChanged() override;
    void readUIStateAgain (UIStateSource& source) override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool, bool) override {}
    void componentVisibilityChanged (juce::Component&) override;

private:
    /** The shown rows' sizes (as sizeOf gives them, std::numeric_limits<int>::max() for
        one without a limit, which the sum then is) and the bars between them. */
    int sumOfShownRows (const std::function<double (const LayoutRow&)>& sizeOf) const;

    int getExtent() const { return vertical ? getHeight() : getWidth(); }
    void saveRowState();

    /** Every row other than the fill rows takes its default size and visibility, then
        what the state (when given) holds for it. */
    void readRowState (const juce::XmlElement* state);

    /** No row shown or hidden against its default, and no bar dragged since the state
        was read. */
    bool showsDefaultLayout() const;
    void layOut();

    /** Sets the preferred size of each shown fill row to the room the other shown rows
        and the bars leave at the current extent, and returns it. */
    double giveFillRowsTheRest();

    /** Short of room for every shown row (the strecher made smaller than its least
        extent from outside), the other rows give way to the fill rows whole, the last
        first, until the fill rows have their least size: a row squeezed is of use to
        nobody, and the fill row is what the strecher is for. Rows that have room again
        come back. */
    void makeRowsGiveWay();

    juce::Array<juce::Component*> items;
    juce::OwnedArray<LayoutRow> rows;
    juce::OwnedArray<juce::StretchableLayoutResizerBar> bars;
    const bool vertical;
    const bool sizeToContent;
    bool restored = false;
    bool pendingRebuild = false;
    bool restoring = false;
    /** A bar was dragged since the state was read. */
    bool arranged = false;
    juce::StretchableLayoutManager layout;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleStrecher)
    JUCE_DECLARE_NON_COPYABLE (SimpleStrecher)
};
