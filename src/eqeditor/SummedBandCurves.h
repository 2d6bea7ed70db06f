#pragma once

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

/** What a band's drawn response depends on, read cheaply: its parameters' values, its
    section's coefficients, its rate and transform size, whether it is heard, shown and
    dynamic, its target, the size and the scene's axes. Two equal keys trace
    the same rows; a band whose key stays the same is not traced again. */
class BandCurveKey
{
public:
    BandCurveKey() = default;
    BandCurveKey (EQSceneBand& band, int width, int height);

    bool operator== (const BandCurveKey& other) const { return values == other.values; }
    bool operator!= (const BandCurveKey& other) const { return ! operator== (other); }

private:
    std::vector<double> values;
};

/** The static responses of bands as traced over a graph's columns (the band's vertical
    position, 0 at the top to 1 at the bottom, per column), shared by the views that draw
    them (the fills and the summed curves of one graph): a band is traced once per
    change of its key, whichever view asks first. A band kept elsewhere while gone (in
    the history's trash) keeps its rows, so one that comes back is not traced again.
    Message thread. */
class BandTraces
{
public:
    /** The band's rows over width columns for its current key. */
    const std::vector<double>& get (EQSceneBand& band, const BandCurveKey& key, int width);

    /** How many band traces were made, for tests and benchmarks. */
    int getNumTraces() const noexcept { return numTraces; }

private:
    struct Entry
    {
        juce::WeakReference<EQSceneBand> band; // null once the band is deleted
        BandCurveKey key;
        std::vector<double> rows;
    };

    /** Drops the rows of bands deleted since, once they could outnumber the others. */
    void dropDeletedBands();

    std::unordered_map<EQSceneBand*, Entry> entries;
    size_t liveAfterDrop = 0;
    int numTraces = 0;
};

/** Per target channel, the summed responses of a scene's static and of its dynamic
    bands over a graph's columns, in pixels from mid height. update retraces only bands
    whose key changed, taking their old rows out and adding the new. Rows are summed as
    integers of 1/65536 pixel, so a kept sum equals a fresh one bit for bit (floats
    taken out and put back drift, and the curve's antialiasing with them). Message
    thread. */
class SummedBandCurves
{
public:
    /** rows: where band rows come from (kept by the caller, outliving this), or null
        for traces of its own. */
    explicit SummedBandCurves (BandTraces* rows = nullptr) : traces (rows != nullptr ? rows : &ownTraces) {}

    /** Brings the sums up to date with the scene's bands at the size (a null scene or
        an empty size leaves no band); true when any sum changed. */
    bool update (EQScene* scene, int width, int height);

    /** The sum of the channel's (0 .. 4) static or dynamic bands, one value per column;
        all zero when none counts. */
    const std::vector<double>& getSum (int channel, bool dynamic) const { return slots[(size_t) slotOf (channel, dynamic)].sum; }

    /** How many bands the sum counts. */
    int getCount (int channel, bool dynamic) const { return slots[(size_t) slotOf (channel, dynamic)].count; }

    /** How many band rows the updates took again (traced, or taken from the shared
        traces), for tests and benchmarks. */
    int getNumTraces() const noexcept { return numTraces; }

    /** Forgets the bands: the next update traces all of them. */
    void forget();

private:
    static constexpr int numSlots = 10;
    static int slotOf (int channel, bool dynamic) { return juce::jlimit (0, 4, channel) * 2 + (dynamic ? 1 : 0); }

    /** A row as a whole number of 1/65536 pixel. */
    static std::int64_t toFixed (double row);

    struct Entry
    {
        EQSceneBand* band = nullptr;
        BandCurveKey key;
        int slot = -1; // the sum the band counts in, -1 for none
        std::vector<std::int64_t> rows; // empty while the band counts in no sum
    };

    struct Slot
    {
        std::vector<std::int64_t> fixed;
        std::vector<double> sum; // fixed in pixels
        int count = 0;
        bool stale = false; // sum not yet brought up to fixed
    };

    /** Sums the members afresh; with keepRows the rows of a band whose key holds are
        taken over instead of traced again. */
    void rebuild (EQScene&, const juce::Array<EQSceneBand*>& members, bool keepRows);
    void trace (Entry&);
    void add (const Entry&, int sign);
    void publishSums();

    BandTraces ownTraces;
    BandTraces* traces;
    std::vector<Entry> entries; // in the scene's band order
    Slot slots[numSlots];
    std::vector<double> axes; // the scene's axes and the size the rows were traced at
    juce::WeakReference<EQScene> scene;
    int width = 0, height = 0, numTraces = 0;
};
