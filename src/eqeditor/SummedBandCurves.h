#pragma once

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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

    A linear-phase band that has rows at the width already, whose key changes (a host
    automating it), is traced off the message thread: get queues a trace of a snapshot of
    the band (EQSceneBand::CurveSnapshot) on the drawn-design thread and answers the rows
    as they were meanwhile; the finished rows come back in a message, which bumps the
    band's serial and tells the listeners, so the views take them at their next frame. A
    newer trace asked before one started takes its place. Message thread. */
class BandTraces
{
public:
    BandTraces() = default;
    ~BandTraces();

    /** The band's rows over width columns for its current key (or, while a trace of it
        is made off this thread, the rows as they were). */
    const std::vector<double>& get (EQSceneBand& band, const BandCurveKey& key, int width);

    /** Changes whenever the rows get answers for the band do: a view that took rows of
        an older serial asks again. */
    juce::uint32 getSerial (EQSceneBand& band) const;

    /** Told on the message thread when rows traced off it are taken. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void bandTraced (EQSceneBand& band) = 0;
    };

    void addListener (Listener* l) { listeners.push_back (l); }
    void removeListener (Listener* l) { listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end()); }

    /** How many band traces were made on the message thread, and how many off it were
        taken, for tests and benchmarks. */
    int getNumTraces() const noexcept { return numTraces; }
    int getNumTracesTaken() const noexcept { return numTaken; }

    /** Traces of any graph queued, under way or finished and not yet taken. */
    static int getTracesInFlight() noexcept;

private:
    /** What rows traced off the message thread were traced from: rows of the same
        response, rate, dynamics and axes are the same rows, whatever else of the band's
        key moved (a linear-phase band's values, while its next design is made). */
    struct Source
    {
        std::weak_ptr<const KernelResponse> response; // expired: nothing to compare with
        GraphAxes axes;
        double rate = 0.0, offsetDb = 0.0;
        bool crossfaded = false;

        Source() = default;
        explicit Source (const EQSceneBand::CurveSnapshot&);
        bool isOf (const EQSceneBand::CurveSnapshot&) const;
    };

    struct Entry
    {
        juce::WeakReference<EQSceneBand> band; // null once the band is deleted
        BandCurveKey key;
        std::vector<double> rows;
        Source source, askedSource; // of the rows, and of the last trace queued
        BandCurveKey asked;         // the key of the last trace queued
        juce::uint32 askedOn = 0;   // the designer it was queued on, 0 for none
        juce::uint32 ordered = 0;   // the traces queued or made for the band
        juce::uint32 traced = 0;    // the order of the trace the rows come from
        juce::uint32 serial = 0;
    };

    /** Queues a trace of the band off this thread; false where none could be. */
    bool traceElsewhere (EQSceneBand&, Entry&, const BandCurveKey&, int width, const EQSceneBand::CurveSnapshot&);

    /** Takes rows traced off this thread, unless newer ones are there. */
    void take (EQSceneBand* band, juce::uint32 order, const BandCurveKey&, const Source&, std::vector<double> rows);

    /** Drops the rows of bands deleted since, once they could outnumber the others. */
    void dropDeletedBands();

    std::unordered_map<EQSceneBand*, Entry> entries;
    std::vector<Listener*> listeners;
    size_t liveAfterDrop = 0;
    int numTraces = 0, numTaken = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BandTraces)
    JUCE_DECLARE_NON_COPYABLE (BandTraces)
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

    /** Where the band rows come from. */
    BandTraces& getTraces() noexcept { return *traces; }

private:
    static constexpr int numSlots = 10;
    static int slotOf (int channel, bool dynamic) { return juce::jlimit (0, 4, channel) * 2 + (dynamic ? 1 : 0); }

    /** A row as a whole number of 1/65536 pixel. */
    static std::int64_t toFixed (double row);

    struct Entry
    {
        EQSceneBand* band = nullptr;
        BandCurveKey key;
        juce::uint32 serial = 0; // the band's rows' serial in the traces at the key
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
