/*
 * Keeps three records of each spare band that must agree: the shelf of its history, its place
 * (shelf, index and id) and an entry in a multimap from id to band. insertItem and removeItem keep
 * them in step with the list through file and unfile, and idChanged moves the id entry. A band's
 * history can change without a call here, so find compares each band it meets with recorderOf and
 * files it again when its shelf is wrong.
 */
#include "eq/SparePool.h"
#include "eq/EQSceneBand.h"

EQSceneBand* SparePool::find (const juce::Uuid* wanted, bool mayTakeHeld, const Reachable& reachable)
{
    if (wanted != nullptr)
    {
        // Several spares may share an id, so a reachable one does not end the search. A match is
        // returned even when a history holds it, whatever mayTakeHeld says.
        const auto named = byId.equal_range (*wanted);

        for (auto it = named.first; it != named.second; ++it)
            if (! reachable (*it->second))
                return it->second;
    }

    // A spare filed with the history that recorded its move is held exactly while its
    // shelf's is; one whose history changed since (a move about to be recorded, or a
    // history gone) is filed again where it belongs and the search starts over.
    for (;;)
    {
        EQSceneBand* held = nullptr;
        EQSceneBand* misfiled = nullptr;

        for (auto& shelf : shelves)
        {
            for (size_t i = shelf.bands.size(); i-- > 0;)
            {
                auto* band = shelf.bands[i];

                if (recorderOf (*band) != shelf.history)
                {
                    misfiled = band;
                    break;
                }

                if (reachable (*band))
                    continue;

                if (! band->isHeldByHistory())
                    return band;

                // The rest of the shelf is held too.
                if (held == nullptr)
                    held = band;

                break;
            }

            if (misfiled != nullptr)
                break;
        }

        if (misfiled == nullptr)
            return mayTakeHeld ? held : nullptr;

        // Each round leaves one misfiled band fewer, so the search ends once the histories stand
        // still.
        unfile (*misfiled);
        file (*misfiled);
    }
}

void SparePool::idChanged (EQSceneBand& band)
{
    const auto place = places.find (&band);

    if (place == places.end() || place->second.id == band.getId())
        return;

    // The place still has the old id, the key byId filed the band under; the band itself already
    // answers the new one.
    forgetId (place->second.id, band);
    place->second.id = band.getId();
    byId.emplace (place->second.id, &band);
}

void SparePool::insertItem (ListItem* item, int index)
{
    SimpleOwnedList::insertItem (item, index);

    // The list holds an item once: one filed already was there before.
    if (auto* band = dynamic_cast<EQSceneBand*> (item); band != nullptr && places.count (band) == 0)
        file (*band);
}

void SparePool::removeItem (ListItem* item)
{
    SimpleOwnedList::removeItem (item);

    if (auto* band = dynamic_cast<EQSceneBand*> (item))
        unfile (*band);
}

void SparePool::file (EQSceneBand& band)
{
    const auto* history = recorderOf (band);
    size_t s = 0;

    while (s < shelves.size() && shelves[s].history != history)
        ++s;

    if (s == shelves.size())
        shelves.push_back ({ history, {} });

    auto& shelf = shelves[s];
    places[&band] = { s, shelf.bands.size(), band.getId() };
    shelf.bands.push_back (&band);
    byId.emplace (band.getId(), &band);
}

void SparePool::unfile (EQSceneBand& band)
{
    const auto place = places.find (&band);

    if (place == places.end())
        return;

    const auto where = place->second;
    places.erase (place);

    auto& shelf = shelves[where.shelf];
    // The last band fills the gap, so no other index shifts: taking A from [A, B, C] leaves [C,
    // B], with C now at 0.
    auto* last = shelf.bands.back();
    shelf.bands[where.index] = last;
    shelf.bands.pop_back();

    // When the band was itself the last, places[last] would bring back the entry just erased.
    if (last != &band)
        places[last].index = where.index;

    // Only empty shelves at the end go: dropping one in the middle would shift the shelf numbers
    // kept in places.
    while (! shelves.empty() && shelves.back().bands.empty())
        shelves.pop_back();

    forgetId (where.id, band);
}

void SparePool::forgetId (const juce::Uuid& id, const EQSceneBand& band)
{
    const auto named = byId.equal_range (id);

    for (auto it = named.first; it != named.second; ++it)
    {
        if (it->second == &band)
        {
            byId.erase (it);
            return;
        }
    }
}

const VexoHistory* SparePool::recorderOf (const EQSceneBand& band)
{
    return band.getMovesRecordedBy();
}
