#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>
#include <vector>

/** Keeps the views of a layer that shows one view per band (a fill, a handle) in step
    with its bands: a band that stays keeps its view as it is, a band that came gets a
    new one, a band that went loses its own. A change of many bands that adds or
    removes a few makes and deletes those few views. */
namespace bandviews
{
/** Makes views one view per band of bands, in that order, keeping the view a band has;
    make (band) makes a new one (not yet a child of parent), View::getBand() names the
    band a view shows (null for one whose band is gone). The views lie over parent's
    other children in their order, the last on top, the new ones added hidden or
    visible as make left them. Answers the views made. */
template <typename View, typename Band, typename Make>
juce::Array<View*> follow (juce::Component& parent, juce::OwnedArray<View>& views, const juce::Array<Band*>& bands, Make&& make)
{
    std::unordered_map<Band*, int> viewOf; // a band's view in views

    for (int i = 0; i < views.size(); ++i)
        if (auto* b = views.getUnchecked (i)->getBand())
            viewOf.emplace (b, i);

    std::vector<bool> kept ((size_t) views.size(), false), fresh;
    juce::OwnedArray<View> next;
    juce::Array<View*> made;
    next.ensureStorageAllocated (bands.size());

    for (auto* b : bands)
    {
        const auto it = viewOf.find (b);
        const bool keep = it != viewOf.end() && ! kept[(size_t) it->second];

        auto* view = keep ? views.getUnchecked (it->second) : make (b);

        if (keep)
            kept[(size_t) it->second] = true;
        else
            made.add (view);

        next.add (view);
        fresh.push_back (! keep);
    }

    // Hidden before they go: removing a child that shows asks the window whether it is
    // minimised (a round trip to the X server), once per view.
    for (int i = views.size(); --i >= 0;)
        if (! kept[(size_t) i])
        {
            views.getUnchecked (i)->setVisible (false);
            delete views.getUnchecked (i);
        }

    views.clear (false);
    views.swapWith (next);

    // The kept views in their order, from the top down: one that lies above the kept
    // view after it (the bands were reordered) moves just behind that one.
    View* above = nullptr;
    int lowest = parent.getNumChildComponents();

    for (int i = views.size(); --i >= 0;)
    {
        if (fresh[(size_t) i])
            continue;

        auto* view = views.getUnchecked (i);
        const int index = parent.getIndexOfChildComponent (view);

        if (above != nullptr && index > parent.getIndexOfChildComponent (above))
            view->toBehind (above);

        lowest = parent.getIndexOfChildComponent (view);
        above = view;
    }

    // A new view goes just over the view before it, the first one under the lowest kept one.
    for (int i = 0; i < views.size(); ++i)
        if (fresh[(size_t) i])
            parent.addChildComponent (*views.getUnchecked (i), i == 0 ? lowest : parent.getIndexOfChildComponent (views.getUnchecked (i - 1)) + 1);

    return made;
}
} // namespace bandviews
