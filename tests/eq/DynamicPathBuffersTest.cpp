// A band's dynamic path (the detector's, the fade's and the minimum-phase filter's
// buffers) is given its room only once the band may run dynamics: most bands never do.
// Whatever makes a band dynamic while the blocks run (a write on the message thread, a
// host's write through a slot, a restore), its first dynamic blocks find the room there
// (they allocate nothing) and sound exactly as those of a band that had the room all
// along.

#include "ModulatedEQ.h"
#include "support/AllocationCounter.h"

#include <functional>

namespace dynamic_path_buffers_test
{

namespace
{
constexpr int blockSize = 256, numBlocks = 40, writeBefore = 16;

/** What a case does to its band: before the blocks run, and between two blocks. */
struct Switch
{
    const char* description;
    std::function<void (ModulatedEQ&, EQSceneBand&)> before, write;
};

struct Render
{
    juce::AudioBuffer<float> output;
    int allocations = 0; // in the blocks from the write on
};

/** A loud bell whose dynamics, once they run, rest at once: the tone stays below their
    threshold, so a dynamic band passes it as it comes (a static one boosts it). */
EQSceneBand* makeBell (ModulatedEQ& p)
{
    auto* band = p.addBell (1000.0, 9.0);
    band->getCompressor().threshold.setValue (nullptr, {}, true, 0.0);
    band->getCompressor().attack.setValue (nullptr, {}, true, 0.0);
    band->range.setValue (nullptr, {}, true, 6.0);
    ModulatedEQ::deliverMessages();
    return band;
}

/** A tone through numBlocks blocks, the case's write (when given) before block
    writeBefore. roomAhead: the band was dynamic once before the blocks ran, so that its
    dynamic path had its room from the start. */
Render render (const Switch& s, bool write, bool roomAhead)
{
    ModulatedEQ p (blockSize);
    auto* band = makeBell (p);

    if (roomAhead)
    {
        band->ratio.setValue (nullptr, {}, true, 0.5);
        band->ratio.setValue (nullptr, {}, true, 0.0);
        ModulatedEQ::deliverMessages();
    }

    if (s.before)
        s.before (p, *band);

    ModulatedEQ::deliverMessages();
    Render r { sinemeasurement::sine (1000.0, blockSize * numBlocks) };
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        if (write && i == writeBefore)
            s.write (p, *band);

        juce::AudioBuffer<float> block (r.output.getArrayOfWritePointers(), 2, i * blockSize, blockSize);

        {
            const testsupport::AllocationCounter allocations;
            p.frame->processBlock (block, midi);

            if (i >= writeBefore)
                r.allocations += allocations.count();
        }

        EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
        ModulatedEQ::deliverMessages();
    }

    if (write)
    {
        EXPECT_TRUE (band->isDynamic()) << "the write never made the band dynamic";
        EXPECT_LT (band->getDynamicGain(), 0.05) << "the band's dynamics never ran";
    }

    return r;
}

/** The first frame where the two outputs differ, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;

    return -1;
}

void writeHostSlot (ModulatedEQ& p, int slot, float value)
{
    p.frame->getParameters()[p.hostIndexOfSlot (slot)]->setValue (value);
}
} // namespace

TEST (DynamicPathBuffers, ABandMadeDynamicWhileTheBlocksRunAllocatesNothingAndSoundsAsOneWithItsRoomAhead)
{
    const Switch cases[] = {
        { "the ratio set on the message thread", {},
          [] (ModulatedEQ&, EQSceneBand& b) { b.ratio.setValue (nullptr, {}, true, 0.8); } },
        { "the ratio written by the host through a slot",
          [] (ModulatedEQ& p, EQSceneBand& b) { ASSERT_NE (b.ratio.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr); },
          [] (ModulatedEQ& p, EQSceneBand&) { writeHostSlot (p, 0, 0.9f); } },
        { "the dynamics' bypass switched off by the host through a slot",
          [] (ModulatedEQ& p, EQSceneBand& b)
          {
              b.bypassDynamics.setValue (nullptr, {}, true, 1.0);
              b.ratio.setValue (nullptr, {}, true, 0.8);
              ASSERT_NE (b.bypassDynamics.connectSource (p.sources().getHostSlots().getSlot (1), 0, nullptr), nullptr);
          },
          [] (ModulatedEQ& p, EQSceneBand&) { writeHostSlot (p, 1, 0.0f); } },
        { "a linear-phase band made dynamic (heard through its own stage from then on)",
          [] (ModulatedEQ&, EQSceneBand& b) { b.linearPhase.setValue (nullptr, {}, true, 1.0); },
          [] (ModulatedEQ&, EQSceneBand& b) { b.ratio.setValue (nullptr, {}, true, 0.8); } },
        { "a dynamic band whose phase switch the host holds, switched to linear phase",
          [] (ModulatedEQ& p, EQSceneBand& b) { ASSERT_NE (b.linearPhase.connectSource (p.sources().getHostSlots().getSlot (2), 0, nullptr), nullptr); },
          [] (ModulatedEQ& p, EQSceneBand& b)
          {
              b.ratio.setValue (nullptr, {}, true, 0.8);
              writeHostSlot (p, 2, 1.0f);
          } },
        { "a muted band unmuted as it is made dynamic (its minimum-phase filter fades in)",
          [] (ModulatedEQ&, EQSceneBand& b) { b.setMuted (true); },
          [] (ModulatedEQ&, EQSceneBand& b)
          {
              b.ratio.setValue (nullptr, {}, true, 0.8);
              b.setMuted (false);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto without = render (c, false, false);
        const auto late = render (c, true, false);
        const auto ahead = render (c, true, true);

        EXPECT_EQ (late.allocations, 0) << "the blocks allocated as the band became dynamic";
        EXPECT_GE (firstDifference (late.output, without.output), writeBefore * blockSize)
            << "the band sounded otherwise before the write";
        EXPECT_NE (firstDifference (late.output, without.output), -1) << "the write was never heard";
        EXPECT_EQ (firstDifference (late.output, ahead.output), -1)
            << "a band made dynamic sounds otherwise than one whose dynamics had their room from the start";
    }
}

TEST (DynamicPathBuffers, ADynamicBandRestoredIntoARunningProcessorAllocatesNothingAndSoundsAsItsSource)
{
    // The source: a dynamic bell and a static one, heard from the first block.
    const auto tone = sinemeasurement::sine (1000.0, blockSize * numBlocks);
    juce::MemoryBlock state;
    juce::AudioBuffer<float> heard;

    {
        ModulatedEQ source (blockSize);
        makeBell (source)->ratio.setValue (nullptr, {}, true, 0.8);
        source.addBell (3000.0, -6.0);
        ModulatedEQ::deliverMessages();
        source.frame->getStateInformation (state);
        heard = source.run (tone);
    }

    // Restored into a processor already playing: the blocks after the restore run both
    // bands with what the restore made.
    ModulatedEQ restored (blockSize);
    const auto silence = sinemeasurement::sine (1000.0, blockSize * 4);
    restored.run (silence);
    restored.frame->setStateInformation (state.getData(), (int) state.getSize());
    ModulatedEQ::deliverMessages();
    ASSERT_EQ (restored.eq->getScene().getBands().size(), 2);

    auto output = tone;
    juce::MidiBuffer midi;
    int allocations = 0;

    for (int i = 0; i < numBlocks; ++i)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, i * blockSize, blockSize);
        const testsupport::AllocationCounter counter;
        restored.frame->processBlock (block, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0) << "the blocks allocated for the restored dynamic band";
    EXPECT_EQ (firstDifference (output, heard), -1) << "the restored bands sound otherwise than their source";
}

} // namespace dynamic_path_buffers_test
