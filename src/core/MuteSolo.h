#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/XmlAble.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class MuteSoloSet;

/** An item that can be muted and soloed. Its set decides whether it is audible: the
    soloed items when any item is soloed, otherwise every item that is not muted. */
class MuteSoloItem : public virtual XmlAble,
                     public virtual AnyThreadBroadcaster
{
public:
    VEXO_XMLABLE (MuteSoloItem)

    explicit MuteSoloItem (MuteSoloSet* set = nullptr);
    ~MuteSoloItem() override;

    virtual bool isMuteSoloEnabled() { return true; }

    /** Hook after every recomputation of the item's set. */
    virtual void audibilityChanged() {}

    /** "muted" then "soloed", as 1 or 0. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** "soloed" then "muted"; a missing attribute clears the flag. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Any thread: the audio thread reads them while the message thread changes them. */
    bool isMuted() const { return muted.load (std::memory_order_relaxed); }
    bool isSoloed() const { return soloed.load (std::memory_order_relaxed); }
    bool isAudible() const { return audible.load (std::memory_order_relaxed); }

    /** A different value is stored, the set recomputes at once, and a change message
        is sent; an equal value does nothing. */
    void setMuted (bool shouldBeMuted);
    void setSoloed (bool shouldBeSoloed);

    /** Leaves the current set (recomputing it) and joins the new one. */
    void setMuteSoloSet (MuteSoloSet* newSet);
    MuteSoloSet* getMuteSoloSet() const;

private:
    friend class MuteSoloSet;

    /** Stores a different value, recomputes the set at once and announces it. */
    void setFlag (std::atomic<bool>& flag, bool value);

    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::atomic<bool> audible { true };
    juce::WeakReference<MuteSoloSet> set;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MuteSoloItem)
};

/** The items of one list and the decision which of them are audible, recomputed at
    once on the calling thread whenever a flag changes or an item joins or leaves. */
class MuteSoloSet : public AnyThreadUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The audible items, in reverse set order. */
        virtual void setActiveItems (const juce::Array<MuteSoloItem*>& audible) = 0;

        /** Around a recomputation: before the items hear of it (true) and after
            setActiveItems (false), so that the listener may do once what each item's
            hook would ask of it. */
        virtual void recomputing (bool /*starts*/) {}
    };

    MuteSoloSet() = default;
    ~MuteSoloSet() override;

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeAllInstancesOf (listener); }

    /** The recomputation; items call it directly, so it runs synchronously. While the
        set is held it only notes that one is due. */
    void handleAsyncUpdate() override;

    /** While one lives (they nest), items joining, leaving or changing their flags leave
        the recomputation to the outermost's end, which runs it once when one was asked
        for: a list that takes many items at once (a restore) sifts them once, not once
        per item. The holder's thread is the only one that changes the set meanwhile. */
    class Hold
    {
    public:
        explicit Hold (MuteSoloSet& s) : set (s) { ++set.holds; }
        ~Hold();

        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        MuteSoloSet& set;
    };

    const juce::Array<MuteSoloItem*>& getItems() const { return items; }

private:
    friend class MuteSoloItem;

    juce::Array<MuteSoloItem*> items;
    juce::Array<MuteSoloItem*> soloedItems;
    juce::Array<Listener*> listeners;
    int holds = 0;
    bool recomputeDue = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MuteSoloSet)
};

/** An undoable change of one item's muted flag. */
class UndoAbleMutoSoloChange : public juce::UndoableAction
{
public:
    /** A toggle of the current flag. */
    explicit UndoAbleMutoSoloChange (MuteSoloItem* item);
    UndoAbleMutoSoloChange (MuteSoloItem* item, bool newMuted);

    bool perform() override { return apply (newMuted); }
    bool undo() override { return apply (oldMuted); }
    int getSizeInUnits() override { return 10; }

private:
    bool apply (bool state);

    juce::WeakReference<MuteSoloItem> item;
    bool oldMuted, newMuted;
};
