// What the status line is told of memory and load: gestures that make bands add what
// fits in the memory budget and say why the rest was not, blocks that come late say
// nothing, blocks slower to process than their audio are told once with what was
// measured, and timing a block makes no system call.

#include "EQRestoreTestSupport.h"

namespace eq_restore_test
{

namespace
{
/** The texts an instance's status notice posts, as the editor hears them. */
struct Notes : juce::ChangeListener
{
    explicit Notes (StatusNotice& n) : notice (n) { notice.addChangeListener (this); }
    ~Notes() override { notice.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { texts.add (notice.getText()); }

    StatusNotice& notice;
    juce::StringArray texts;
};

void deliver()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** An instance with one peak band, the status notices it posts, and its load check,
    which looks at the blocks only when a test asks it to. */
struct LoadChecked
{
    LoadChecked() { check.stopLooksForTesting(); }

    ScopedDataFolders folders;
    Instance instance;
    EQSceneBand* band = instance.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 4.0 / 15.0);
    Notes notes { instance.eq->getStatusNotice() };
    RealTimeLoadCheck& check = instance.scene().getLoadCheck();
};
} // namespace

// Every way of making bands stops where the memory budget ends: what fits is added, and
// the status line is told how many were not.
TEST (EQRestore, GesturesAddWhatFitsInTheMemoryAndSayWhy)
{
    ScopedDataFolders folders;
    Instance instance;
    constexpr int capacity = 20;
    const ScopedMemoryBudget budget (capacity * BandFootprint::bandBytes (instance.eq->getBandContext()) + 1024);
    ASSERT_EQ (instance.eq->getBandCapacity(), capacity);
    const juce::StringArray oneRefused ("This equaliser has memory for 20 bands: 1 band was not added.");

    instance.restore (*stateWithCopies ([] (EQSceneBand&) {}, capacity - 2));
    ASSERT_EQ (instance.scene().getBands().size(), capacity - 2);

    Notes notes (instance.eq->getStatusNotice());
    auto* history = instance.frame->getHistory();
    auto& scene = instance.scene();

    // Three new bands by one gesture: two fit, and undo takes them away again.
    history->beginNewTransaction ("add band");
    int added = 0;

    for (int i = 0; i < 3; ++i)
        added += scene.createBand (history, BandTypeParameter::peak, 1000.0 + i, 0.0) != nullptr ? 1 : 0;

    deliver();
    EXPECT_EQ (added, 2);
    EXPECT_EQ (scene.getBands().size(), capacity);
    EXPECT_EQ (notes.texts, oneRefused);

    ASSERT_TRUE (history->undo());
    EXPECT_EQ (scene.getBands().size(), capacity - 2);

    // Three bands pasted (as the band menu's duplicate and copy do): the same.
    notes.texts.clear();
    auto three = stateWithCopies ([] (EQSceneBand&) {}, 3);
    const auto bandsOfThree = bandElements (*three);
    ASSERT_EQ (bandsOfThree.size() % 3, 0);

    history->beginNewTransaction ("paste");
    for (int i = 0; i < 3; ++i)
        scene.getBandList().createItemFromXml (history, *bandsOfThree[i], 1);

    deliver();
    EXPECT_EQ (scene.getBands().size(), capacity);
    EXPECT_EQ (notes.texts, oneRefused);

    ASSERT_TRUE (history->undo());
    EXPECT_EQ (scene.getBands().size(), capacity - 2);
}

// Bands heavier than this machine runs in real time load all the same; when processing
// the blocks takes longer than the audio they carry lasts, the status line says so, once.
// Blocks that only come late (a busy driver) take no longer to process and say nothing.
TEST (EQRestore, BlocksThatComeLateSayNothing)
{
    LoadChecked loaded;
    auto& instance = loaded.instance;
    auto& notes = loaded.notes;
    auto& check = loaded.check;

    // A quarter of a second of audio between looks 0.6 s apart, on the machine's own
    // clocks: the blocks come at under half the pace, but one static band is processed
    // in far less time than its audio lasts.
    check.look();

    for (int look = 0; look < 3; ++look)
    {
        instance.run (noise ((int) (0.25 * sampleRate), 5));
        juce::Thread::sleep (600);
        check.look();
    }

    deliver();
    EXPECT_TRUE (notes.texts.isEmpty()) << notes.texts.joinIntoString ("\n");
}

namespace
{
/** Clocks for the load check on which each block takes the given share of its audio's
    length to process, and the audio thread's CPU time grows by another share of it. */
struct BlockClocks : RealTimeLoadCheck::Clocks
{
    juce::int64 nowNs() noexcept override
    {
        // Called at a block's start and at its end, in turn.
        const bool end = (calls++ % 2) == 1;
        const auto period = (juce::int64) (1.0e9 * blockSize / sampleRate);

        if (! end)
            return start += 10 * period;

        cpuNs += (juce::int64) ((double) period * cpuShare);
        return start + (juce::int64) ((double) period * processingShare);
    }

    juce::int64 currentThreadClock() noexcept override { return 7; }
    juce::int64 threadCpuNs (juce::int64) noexcept override { return cpuNs; }

    double processingShare = 0.1, cpuShare = 0.1;
    juce::int64 calls = 0, start = 0, cpuNs = 0;
};
} // namespace

TEST (EQRestore, BlocksSlowerToProcessThanTheirAudioAreToldOnceWithWhatWasMeasured)
{
    LoadChecked loaded;
    auto& instance = loaded.instance;
    auto& notes = loaded.notes;
    auto& check = loaded.check;
    BlockClocks clocks;
    check.setClocksForTesting (&clocks);

    const auto runThenLook = [&] (double processingShare, double cpuShare)
    {
        clocks.processingShare = processingShare;
        clocks.cpuShare = cpuShare;
        instance.run (noise (20 * blockSize, 5));
        check.look();
    };

    struct Case
    {
        const char* what;
        double processing, cpu;
    };

    // Two looks in a row of each: none of these is the bands' own slowness.
    for (const auto& c : { Case { "kept up", 0.5, 0.6 },
                           Case { "held up by other processes (the thread's CPU time stays short)", 1.5, 0.3 },
                           Case { "busy with the host's other work (the blocks' processing stays short)", 0.2, 1.6 },
                           Case { "just under the audio's length", 0.98, 0.99 } })
    {
        check.restart();
        check.look();
        runThenLook (c.processing, c.cpu);
        runThenLook (c.processing, c.cpu);
        deliver();
        EXPECT_TRUE (notes.texts.isEmpty()) << c.what << ": " << notes.texts.joinIntoString ("\n");
    }

    check.restart();
    check.look();
    runThenLook (1.5, 1.6); // once: not yet
    runThenLook (0.5, 0.6); // kept up again
    runThenLook (1.5, 1.6);
    deliver();
    EXPECT_TRUE (notes.texts.isEmpty()) << notes.texts.joinIntoString ("\n");

    runThenLook (1.5, 1.6); // twice in a row: told
    runThenLook (1.5, 1.6); // not again
    deliver();
    ASSERT_EQ (notes.texts.size(), 1);
    EXPECT_TRUE (notes.texts[0].contains ("real time")) << notes.texts[0];
    // What it measured: 1.5 times a 512-frame block at 44.1 kHz.
    EXPECT_TRUE (notes.texts[0].contains ("17.4 ms for 11.6 ms of audio (150 %)")) << notes.texts[0];

    // No blocks (a host that stopped) say nothing; told again only after keeping up.
    check.look();
    runThenLook (0.5, 0.6);
    runThenLook (2.0, 2.0);
    runThenLook (2.0, 2.0);
    deliver();
    ASSERT_EQ (notes.texts.size(), 2);
    EXPECT_TRUE (notes.texts[1].contains ("(200 %)")) << notes.texts[1];

    check.setClocksForTesting (nullptr);
}

// The audio thread times its blocks without a system call: the clocks it reads are
// answered in the vDSO.
TEST (EQRestore, TimingABlockMakesNoSystemCall)
{
    ScopedDataFolders folders;
    Instance instance;
    auto& check = instance.scene().getLoadCheck();
    check.stopLooksForTesting();

    const int calls = testsupport::countSystemCalls ([&]
    {
        for (int i = 0; i < 1000; ++i)
        {
            const RealTimeLoadCheck::Block timing (check, blockSize);
        }
    });

    // The looking thread reads what the audio thread's blocks took.
    check.restart();
    check.look();
    EXPECT_TRUE (check.takeNotice().isEmpty());

   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    juce::ignoreUnused (calls); // the sanitizer's runtime makes system calls of its own
   #else
    if (calls < 0)
        GTEST_SKIP() << "this kernel cannot count a thread's system calls";

    EXPECT_EQ (calls, 0) << "timing a block made system calls";
   #endif
}

} // namespace eq_restore_test
