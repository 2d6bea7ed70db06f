#pragma once

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"

#include <cstdint>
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

/** The summed responses of a scene's bands over the columns of a graph: per target
    channel, the sum of its shown, audible static bands and that of its dynamic bands,
    as offsets from mid height in pixels (each band's getCurveY without its dynamic
    share).

    Kept between paints: update traces again only the bands whose key changed, taking
    each one's old rows out of its sum and adding its new rows; bands added, removed
    or reordered, a new size or a change of the scene's axes trace every band again.
    The rows are summed as integers of 1/65536 pixel, so a sum kept through any
    sequence of changes is bit for bit the sum made afresh (a sum of floating-point
    rows taken out and put back drifts in its last bits, and the drawn curve's
    antialiasing with it). Rows beyond a million pixels either way are held there, and
    a row that is not a number counts as the 0 dB line. Message thread. */
class SummedBandCurves
{
public:
    /** Brings the sums up to date with the scene's bands at the size (a null scene or
        an empty size leaves no band); true when any sum changed. */
    bool update (EQScene* scene, int width, int height);

    /** The sum of the channel's (0 .. 4) static or dynamic bands, one value per column;
        all zero when none counts. */
    const std::vector<double>& getSum (int channel, bool dynamic) const { return slots[(size_t) slotOf (channel, dynamic)].sum; }

    /** How many bands the sum counts. */
    int getCount (int channel, bool dynamic) const { return slots[(size_t) slotOf (channel, dynamic)].count; }

    /** How many band traces the updates made (the bands traced again), for tests and
        benchmarks. */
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

    void rebuild (EQScene&, const juce::Array<EQSceneBand*>& members);
    void trace (Entry&);
    void add (const Entry&, int sign);
    void publishSums();

    std::vector<Entry> entries; // in the scene's band order
    Slot slots[numSlots];
    std::vector<double> axes; // the scene's axes and the size the rows were traced at
    juce::WeakReference<EQScene> scene;
    int width = 0, height = 0, numTraces = 0;
};
