#pragma once

#include "core/List.h"

#include <functional>
#include <unordered_map>
#include <vector>

class EQSceneBand;
class VexoHistory;

/** The scene's removed bands, kept for reuse so that the blocks never meet a freed one.
    Beside the list's own order it files every spare by its id and by the history that
    recorded its last move, so that taking one costs the same however many wait: the
    one a restore names by id, or one that no undo record holds. */
class SparePool : public SimpleOwnedList
{
public:
    /** Whether a plan the blocks may still run names the band (such a spare is neither
        reset nor read into). */
    using Reachable = std::function<bool (const EQSceneBand&)>;

    /** The spare of the wanted id (null: none wanted), else one no undo record holds,
        else, with mayTakeHeld, any; never one reachable answers true for. Null when none
        of these waits. */
    EQSceneBand* find (const juce::Uuid* wanted, bool mayTakeHeld, const Reachable& reachable);

    /** A spare's id changed: it is found under the new one from now on. */
    void idChanged (EQSceneBand& band);

    void insertItem (ListItem* item, int index) override;
    void removeItem (ListItem* item) override;

private:
    /** Spares whose moves one history recorded last (null: none ever did): while that
        history can undo or redo, all of them are held. */
    struct Shelf
    {
        const VexoHistory* history = nullptr;
        std::vector<EQSceneBand*> bands;
    };

    /** Where a spare is filed. */
    struct Place
    {
        size_t shelf = 0, index = 0;
        juce::Uuid id;
    };

    void file (EQSceneBand& band);
    void unfile (EQSceneBand& band);
    void forgetId (const juce::Uuid& id, const EQSceneBand& band);

    /** The history a spare's last recorded move went to, while it lives. */
    static const VexoHistory* recorderOf (const EQSceneBand& band);

    std::vector<Shelf> shelves;
    std::unordered_map<const EQSceneBand*, Place> places;
    std::unordered_multimap<juce::Uuid, EQSceneBand*> byId;
};
