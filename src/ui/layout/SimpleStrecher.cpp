/*
 * Lays out the visible rows in one line with a bar between neighbours, and keeps their sizes and
 * visibility in the UI state found above. rebuild() makes bars, items and layout limits from
 * scratch; layOut() then lets rows give way, hands the fill rows the rest, places everything and
 * saves. The state is read once a source is found, and again through readUIStateAgain(). Showing,
 * hiding or collapsing a row mostly works by setting pendingRebuild and changing the strecher's
 * own size, so that resized() does the rebuilding. The flags restoring and restored keep half-read
 * or default values from being saved.
 */
#include "ui/layout/SimpleStrecher.h"

#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"

#include <cmath>
#include <limits>

namespace
{
/** A bar between two rows that tells when the user dragged it. */
class RowBar : public juce::StretchableLayoutResizerBar
{
public:
    RowBar (juce::StretchableLayoutManager* layout, int index, bool vertical, std::function<void()> movedByUser)
        : juce::StretchableLayoutResizerBar (layout, index, vertical), moved (std::move (movedByUser))
    {
    }

    void hasBeenMoved() override
    {
        // Told first: the base class makes the parent lay itself out, which ends in
        // saveRowState(), and that must already see the layout as arranged or it may skip the
        // first drag.
        moved();
        juce::StretchableLayoutResizerBar::hasBeenMoved();
    }

private:
    std::function<void()> moved;
};
} // namespace

SimpleStrecher::LayoutRow::LayoutRow (SimpleStrecher& o, juce::Component* c, bool isFill, bool restoreVis,
                                      double min, double max, double s)
    : minimum (min), maximum (max), size (s), fill (isFill), restoreVisibility (restoreVis), component (c), owner (&o)
{
    if (component != nullptr)
        component->addComponentListener (this);
}

SimpleStrecher::LayoutRow::~LayoutRow()
{
    if (component == nullptr)
        return;

    component->removeComponentListener (this);

    // Undoes the registration made in addRow(). While the strecher itself is being destroyed its
    // weak reference is already cleared, so this is skipped and the component is simply deleted
    // with the row.
    if (auto* o = owner.get())
        component->removeComponentListener (o);
}

//==============================================================================
SimpleStrecher::SimpleStrecher (bool isVertical, bool shouldSizeToContent)
    : vertical (isVertical), sizeToContent (shouldSizeToContent)
{
}

SimpleStrecher::~SimpleStrecher()
{
    // Saved while rows, layout and parent can still be asked. The raw pointers in items go before
    // the bars and rows that own the components.
    saveRowState();
    masterReference.clear();
    items.clear();
    bars.clear();
    rows.clear();
}

void SimpleStrecher::addRow (juce::Component* component, bool fill, bool restoreVisibility,
                             double minimum, double maximum, double size)
{
    if (component == nullptr)
        return;

    // The row's position in this array is the index its state is stored under, so changing the
    // order of the addRow() calls would give rows each other's stored sizes.
    rows.add (new LayoutRow (*this, component, fill, restoreVisibility, minimum, maximum, size));
    addAndMakeVisible (component);
    // Added after the component is made visible, so that showing it here does not arrive in
    // componentVisibilityChanged().
    component->addComponentListener (this);
}

bool SimpleStrecher::showsDefaultLayout() const
{
    if (arranged)
        return false;

    // Only rows whose visibility is restored count; fill rows and the others may be hidden without
    // the layout being taken as changed.
    for (auto* row : rows)
        if (! row->fill && row->restoreVisibility && row->component->isVisible() != row->defaultVisible)
            return false;

    return true;
}

void SimpleStrecher::saveRowState()
{
    const auto id = getComponentID();

    // Before the first read the rows hold defaults, which would overwrite the stored values;
    // without an area the layout has no sizes worth keeping.
    if (restoring || ! restored || id.isEmpty() || getWidth() < 1 || getHeight() < 1)
        return;

    auto* source = UIStateSource::findFor (this);

    // Fill rows are kept as negative proportions, the others as pixels: a fill row at 300 of 400
    // gets -0.75. A row that gave way stands at 0 in the layout, so it keeps the size it had
    // before; hidden rows have no layout index and keep theirs too.
    if (getParentComponent() != nullptr && isVisible())
        for (auto* row : rows)
            if (row->layoutIndex >= 0 && ! row->isFixed() && ! row->givenWay)
                row->size = row->fill ? layout.getItemCurrentRelativeSize (row->layoutIndex)
                                      : (double) layout.getItemCurrentAbsoluteSize (row->layoutIndex);

    // A state without this layout stays without it while the rows show their defaults.
    if (UIStateSource::findStateFor (source, id) == nullptr && showsDefaultLayout())
        return;

    auto* state = UIStateSource::getStateFor (source, id);

    if (state == nullptr)
        return;

    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows.getUnchecked (i);
        auto* element = state->getChildByAttribute ("index", juce::String (i));

        if (element == nullptr)
        {
            element = state->createNewChildElement ("row");
            element->setAttribute ("index", i);
        }

        const bool shown = row->component->isVisible();

        if (! row->isOfOneSize() || ! element->hasAttribute ("size"))
            element->setAttribute ("size", row->size);

        element->setAttribute ("visible", shown ? 1 : 0);

        // The visibility is also written under the component's own ID, where
        // UIControllButton::restoreFromState() looks when it controls this row.
        const auto rowId = row->component->getComponentID();

        if (rowId.isNotEmpty())
            if (auto* rowState = UIStateSource::getStateFor (source, rowId))
                rowState->setAttribute ("visible", shown ? 1 : 0);
    }
}

void SimpleStrecher::readRowState (const juce::XmlElement* state)
{
    // Rows hidden here must not write the state that is still being read.
    const juce::ScopedValueSetter<bool> busy (restoring, true);

    for (auto* row : rows)
    {
        // A fill row takes its size from the room left over and its visibility is not restored, so
        // it has nothing to read.
        if (row->fill)
            continue;

        if (! row->isFixed())
            row->size = row->defaultSize;

        if (row->restoreVisibility)
            row->component->setVisible (row->defaultVisible);
    }

    if (state == nullptr)
        return;

    for (auto* element : state->getChildIterator())
    {
        // An index beyond the rows gives null, so entries for rows that are not there are passed
        // over.
        auto* row = rows[element->getIntAttribute ("index", 0)];

        if (row == nullptr || row->fill)
            continue;

        // A row of one size keeps it: a size stored while the row was squeezed
        // must not shrink it for good.
        if (! row->isFixed())
            row->size = element->getDoubleAttribute ("size", row->size);

        if (row->restoreVisibility)
            row->component->setVisible (element->getBoolAttribute ("visible", row->component->isVisible()));
    }
}

// Runs on each change of parents, but reads the state only the first time a source is found and an
// ID is set. The rebuild follows every time.
void SimpleStrecher::parentHierarchyChanged()
{
    auto* source = UIStateSource::findFor (this);

    if (source != nullptr && ! restored && getComponentID().isNotEmpty())
    {
        for (auto* row : rows)
        {
            // The defaults are taken before reading, as readRowState() starts by applying them.
            row->defaultSize = row->size;
            row->defaultVisible = row->component->isVisible();
        }

        readRowState (UIStateSource::findStateFor (source, getComponentID()));
        restored = true;
    }

    rebuild();
}

void SimpleStrecher::readUIStateAgain (UIStateSource& source)
{
    // One not restored yet reads the state when it first finds it.
    if (! restored || getComponentID().isEmpty())
        return;

    readRowState (UIStateSource::findStateFor (&source, getComponentID()));
    // The rows now show what was read, so earlier drags no longer count. Cleared before the
    // rebuild, whose layout ends in saveRowState().
    arranged = false;
    rebuild();
}

void SimpleStrecher::rebuild()
{
    if (getWidth() < 1 || getHeight() < 1)
    {
        // Without an area nothing can be shared out; resized() does the rebuild once there is one.
        pendingRebuild = true;
        return;
    }

    const auto bar = ShottyLook::getInstance()->barThickness;
    const auto extent = getExtent();

    items.clear();
    bars.clear();
    layout.clearAllItems();

    juce::Array<LayoutRow*> shown;

    for (auto* row : rows)
    {
        row->layoutIndex = -1;
        row->givenWay = false;

        if (row->component->isVisible())
            shown.add (row);
    }

    // Rows and bars share one numbering: three shown rows get 0, 2 and 4, the bars between them 1
    // and 3.
    int index = 0;
    double total = 0.0;

    for (int i = 0; i < shown.size(); ++i)
    {
        auto* row = shown.getUnchecked (i);

        if (i > 0)
        {
            auto* resizer = bars.add (new RowBar (&layout, index, ! vertical, [this] { arranged = true; }));
            resizer->setComponentID ("LayoutBar");
            layout.setItemLayout (index++, bar, bar, bar);

            // A bar moves the items on both sides of it, so one beside a row that may not change
            // size is made inert.
            if (row->isFixed() || shown.getUnchecked (i - 1)->isFixed())
            {
                resizer->setEnabled (false);
                resizer->setMouseCursor (juce::MouseCursor::NormalCursor);
                resizer->setInterceptsMouseClicks (false, false);
                resizer->setRepaintsOnMouseActivity (false);
            }

            addAndMakeVisible (resizer);
            items.add (resizer);
            total += bar;
        }

        row->layoutIndex = index;
        items.add (row->component.get());

        if (row->strip > 0)
            layout.setItemLayout (index++, row->strip, row->strip, row->strip);
        else
            layout.setItemLayout (index++, row->minimum, row->maximum, row->fill ? 0.0 : row->size);
    }

    const auto fillSize = giveFillRowsTheRest();

    for (auto* row : shown)
        total += row->fillsRest() ? fillSize : row->getPixelSize (extent);

    const auto totalPixels = juce::roundToInt (total);

    // With a fill row the total normally equals the extent. If the others need more, the strecher
    // grows: rows of 300 and 150 with bars of 4 in an extent of 400 leave the fill row 0, and the
    // total is 458. The new size leads to layOut() through resized(), so only the unchanged case
    // calls it directly.
    if (sizeToContent && getExtent() != totalPixels)
    {
        if (vertical)
            setSize (getWidth(), totalPixels);
        else
            setSize (totalPixels, getHeight());
    }
    else
    {
        layOut();
    }
}

int SimpleStrecher::sumOfShownRows (const std::function<double (const LayoutRow&)>& sizeOf) const
{
    const auto bar = ShottyLook::getInstance()->barThickness;
    double total = 0.0;
    int shown = 0;

    for (auto* row : rows)
    {
        if (! row->component->isVisible())
            continue;

        const double size = sizeOf (*row);

        // Returned at once, since adding anything to it would no longer fit an int.
        if (size >= (double) std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();

        total += size + (shown++ > 0 ? bar : 0);
    }

    // Rounded up so that fractions still fit: rows of 100 and 50.5 with a bar of 4 need 155.
    return (int) std::ceil (total);
}

int SimpleStrecher::getMinimumExtent() const
{
    return sumOfShownRows ([this] (const LayoutRow& row)
    {
        return row.fillsRest() ? juce::jmax (0.0, row.minimum) : row.getPixelSize (getExtent());
    });
}

int SimpleStrecher::getMaximumExtent() const
{
    return sumOfShownRows ([this] (const LayoutRow& row)
    {
        // A row can grow if its maximum is above its size or is a proportion: size 100 with
        // maximum 200 has no limit here, with maximum 100 it counts as 100.
        if (row.fillsRest() || (! row.isFixed() && (row.maximum < 0.0 || row.maximum > row.size)))
            return (double) std::numeric_limits<int>::max();

        return row.getPixelSize (getExtent());
    });
}

double SimpleStrecher::giveFillRowsTheRest()
{
    const auto bar = ShottyLook::getInstance()->barThickness;
    const auto extent = getExtent();
    double rest = extent;

    // The other rows at the sizes the layout keeps for them (a dragged bar changes those);
    // a row that gave way takes nothing, nor does its bar.
    for (auto* row : rows)
    {
        double minimum = 0.0, maximum = 0.0, preferred = 0.0;

        // Each other row takes its size and one bar: with an extent of 400, a row of 100 and a bar
        // of 4, the fill row is left 296. A negative preferred size is a proportion of the extent.
        if (! row->fillsRest() && ! row->givenWay && row->layoutIndex >= 0 && layout.getItemLayout (row->layoutIndex, minimum, maximum, preferred))
            rest -= bar + (preferred < 0.0 ? std::abs (preferred * extent) : preferred);
    }

    rest = juce::jmax (0.0, rest);

    for (auto* row : rows)
        if (row->fillsRest() && row->layoutIndex >= 0)
            layout.setItemLayout (row->layoutIndex, row->minimum, row->maximum, rest);

    return rest;
}

void SimpleStrecher::makeRowsGiveWay()
{
    const auto bar = ShottyLook::getInstance()->barThickness;
    const auto extent = getExtent();
    juce::Array<LayoutRow*> shown;
    double needed = 0.0;
    bool anyFill = false;

    for (auto* row : rows)
    {
        if (row->layoutIndex < 0)
            continue;

        // Fill rows count at their minimum only. For a fill row of at least 200 and rows of 80 and
        // 60 with bars of 4, 348 are needed; in an extent of 300, 48 are missing. The row of 60
        // gives way with its bar, which frees 64, and the row of 80 stays.
        needed += (shown.isEmpty() ? 0 : bar) + (row->fillsRest() ? juce::jmax (0.0, row->minimum) : row->getPixelSize (extent));
        anyFill = anyFill || row->fillsRest();
        shown.add (row);
    }

    // The last rows first; the fill rows never give way.
    double missing = anyFill ? needed - extent : 0.0;
    bool changed = false;

    for (int i = shown.size(); --i >= 0;)
    {
        auto* row = shown.getUnchecked (i);
        // Decided afresh on each call, so a row comes back as soon as nothing is missing.
        const bool giveWay = ! row->fillsRest() && missing > 0.0;

        if (giveWay)
            missing -= row->getPixelSize (extent) + bar;

        // Only rows that change are set again; the others keep the limits and sizes the layout
        // holds for them.
        if (row->givenWay != giveWay)
        {
            row->givenWay = giveWay;
            changed = true;

            if (giveWay)
                layout.setItemLayout (row->layoutIndex, 0.0, 0.0, 0.0);
            else if (row->strip > 0)
                layout.setItemLayout (row->layoutIndex, row->strip, row->strip, row->strip);
            else
                layout.setItemLayout (row->layoutIndex, row->minimum, row->maximum, row->size);
        }
    }

    if (! changed)
        return;

    // A bar is there above each row that has room, below another that has.
    bool roomAbove = false;

    for (int i = 0; i < shown.size(); ++i)
    {
        const bool hasRoom = ! shown.getUnchecked (i)->givenWay;

        if (i > 0)
        {
            // The bar before a row has the index just below the row's. If the middle of three rows
            // gives way, its bar goes and the one before the last row stays; if the first gives
            // way, the second row's bar goes.
            const double thickness = hasRoom && roomAbove ? bar : 0.0;
            layout.setItemLayout (shown.getUnchecked (i)->layoutIndex - 1, thickness, thickness, thickness);
        }

        roomAbove = roomAbove || hasRoom;
    }
}

void SimpleStrecher::layOut()
{
    // Sized from outside (a window that cannot follow a row shown or hidden), the fill
    // rows take what the others leave: the layout alone would share the change out in
    // proportion to the rows' sizes and give the last row what is left.
    makeRowsGiveWay();
    giveFillRowsTheRest();
    // Rows give way before the rest is worked out, because that sum leaves them out; both must be
    // settled before the components are placed.
    layout.layOutComponents (items.getRawDataPointer(), items.size(), 0, 0, getWidth(), getHeight(), vertical, true);
    saveRowState();
}

void SimpleStrecher::resized()
{
    if (pendingRebuild)
    {
        // Cleared first: rebuild() may change the size and come back here, and must then only lay
        // out.
        pendingRebuild = false;
        rebuild();
    }
    else
    {
        layOut();
    }
}

void SimpleStrecher::setCollapsed (juce::Component& c, int stripPixels)
{
    LayoutRow* row = nullptr;

    for (auto* r : rows)
        if (r->component.get() == &c)
            row = r;

    stripPixels = juce::jmax (0, stripPixels);

    if (row == nullptr || ! row->fill || row->strip == stripPixels)
        return;

    // What the row has now, and what it will have: the strip, or its height before.
    const bool laidOut = row->layoutIndex >= 0 && getExtent() > 0 && c.isVisible();
    const double now = row->strip > 0 ? (double) row->strip : laidOut ? (double) (vertical ? c.getHeight() : c.getWidth()) : 0.0;

    // Kept only on the way from full size to a strip; going from one strip to another must not
    // replace it with the strip's size.
    if (stripPixels > 0 && row->strip <= 0)
        row->expandedPixels = now;

    const double next = stripPixels > 0 ? (double) stripPixels : juce::jmax (row->expandedPixels, juce::jmax (0.0, row->minimum));
    row->strip = stripPixels;
    pendingRebuild = true;

    // Collapsing a row of 300 to 24 shrinks the strecher by 276, and giving the room back adds
    // 276. A row not laid out changes nothing.
    const int change = laidOut ? juce::roundToInt (next - now) : 0;

    // Setting an unchanged size would not call resized(), so the pending rebuild is run by hand.
    if (change == 0)
        resized();
    else if (vertical)
        setSize (getWidth(), getHeight() + change);
    else
        setSize (getWidth() + change, getHeight());
}

void SimpleStrecher::componentVisibilityChanged (juce::Component& child)
{
    if (restoring)
        return;

    // Another part of the window reading a replaced state shows or hides a row: the
    // rows are laid out again in the strecher's size, as on a first read.
    if (auto* source = UIStateSource::findFor (this); source != nullptr && source->isReadingAgain())
    {
        rebuild();
        return;
    }

    // The layout still dates from before the change, so a row just hidden has its last size read
    // from it here, ready for when it is shown again.
    saveRowState();

    // Until the state has been read, the rows are fitted into the present size instead of changing
    // it.
    if (! restored)
    {
        rebuild();
        return;
    }

    LayoutRow* row = nullptr;

    for (auto* r : rows)
        if (r->component.get() == &child)
            row = r;

    if (row == nullptr)
        return;

    pendingRebuild = true;

    // Hiding a row of 100 with a bar of 4 takes a strecher of 400 to 296; showing it again adds
    // the 104 back.
    const auto delta = (int) row->getPixelSize (getExtent()) + ShottyLook::getInstance()->barThickness;
    const auto change = child.isVisible() ? delta : -delta;

    if (vertical)
        setSize (getWidth(), getHeight() + change);
    else if (change != 0)
        setSize (getWidth() + change, getHeight());
    else
        layOut();
}
