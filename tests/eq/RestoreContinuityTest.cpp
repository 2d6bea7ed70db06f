// A preset, a snapshot or a host's state restored while a sine plays: one that sounds the
// same as what runs is not heard at all, and one that changes the sound crossfades from
// the old sound to the new one with no click and no dip.

#include "SinePlayer.h"
#include "support/HeldDesigners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace restore_continuity_test
{

namespace
{
using namespace sineplayer;

/** The three ways a whole equaliser state arrives while it plays. Each is told the player
    to restore into and the player whose state it restores (taken at the moment of the call). */
struct Restore
{
    const char* name;
    std::function<void (Player& into, Player& from)> apply;
};

const std::vector<Restore>& restores()
{
    static const std::vector<Restore> all {
        { "preset load", [] (Player& into, Player& from)
          { into.eq->getPresetList()->setCurrentPreset (from.elementPreset().release(), nullptr, 1); } },
        { "snapshot recall", [] (Player& into, Player& from)
          {
              auto& list = from.product->getPresetList();
              list.takeSnapshot();
              std::unique_ptr<Preset> snapshot (new Preset (*list.getSnapshot (list.getNumSnapshots() - 1)));
              into.product->getPresetList().recallState (*snapshot, nullptr);
          } },
        { "host state", [] (Player& into, Player& from)
          {
              const auto state = from.hostState();
              into.frame->setStateInformation (state.getData(), (int) state.getSize());
          } },
    };

    return all;
}

/** What a restore changes of the bells playing: how the equaliser that plays is built
    (beside its eight bells), and how the state restored differs from it (a copy of it,
    the bands it keeps under their ids, so that only the bands changed are new). */
struct Change
{
    const char* name;
    std::function<void (Player&)> played, restored;
};

void addBand (Player& p, int type, double hz, double db, bool linear)
{
    auto* band = p.scene().createBand (nullptr, type, hz, db / 15.0);
    band->linearPhase.setValue (nullptr, {}, true, linear ? 1.0 : 0.0);
}

bool playsLinear (Player& p) { return p.bandAt (80.0)->isLinearPhase(); }

const std::vector<Change>& changes()
{
    static const std::vector<Change> all {
        { "the bell on the tone removed", [] (Player&) {}, [] (Player& p) { p.bandAt (toneHz)->moveToSpares (nullptr); } },
        { "a bell on the tone added", [] (Player& p) { p.bandAt (toneHz)->moveToSpares (nullptr); },
          [] (Player& p) { addBand (p, BandTypeParameter::peak, toneHz, 12.0, playsLinear (p)); } },
        { "the bell on the tone from +12 to -12 dB", [] (Player&) {},
          [] (Player& p) { p.bandAt (toneHz)->gain.setValue (nullptr, {}, true, -12.0 / 15.0); } },
        { "the bell on the tone made a low shelf", [] (Player&) {},
          [] (Player& p) { p.bandAt (toneHz)->setType (BandTypeParameter::lowShelf, nullptr); } },
        { "a low pass at 2 kHz added over the tone", [] (Player&) {},
          [] (Player& p) { addBand (p, BandTypeParameter::lowPass, 2000.0, 0.0, playsLinear (p)); } },
        { "the dynamic bell on the tone made static", [] (Player& p) { p.bandAt (toneHz)->ratio.setValue (nullptr, {}, true, 0.5); },
          [] (Player& p) { p.bandAt (toneHz)->ratio.setValue (nullptr, {}, true, 0.0); } },
    };

    return all;
}

/** The largest difference between two runs, in dB against the tone's amplitude. */
double nullDb (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));

    return toDb (worst / amplitude);
}

struct Case
{
    int blockFrames;
    bool linear;
    bool designersLate; // held from the restore for the blocks of two transforms

    juce::String describe() const
    {
        return juce::String (linear ? "eight linear-phase bells" : "eight minimum-phase bells") + " in blocks of "
               + juce::String (blockFrames) + (designersLate ? ", the designers late" : "");
    }
};

/** Linear-phase and minimum-phase bells at each block size; the linear-phase ones also
    with the designers late where asked. */
std::vector<Case> cases (bool withDesignersLate)
{
    std::vector<Case> all;

    for (const bool linear : { true, false })
        for (const int frames : { 64, 128, 512 })
            for (const bool late : { false, true })
                if (! late || (linear && withDesignersLate))
                    all.push_back ({ frames, linear, late });

    return all;
}

/** Holds the designers from before a restore where the case has them late. */
void holdDesignersFor (const Case& c, std::optional<testsupport::HeldDesigners>& held)
{
    if (c.designersLate)
        held.emplace();
}

/** Plays the players on for the blocks a restore may be heard in (each into its own
    output, a null player none); designers held are let go after two transforms' blocks. */
void playOn (const Case& c, int latency, std::optional<testsupport::HeldDesigners>& held,
             std::initializer_list<std::pair<Player*, std::vector<float>*>> players)
{
    const int blocks = (3 * latency + 4 * 8192) / c.blockFrames + 1;
    const int late = (2 * latency + 2 * 8192) / c.blockFrames;

    for (int i = 0; i < blocks; ++i)
    {
        // The designers let go deliver what is due before the next block.
        if (i == late && held.has_value())
        {
            held.reset();

            for (auto [player, output] : players)
                EXPECT_TRUE (testsupport::waitForKernelDesigns (player->scene())) << "the linear-phase kernels due were never designed";
        }

        for (auto [player, output] : players)
        {
            append (*output, player->play (held.has_value()));
            player->passBuilder();
        }
    }
}
} // namespace

//==============================================================================
// Two equalisers built alike play the same sine; one of them is given back its own state
// (a preset of it, a snapshot of it, or the host's copy of it) a few blocks in. The
// sound does not change, so nothing may be heard: both outputs stay equal to -100 dB
// over every sample, through the latency and every fade a restore could start.
TEST (RestoreContinuity, AStateThatSoundsTheSameIsNotHeardWhenRestoredWhilePlaying)
{
    ScopedDataFolders folders;

    for (const auto& c : cases (true))
        for (const auto& restore : restores())
        {
            SCOPED_TRACE (c.describe() + ", " + restore.name);
            Player uninterrupted (c.blockFrames, c.linear), restored (c.blockFrames, c.linear);
            uninterrupted.settle();
            restored.settle();

            const int latency = restored.frame->getLatencySamples();
            ASSERT_EQ (uninterrupted.frame->getLatencySamples(), latency);

            for (int i = 0; i < 3; ++i)
                ASSERT_LT (nullDb (uninterrupted.play(), restored.play()), -100.0) << "the two equalisers differed before any restore";

            std::vector<float> heard, expected;
            std::optional<testsupport::HeldDesigners> held;
            holdDesignersFor (c, held);
            restore.apply (restored, restored);
            Player::deliverMessages();
            playOn (c, latency, held, { { &uninterrupted, &expected }, { &restored, &heard } });

            EXPECT_EQ (restored.frame->getLatencySamples(), latency) << "the restore moved the latency";
            const double difference = nullDb (heard, expected);
            EXPECT_LT (difference, -100.0) << "restoring the state the equaliser already had was heard: the output left the uninterrupted one by "
                                           << difference << " dB of the sine";
        }
}

namespace
{
/** Restores the state of `from` into `playing` as it plays its sine (both settled, the
    sine at its peak where the restored plan is taken, so that a switch steps), and answers the largest step between two samples heard through the restore against the
    largest the sine takes itself, before or after it (1: the same). Checks that what
    is heard after it is the state restored. */
double stepThroughRestore (const Case& c, const Restore& restore, Player& playing, Player& from)
{
    const int blocksBefore = 4096 / c.blockFrames;
    playing.peakAt ((playing.settleBlocks() + blocksBefore) * c.blockFrames);
    playing.settle();
    from.settle();
    const int latency = playing.frame->getLatencySamples();

    std::vector<float> before, after;
    const int firstFrame = playing.frames;

    for (int i = 0; i < blocksBefore; ++i)
        append (before, playing.play());

    std::optional<testsupport::HeldDesigners> held;
    holdDesignersFor (c, held);
    restore.apply (playing, from);
    Player::deliverMessages();
    playOn (c, latency, held, { { &playing, &after } });

    // A stage the restore took away (a dynamic linear-phase band's own) goes once the
    // builder has looked, and the host is told in the block where the output first comes
    // out at the restored state's latency: the restore has ended once it has, and the
    // kernels have reached past that block.
    for (int i = 0; i < 60 * (int) sinemeasurement::rate / c.blockFrames
                    && playing.frame->getLatencySamples() != from.frame->getLatencySamples(); ++i)
    {
        append (after, playing.play());
        playing.passBuilder();
    }

    EXPECT_EQ (playing.frame->getLatencySamples(), from.frame->getLatencySamples()) << "the host was never told the restored state's latency";

    for (int i = 0; i < 8192 / c.blockFrames; ++i)
        append (after, playing.play());

    std::vector<float> steady, restoredSound;

    for (int i = 0; i < 4096 / c.blockFrames; ++i)
    {
        append (steady, playing.play());
        append (restoredSound, from.play());
        playing.passBuilder();
        from.passBuilder();
    }

    const auto peak = [] (const std::vector<float>& s) { return (double) *std::max_element (s.begin(), s.end()); };
    EXPECT_NEAR (toDb (peak (steady)), toDb (peak (restoredSound)), 0.1) << "the restored state was not what was heard after it";

    // From the last frame before the restored plan on: a switch at its first frame steps there.
    // Where the host is told a shorter latency (a dynamic linear-phase band's stage taken
    // away), the output's frames jump in time as far, in that block's first frame.
    std::vector<float> heard (before);
    append (heard, after);
    std::vector<size_t> jumps;

    for (const int at : playing.framesRealigned (firstFrame))
        jumps.push_back ((size_t) (at - firstFrame));

    return largestStep (heard, before.size(), SIZE_MAX, jumps) / std::max (largestStep (before), largestStep (steady));
}
} // namespace

// The same, restoring the bells at other gains (the tone's bell from +6 to -6 dB): the
// sound moves from the old to the new one with no sample stepping further than the sine
// steps itself before or after the restore (a click), at any block size.
TEST (RestoreContinuity, AStateThatChangesTheSoundIsHeardWithoutAClick)
{
    ScopedDataFolders folders;

    for (const auto& c : cases (false))
        for (const auto& restore : restores())
        {
            SCOPED_TRACE (c.describe() + ", " + restore.name);
            Player playing (c.blockFrames, c.linear), other (c.blockFrames, c.linear, otherBellDb);
            const double step = stepThroughRestore (c, restore, playing, other);
            EXPECT_LE (step, 1.05) << "the restore clicked: a step " << step << " times the sine's own";
        }
}

// A restore that changes one band of what plays, the others kept as they are: a bell
// on the tone taken away or added, its gain from +12 to -12 dB, its type, a low pass
// over the tone, a dynamic bell made static (in linear phase, a band heard through a
// stage of its own, which runs on until it passes undelayed, the stages around it where
// they ran). The band that goes and the band that comes cross over from the frame the
// restored plan is taken, so the sine never steps further than it steps itself.
TEST (RestoreContinuity, EachChangeOfABandARestoreMakesIsHeardWithoutAClick)
{
    ScopedDataFolders folders;

    for (const auto& change : changes())
        for (const auto& c : cases (false))
            for (const auto& restore : restores())
            {
                SCOPED_TRACE (juce::String (change.name) + ", " + c.describe() + ", " + restore.name);
                Player playing (c.blockFrames, c.linear, loudBellDb);
                change.played (playing);
                Player::deliverMessages();

                Player other (c.blockFrames, c.linear, loudBellDb);
                const auto state = playing.hostState();
                other.frame->setStateInformation (state.getData(), (int) state.getSize());
                change.restored (other);
                Player::deliverMessages();

                const double step = stepThroughRestore (c, restore, playing, other);
                EXPECT_LE (step, 1.05) << "the restore clicked: a step " << step << " times the sine's own";
            }
}
} // namespace restore_continuity_test
