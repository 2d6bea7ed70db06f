#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Rows (or columns) separated by draggable bars, sizes and visibility kept in the UI
    state under the component ID. Hiding or showing a row resizes the strecher by it, so
    the others keep their sizes. Sizes: positive pixels, negative proportions. */
class SimpleStrecher : public juce::Component,
                       public juce::ComponentListener
{
public:
    /** One row: its limits and size, and its component (owned). */
    class LayoutRow : public juce::ComponentListener
    {
    public:
        LayoutRow (SimpleStrecher& owner, juce::Component* component, bool fill, bool restoreVisibility,
                   double minimum, double maximum, double size);
        ~LayoutRow() override;

        /** Minimum, maximum and size all equal. */
        bool isFixed() const { return minimum == maximum && maximum == size; }

        /** The size in pixels for an extent of the strecher. */
        double getPixelSize (int extent) const { return size < 0.0 ? std::abs (size * extent) : size; }

        double minimum, maximum, size;
        bool fill, restoreVisibility;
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

    /** The least extent in which every shown row fits: the bars, the other rows at
        their sizes and the fill rows at their minimum pixels (a proportion counts as
        none). */
    int getMinimumExtent() const;

    void parentHierarchyChanged() override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool, bool) override {}
    void componentVisibilityChanged (juce::Component&) override;

private:
    int getExtent() const { return vertical ? getHeight() : getWidth(); }
    void saveRowState();
    void layOut();

    /** Sets the preferred size of each shown fill row to the room the other shown rows
        and the bars leave at the current extent, and returns it. */
    double giveFillRowsTheRest();

    juce::Array<juce::Component*> items;
    juce::OwnedArray<LayoutRow> rows;
    juce::OwnedArray<juce::StretchableLayoutResizerBar> bars;
    const bool vertical;
    const bool sizeToContent;
    bool restored = false;
    bool pendingRebuild = false;
    bool restoring = false;
    juce::StretchableLayoutManager layout;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleStrecher)
    JUCE_DECLARE_NON_COPYABLE (SimpleStrecher)
};
