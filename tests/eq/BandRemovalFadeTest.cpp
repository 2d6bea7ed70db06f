// A band the user takes away while a sine plays (a delete, an undo of its addition, "new")
// fades out where it ran, whatever its phase and whether it is dynamic: no sample steps
// further than the sine steps itself, the band is no longer heard once its fade has run,
// and the blocks allocate nothing for it. An undo of the delete brings it back fading in.

#include "SinePlayer.h"
#include "core/VexoHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace band_removal_fade_test
{

namespace
{
using namespace sineplayer;

/** The band on the tone that is taken away: its phase, and whether it is dynamic (in
    linear phase it is then heard through a stage of its own). The bells around it are in
    the same phase. */
struct Kind
{
    const char* name;
    bool linear, dynamic;
};

constexpr Kind kinds[] = {
    { "a minimum-phase static bell", false, false },
    { "a minimum-phase dynamic bell", false, true },
    { "a linear-phase static bell", true, false },
    { "a linear-phase dynamic bell (heard through its own stage)", true, true },
};

/** Makes the band dynamic, its dynamics at work on the tone from its first frames (the
    tone well above their threshold, their attack immediate). */
void makeDynamic (EQSceneBand& band, VexoHistory* history)
{
    band.getCompressor().threshold.setValue (history, {}, true, -40.0);
    band.getCompressor().attack.setValue (history, {}, true, 0.0);
    band.ratio.setValue (history, {}, true, 0.5);
}

/** The eight bells in the kind's phase, +12 dB on the tone, the bell on the tone dynamic
    where the kind is; without it where asked (what is heard once it has gone). */
std::unique_ptr<Player> makePlayer (int blockFrames, const Kind& kind, bool withToneBell)
{
    auto p = std::make_unique<Player> (blockFrames, kind.linear, loudBellDb);
    auto* band = p->bandAt (toneHz);

    if (kind.dynamic)
        makeDynamic (*band, nullptr);

    if (! withToneBell)
        band->moveToSpares (nullptr);

    Player::deliverMessages();
    return p;
}

/** The amplitude of the tone over one second of s from `from` (whole cycles of it). */
double toneAmplitude (const std::vector<float>& s, size_t from)
{
    const int n = (int) sinemeasurement::rate;
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n && from + (size_t) i < s.size(); ++i)
    {
        const double w = sinemeasurement::twoPi * toneHz * i / sinemeasurement::rate;
        re += s[from + (size_t) i] * std::cos (w);
        im += s[from + (size_t) i] * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / n;
}

/** What was heard around a removal: the blocks before it and from it on. */
struct Heard
{
    std::vector<float> before, after;
    int allocations = 0; // by the blocks from the removal on
    int latency = 0;     // before the removal

    // The frames of `before` and `after` joined at which the host was told a shorter
    // latency: the output jumps in time there, and a host that compensates realigns it.
    std::vector<size_t> realigned;
};

/** The frames a removal may be heard in: the latency three times over and four of the
    longest transforms, then a second of the sound that stays. */
int framesAfter (int latency) { return 3 * latency + 4 * 8192 + (int) sinemeasurement::rate; }

/** The edit that takes the band away, given the frames heard after it, to which it adds
    the blocks it plays itself. */
using Edit = std::function<void (Player&, std::vector<float>& heardAfter)>;

/** Settles the player, the tone at its peak where the removal's plan is taken (so that a
    band stopping at once steps), plays a little, removes, and plays on, delivering the
    messages between blocks as the program's message loop does. */
Heard playThrough (Player& p, const Edit& remove)
{
    const int blocksBefore = 4096 / p.blockFrames;
    p.peakAt ((p.settleBlocks() + blocksBefore) * p.blockFrames);
    p.settle();

    Heard heard;
    heard.latency = p.frame->getLatencySamples();
    const int firstFrame = p.frames;

    for (int i = 0; i < blocksBefore; ++i)
        append (heard.before, p.play());

    remove (p, heard.after);

    while ((int) heard.after.size() < framesAfter (heard.latency))
    {
        append (heard.after, p.play (false, &heard.allocations));
        p.passBuilder();
    }

    for (const int at : p.framesRealigned (firstFrame))
        heard.realigned.push_back ((size_t) (at - firstFrame));

    return heard;
}

/** The largest step through the removal against the largest the sine takes itself
    before it or once the sound has settled after it (1: the same); but into a frame
    where the host was told a shorter latency, which the host realigns. */
double stepRatio (const Heard& h)
{
    std::vector<float> all (h.before);
    append (all, h.after);
    const size_t settled = h.after.size() - (size_t) sinemeasurement::rate;
    const double own = std::max (largestStep (h.before), largestStep (h.after, settled));
    return largestStep (all, h.before.size(), SIZE_MAX, h.realigned) / own;
}

/** The tone's amplitude once the player has settled (the sound without the band). */
double settledAmplitude (Player& without)
{
    std::vector<float> reference;
    without.settle();

    while (reference.size() < (size_t) sinemeasurement::rate)
        append (reference, without.play());

    return toneAmplitude (reference, 0);
}

double peak (const std::vector<float>& s)
{
    double p = 0.0;

    for (auto v : s)
        p = std::max (p, (double) std::abs (v));

    return p;
}

/** The lower of the tone's peaks before the removal and once settled after it. */
double lowerOfEnds (const Heard& h)
{
    const size_t settled = h.after.size() - (size_t) sinemeasurement::rate;
    return std::min (peak (h.before), peak ({ h.after.begin() + (std::ptrdiff_t) settled, h.after.end() }));
}

/** The lowest peak of the tone through the removal, in dB against the lowest it should
    reach (floor), over windows of 256 frames (some five cycles): a sound that dips or
    falls silent as it crosses over. */
double deepestDipDb (const Heard& h, double floor)
{
    constexpr size_t window = 256;
    const size_t settled = h.after.size() - (size_t) sinemeasurement::rate;
    double lowest = floor;

    for (size_t w = 0; w + window <= settled; w += window)
        lowest = std::min (lowest, peak ({ h.after.begin() + (std::ptrdiff_t) w, h.after.begin() + (std::ptrdiff_t) (w + window) }));

    return toDb (lowest / floor);
}

/** The tone's level in dB over the last second heard, against an amplitude. */
double lastSecondAgainst (const Heard& h, double reference)
{
    return toDb (toneAmplitude (h.after, h.after.size() - (size_t) sinemeasurement::rate) / reference);
}

/** The user deletes the band in the editor: one undoable step. */
void deleteInEditor (Player& p, EQSceneBand& band)
{
    auto* history = p.frame->getHistory();
    history->beginNewTransaction ("remove");
    band.moveToSpares (history);
}
} // namespace

//==============================================================================
// Each kind of band, deleted by the user while the blocks run in 64, 128 and 512 frames:
// the sound crosses over to the one without it with no click, the band is not heard
// once its fade has run, and the blocks allocate nothing on its account.
TEST (BandRemovalFade, ABandDeletedWhilePlayingFadesOutWithoutAClick)
{
    ScopedDataFolders folders;

    for (const auto& kind : kinds)
        for (const int blockFrames : { 64, 128, 512 })
        {
            SCOPED_TRACE (juce::String (kind.name) + " deleted in blocks of " + juce::String (blockFrames));
            auto playing = makePlayer (blockFrames, kind, true);
            auto without = makePlayer (blockFrames, kind, false);
            auto* band = playing->bandAt (toneHz);
            ASSERT_NE (band, nullptr);
            ASSERT_EQ (band->isDynamic(), kind.dynamic);

            const auto heard = playThrough (*playing, [band] (Player& p, std::vector<float>&) { deleteInEditor (p, *band); });
            ASSERT_EQ (playing->bandAt (toneHz), nullptr) << "the delete left the band in the list";

            // Otherwise the test hears nothing of a removal.
            const double withoutBand = settledAmplitude (*without);
            ASSERT_GT (std::abs (toDb (peak (heard.before) / withoutBand)), 3.0)
                << "the band on the tone was hardly heard before its removal";

            const double step = stepRatio (heard);
            EXPECT_LE (step, 1.05) << "deleting the band clicked: a step " << step << " times the sine's own";

            const double dip = deepestDipDb (heard, lowerOfEnds (heard));
            EXPECT_GT (dip, -6.0) << "the sound dipped " << -dip << " dB below where it ended as the band faded out";

            const double level = lastSecondAgainst (heard, withoutBand);
            EXPECT_NEAR (level, 0.0, 0.1) << "the band deleted was still heard once its fade had run: the tone "
                                          << level << " dB from where it is without the band";
            EXPECT_EQ (heard.allocations, 0) << "the blocks allocated as the band faded out";
        }
}

namespace
{
/** Another way the user takes the band on the tone away: what is set up before the
    blocks run (null: nothing), and the removal. */
struct Removal
{
    const char* name;
    std::function<void (Player&, const Kind&)> setUp;
    std::function<void (Player&)> remove;
};

/** The band on the tone added again by the user (one undoable step), as the kind has it. */
void addToneBellInEditor (Player& p, const Kind& kind)
{
    p.bandAt (toneHz)->moveToSpares (nullptr);
    auto* history = p.frame->getHistory();
    history->beginNewTransaction ("add");
    auto* band = p.scene().createBand (history, BandTypeParameter::peak, toneHz, 12.0 / 15.0);
    band->linearPhase.setValue (history, {}, true, kind.linear ? 1.0 : 0.0);

    if (kind.dynamic)
        makeDynamic (*band, history);

    Player::deliverMessages();
}

const std::vector<Removal>& removals()
{
    static const std::vector<Removal> all {
        { "the band's addition undone", addToneBellInEditor,
          [] (Player& p) { ASSERT_TRUE (p.frame->getHistory()->undo()) << "the addition could not be undone"; } },
        { "\"new\"", nullptr,
          [] (Player& p)
          {
              auto* history = p.frame->getHistory();
              history->beginNewTransaction ("new");
              ASSERT_TRUE (p.product->resetToDefaultState (history)) << "\"new\" did nothing";
          } },
        { "every band cleared from the list", nullptr,
          [] (Player& p)
          {
              auto* history = p.frame->getHistory();
              history->beginNewTransaction ("clear");
              p.scene().getBandList().clear (history);
          } },
    };

    return all;
}
} // namespace

// The other edits that take bands away while the blocks run, each band kind in blocks of
// 128 frames: each band fades out where it ran, as a delete's does (what the equaliser
// holds after the edit, made before the blocks run, is the sound it crosses over to).
TEST (BandRemovalFade, EveryEditThatTakesABandAwayWhilePlayingFadesItOut)
{
    ScopedDataFolders folders;
    constexpr int blockFrames = 128;

    for (const auto& removal : removals())
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE (juce::String (kind.name) + ", " + removal.name);
            auto playing = makePlayer (blockFrames, kind, true);
            auto after = makePlayer (blockFrames, kind, true);

            for (auto* p : { playing.get(), after.get() })
                if (removal.setUp)
                    removal.setUp (*p, kind);

            removal.remove (*after);
            Player::deliverMessages();

            const auto heard = playThrough (*playing, [&removal] (Player& p, std::vector<float>&) { removal.remove (p); });
            const double reference = settledAmplitude (*after);
            ASSERT_GT (std::abs (toDb (peak (heard.before) / reference)), 3.0)
                << "the edit hardly changed the tone: the test would hear nothing of it";

            const double step = stepRatio (heard);
            EXPECT_LE (step, 1.05) << "the edit clicked: a step " << step << " times the sine's own";

            const double dip = deepestDipDb (heard, lowerOfEnds (heard));
            EXPECT_GT (dip, -6.0) << "the sound dipped " << -dip << " dB below where it ended as the bands faded out";

            const double level = lastSecondAgainst (heard, reference);
            EXPECT_NEAR (level, 0.0, 0.1) << "what the edit took away was still heard once its fade had run: the tone "
                                          << level << " dB from where the edit leaves it";
            EXPECT_EQ (heard.allocations, 0) << "the blocks allocated as the bands faded out";
        }
}

namespace
{
/** Plays blocks until the band has left the blocks (its fade run, its own stage at
    rest); false if it never does within the frames a removal may be heard in. */
bool playUntilLeft (Player& p, EQSceneBand& band, std::vector<float>& heard)
{
    const int latency = p.frame->getLatencySamples();

    for (int frames = 0; ! band.hasLeftBlocks(); frames += p.blockFrames)
    {
        if (frames > framesAfter (latency))
            return false;

        append (heard, p.play());
        p.passBuilder();
    }

    return true;
}
} // namespace

namespace
{
/** When an undo of the delete comes: after one block of the fade (a quarter of it), once
    the band has faded out, or once the plans have left it out as well. */
enum class When
{
    fading,
    faded,
    outOfPlans
};

const char* describe (When when)
{
    return when == When::fading ? "undone as it faded out"
         : when == When::faded  ? "undone once it had faded out"
                                : "undone once no plan named it any more";
}

/** Deletes the band on the tone as the player plays, undoes that when asked, and checks
    that the band came back with no click and is heard as before. */
void checkUndoOfDelete (const Kind& kind, When when)
{
    SCOPED_TRACE (juce::String (kind.name) + ", " + describe (when));
    constexpr int blockFrames = 64;
    auto playing = makePlayer (blockFrames, kind, true);
    auto with = makePlayer (blockFrames, kind, true);
    auto without = makePlayer (blockFrames, kind, false);
    auto* band = playing->bandAt (toneHz);

    const auto heard = playThrough (*playing, [&] (Player& p, std::vector<float>& gone)
    {
        deleteInEditor (p, *band);

        if (when == When::fading)
            append (gone, p.play());
        else
            ASSERT_TRUE (playUntilLeft (p, *band, gone)) << "the band deleted never left the blocks";

        // A block that takes the plan the builder's pass published without it.
        if (when == When::outOfPlans)
        {
            append (gone, p.play());
            ASSERT_FALSE (p.scene().blocksMayRun (*band)) << "the plans still named the band after it had left";
        }

        ASSERT_TRUE (p.frame->getHistory()->undo()) << "the delete could not be undone";
        EXPECT_EQ (p.bandAt (toneHz), band) << "the undo did not bring the band back";
    });

    const double step = stepRatio (heard);
    EXPECT_LE (step, 1.05) << "the band brought back clicked: a step " << step << " times the sine's own";

    const double dip = deepestDipDb (heard, settledAmplitude (*without));
    EXPECT_GT (dip, -6.0) << "the sound dipped " << -dip << " dB below where it is without the band as the band went and came back";

    const double level = lastSecondAgainst (heard, settledAmplitude (*with));
    EXPECT_NEAR (level, 0.0, 0.1) << "the band brought back by the undo was not heard as before: the tone "
                                  << level << " dB from where it was";
}

} // namespace

// The delete undone, while the band fades out, once it has, or once the plans have left it
// out: the band comes back with no click (fading back from where its fade was, or from
// silence as a band a restore brings in; a dynamic linear-phase band brought back from
// outside the plans joins as any that comes while playing, its stage splitting the bells'
// segment), and is heard as before.
TEST (BandRemovalFade, AnUndoOfTheDeleteBringsTheBandBackWithoutAClick)
{
    ScopedDataFolders folders;

    for (const auto when : { When::fading, When::faded, When::outOfPlans })
        for (const auto& kind : kinds)
            checkUndoOfDelete (kind, when);
}

// The spare pool neither resets nor hands out a band while a plan still names it as
// leaving: a band added while another fades out is another one (the fading one would be
// cut off mid-fade), and the one that faded is taken again once no plan names it.
TEST (BandRemovalFade, ABandFadingOutIsReusedOnlyOnceItHasLeft)
{
    ScopedDataFolders folders;
    constexpr Kind kind = kinds[3];
    auto playing = makePlayer (128, kind, true);
    auto& scene = playing->scene();
    auto* band = playing->bandAt (toneHz);
    auto* history = playing->frame->getHistory();

    const auto heard = playThrough (*playing, [&] (Player& p, std::vector<float>& after)
    {
        deleteInEditor (p, *band);
        history->beginNewTransaction ("add");
        auto* added = scene.createBand (history, BandTypeParameter::peak, 100.0, 1.0 / 15.0);
        EXPECT_NE (added, band) << "a band added as another faded out was the fading band, reset mid-fade";
        ASSERT_TRUE (playUntilLeft (p, *band, after)) << "the band deleted never left the blocks";

        // The blocks take the plan the builder's pass published without it.
        append (after, p.play());
        EXPECT_FALSE (scene.blocksMayRun (*band)) << "the plans still named the band after it had left";

        history->beginNewTransaction ("add");
        EXPECT_EQ (scene.createBand (history, BandTypeParameter::peak, 12000.0, 1.0 / 15.0), band)
            << "the band that had left was never taken again from the spares";
    });

    const double step = stepRatio (heard);
    EXPECT_LE (step, 1.05) << "deleting a band and adding others as it faded clicked: a step " << step << " times the sine's own";
}
} // namespace band_removal_fade_test
