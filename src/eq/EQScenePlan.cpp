#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

//==============================================================================
namespace
{
/** A stage's latency as the plan counts it; one heard, for now, from an engine run on at
    its old rate is recorded, so that the move when the new engine takes over is seen
    (whether it is bridged read first: a takeover between the two reads is counted as
    done). */
int count (EQScene::BandPlan& plan, const SpectralTransformer& stage)
{
    const bool bridged = stage.isLatencyBridged();
    const int frames = stage.getLatency();

    if (bridged)
    {
        auto& entry = plan.counted.emplace_back();
        entry.stage = &stage;
        entry.frames = frames;
    }

    return frames;
}

/** Whether another segment of the plan being made runs the stage already. */
bool isUsed (const std::vector<SpectralTransformer*>& used, const SpectralTransformer* stage)
{
    return std::find (used.begin(), used.end(), stage) != used.end();
}
} // namespace

std::vector<PlannedBand> EQScene::orderPlannedBands (const std::vector<std::pair<const EQSceneBand*, PlannedBand>>& leaving,
                                                    bool designed)
{
    std::vector<PlannedBand> planned;
    planned.reserve ((size_t) activeBands.size() + leaving.size());

    const auto entryOf = [designed] (EQSceneBand* band)
    {
        if (designed)
            return band->plan();

        PlannedBand p;
        p.band = band;
        return p;
    };

    if (leaving.empty())
    {
        for (auto* band : activeBands)
            planned.push_back (entryOf (band));

        return planned;
    }

    // A band leaving runs after the band it ran after, so its input goes on as it was (the
    // bands brought in start from their dry share): those that ran one after another stay
    // together.
    std::unordered_map<const EQSceneBand*, size_t> runs;

    for (size_t i = 0; i < leaving.size(); ++i)
        if (i == 0 || leaving[i].first != leaving[i - 1].second.band)
            runs.emplace (leaving[i].first, i);

    const auto addLeavingAfter = [&] (const EQSceneBand* band)
    {
        const auto run = runs.find (band);

        if (run == runs.end())
            return;

        for (size_t i = run->second; i < leaving.size() && (i == run->second || leaving[i].first == leaving[i - 1].second.band); ++i)
            planned.push_back (leaving[i].second);
    };

    addLeavingAfter (nullptr);

    for (auto* band : activeBands)
    {
        planned.push_back (entryOf (band));
        addLeavingAfter (band);
    }

    return planned;
}

std::vector<EQScene::SegmentRange> EQScene::findSegments (const std::vector<PlannedBand>& planned)
{
    // Segments end before each dynamic band: a dynamic band hears what the stage of the
    // segment before has filtered, as it would in minimum phase. One leaving still ends a
    // segment, so the stages run on where they ran until it has gone.
    std::vector<SegmentRange> ranges;

    for (int i = 0; i < (int) planned.size(); ++i)
        if (ranges.empty() || (planned[(size_t) i].band->isDynamic() && i > ranges.back().begin))
            ranges.push_back ({ i, i + 1, false });
        else
            ranges.back().end = i + 1;

    if (ranges.empty())
        ranges.push_back ({ 0, 0, false });

    // A stage where a static band of the segment is linear, or may be switched to it by a
    // host slot bound to its switch: then the latency is there from the start, and a
    // switch is heard at the frame it was written for.
    for (auto& range : ranges)
        for (int i = range.begin; i < range.end && ! range.needsStage; ++i)
            if (const auto& entry = planned[(size_t) i]; ! entry.leaving && ! entry.band->isDynamic())
                range.needsStage = entry.band->isLinearPhase() || entry.band->linearPhase.hasHostConnections();

    return ranges;
}

bool EQScene::nextPlanNeedsEngines()
{
    if (ownStagesOwed.load())
        return true;

    const juce::ScopedLock sl (bands.getLock());
    const juce::ScopedLock pl (planWriteLock);

    // The stages the plan published now would run, each with an engine for the setup as
    // it stands (those retiring keep theirs).
    const auto ranges = findSegments (orderPlannedBands (findLeavingBands (false), false));
    const auto setup = stageSetup();
    const auto stream = stageStream();

    for (size_t k = 0; k < ranges.size(); ++k)
    {
        const auto fromEnd = ranges.size() - 1 - k;

        if (ranges[k].needsStage && (fromEnd >= stages.size() || stages[fromEnd]->needsEngineFor (setup, stream)))
            return true;
    }

    return false;
}

void EQScene::configureStagesLeftToPreparation()
{
    if (! ownStagesOwed.exchange (false))
        return;

    for (auto* band : getBands())
        band->configureOwnStage();
}

EQScene::EnginesLeftToPreparation::EnginesLeftToPreparation (EQScene& s) : scene (s)
{
    ++scene.enginesLeftToPreparation;
}

EQScene::EnginesLeftToPreparation::~EnginesLeftToPreparation()
{
    --scene.enginesLeftToPreparation;
}

//==============================================================================
void EQScene::publishPlan()
{
    if (defersBandUpdates() || closing)
        return;

    if (planHolds > 0)
    {
        planDue = true;
        return;
    }

    // A pass completing host writes publishes once, at its end, for every band it
    // recalculated (the blocks heard each write already: they read the values stored).
    if (parameterwrites::completesHostWrites())
    {
        parameterwrites::followUp ([] (void* owner, void*, int) { static_cast<EQScene*> (owner)->publishPlan(); },
                                   this, nullptr, 0);
        return;
    }

    int latencyBefore = 0, latencyAfter = 0;

    {
        const juce::ScopedLock sl (bands.getLock());
        const juce::ScopedLock pl (planWriteLock);
        auto next = std::make_unique<BandPlan>();
        releaseStagesCut(); // before this plan may run one of them again
        const auto leaving = findLeavingBands (true);
        const auto* replaced = plan.getNewest();
        const auto cut = findStagesCut (leaving);
        next->bands = orderPlannedBands (leaving, true);
        next->bandsLeaving = ! leaving.empty();
        const auto ranges = findSegments (next->bands);

        const auto setup = stageSetup();
        const int fadeFrames = juce::jmax (32, (1 << setup.order) / 32);
        std::vector<SpectralTransformer*> used;

        // The stages that go on with their bands first, then the others (see
        // findContinuingStage), each from the last segment on.
        std::vector<SpectralTransformer*> chosen (ranges.size(), nullptr);
        const auto fromEnd = [&ranges] (size_t k) { return (int) (ranges.size() - 1 - k); };

        for (size_t k = ranges.size(); k-- > 0;)
            if (ranges[k].needsStage)
                if ((chosen[k] = findContinuingStage (*next, ranges[k].begin, ranges[k].end, fromEnd (k), used)) != nullptr)
                    used.push_back (chosen[k]);

        for (size_t k = ranges.size(); k-- > 0;)
            if (ranges[k].needsStage && chosen[k] == nullptr)
                used.push_back (chosen[k] = &findFreeStage (fromEnd (k), used));

        used.assign (chosen.begin(), chosen.end());
        used.erase (std::remove (used.begin(), used.end(), nullptr), used.end());

        // A segment's stage that starts beside a band's own stage joining the stream (the
        // band splits the segment it joined) joins as that one does, and is counted as it
        // is, from the block where its crossing comes out (see below), never while it
        // passes undelayed. A stage the plan before counted as joining whose crossing has
        // not come out yet (it delays, but the stages after it still put out what they
        // heard before) is still counted so.
        const bool noClearToFollow = clearCount.load() == stagesClearedAt.load (std::memory_order_relaxed);

        const auto crossingUnheard = [&] (const SpectralTransformer& stage)
        {
            return replaced != nullptr && noClearToFollow
                && std::any_of (replaced->counted.begin(), replaced->counted.end(), [&stage] (const BandPlan::CountedLatency& c)
                                { return c.stage == &stage && c.asHeard && latencyCountedNow (c) == 0; });
        };

        const auto ownStageJoins = [&] (EQSceneBand& band)
        {
            const auto* own = band.findOwnStage();
            return band.ownStageJoinsStream() || (own != nullptr && crossingUnheard (*own));
        };

        const bool ownStagesJoin = std::any_of (activeBands.begin(), activeBands.end(), [] (EQSceneBand* b) { return b->ownStageJoinsStream(); });
        const auto segmentStageJoins = [&] (const SpectralTransformer& stage)
        {
            return (ownStagesJoin && stage.getLatencyHeard() == 0 && stageStream() == SpectralTransformer::Stream::goesOn && noClearToFollow)
                || crossingUnheard (stage);
        };

        for (size_t k = 0; k < ranges.size(); ++k)
        {
            PlannedSegment segment;
            segment.begin = ranges[k].begin;
            segment.end = ranges[k].end;
            segment.fadeFrames = fadeFrames;

            if (auto* stage = chosen[k])
            {
                stage->configure (setup, stageStream());
                segment.stage = stage;
                segment.wanted = true;
                segment.response = std::make_unique<ResponseSpec> (setup.bandCapacity);

                if (! segmentStageJoins (*stage))
                    latencyAfter += count (*next, *stage);
            }

            next->segments.push_back (std::move (segment));
        }

        // Stages the plan before ran and this one does not: they run on where they ran
        // until they have come to rest, then the builder takes them out (and lets their
        // engines go). Where this plan cuts a leaving band's stage, a segment stage whose
        // bands joined a stage that runs after it (segments merging) goes with it, if every
        // stage this plan runs was running: its bells are heard through that one from
        // the frame where its delay goes, neither twice nor missing.
        const auto ranAsSegmentStage = [replaced] (const SpectralTransformer* stage)
        {
            return replaced != nullptr
                && std::any_of (replaced->segments.begin(), replaced->segments.end(), [stage] (const PlannedSegment& g) { return g.stage == stage; });
        };

        const bool cutsSegmentStages = ! cut.empty() && ! used.empty()
                                    && std::all_of (used.begin(), used.end(), [&] (const SpectralTransformer* stage)
                                                    { return ranAsSegmentStage (stage) && stage->isDelaying(); });

        // Where the last bands have faded out and left (a clear, "new": every band of the
        // plan before was leaving), every stage still delaying goes with the plan: its
        // kernel is back at unity, the output comes out undelayed from the plan's first
        // frame, and the host hears of it once, there, rather than as each stage comes to
        // rest. Bands gone otherwise (muted) leave their stages to come to rest.
        const bool everyBandGone = replaced != nullptr && next->bands.empty() && ! replaced->bands.empty()
                                && std::all_of (replaced->bands.begin(), replaced->bands.end(), [] (const PlannedBand& b) { return b.leaving; });
        std::vector<SpectralTransformer*> segmentStagesCut;
        std::vector<std::pair<int, SpectralTransformer*>> retiring;

        for (auto* stage : stagesPlanned)
        {
            if (isUsed (used, stage))
                continue;

            if (stage->isResting())
            {
                stage->release();
                continue;
            }

            if ((cutsSegmentStages && ranAsSegmentStage (stage) && stage->isDelaying()) || everyBandGone)
            {
                segmentStagesCut.push_back (stage);
                continue;
            }

            // Its frames come at the new rate too where the blocks go on through a new
            // processing rate: it runs on at its own.
            if (continuingStreams)
                stage->continueStreamAt (setup.sampleRate);

            retiring.emplace_back (findRetiringPlace (*stage, *next), stage);
            latencyAfter += count (*next, *stage);
        }

        std::stable_sort (retiring.begin(), retiring.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [at, stage] : retiring)
        {
            next->retiring.push_back (stage);
            next->retiringAt.push_back (at);
        }

        // A band leaving through a stage of its own keeps it delaying until the plan
        // without it cuts it only where no stage that retires runs after it: such a stage
        // comes to rest at its own pace, and its output would jump in time within a
        // crossfade. Otherwise the band's stage comes to rest before the band goes.
        // Where every band leaves, every stage goes with the plan without them (above).
        const bool everyBandLeaves = std::all_of (next->bands.begin(), next->bands.end(), [] (const PlannedBand& b) { return b.leaving; });

        for (int i = 0; i < (int) next->bands.size(); ++i)
            if (auto& entry = next->bands[(size_t) i]; entry.leaving)
                entry.stageCut = everyBandLeaves || std::none_of (next->retiringAt.begin(), next->retiringAt.end(), [i] (int at) { return at > i; });

        stagesPlanned = used;
        stagesPlanned.insert (stagesPlanned.end(), next->retiring.begin(), next->retiring.end());

        for (auto& stage : stages)
            stage->freeUnused();

        // A band's own stage joining the stream passes it undelayed until warm, then
        // crosses into the delayed stream: its latency counts from the block where that
        // crossing comes out of the stages after it (which tells the host), as one
        // crossfade from the output at the latency before to the output at the new one.
        // The dry line has room for it already.
        int joining = 0;

        // What a joining stage's output passes through after it: the stages that delay
        // (counted in frames) and those that join as well (counted as the blocks find them,
        // see latencyMovedSince). A segment's stage runs after the segment's bands, a band's
        // own right after its band.
        const auto countAfter = [&] (BandPlan::CountedLatency& entry, int firstBand, int firstSegmentEnd)
        {
            const auto add = [&entry] (const SpectralTransformer* stage, bool joiningToo)
            {
                if (joiningToo)
                    entry.joiningAfter.push_back (stage);
                else
                    entry.after += stage->getLatency();
            };

            for (const auto& segment : next->segments)
                if (segment.stage != nullptr && segment.end >= firstSegmentEnd)
                    add (segment.stage, segmentStageJoins (*segment.stage));

            for (size_t r = 0; r < next->retiring.size() && r < next->retiringAt.size(); ++r)
                if (next->retiringAt[r] >= firstBand)
                    add (next->retiring[r], false);

            for (size_t j = (size_t) firstBand; j < next->bands.size(); ++j)
                if (const auto* own = next->bands[j].band->findOwnStage(); own != nullptr && own->isConfigured())
                    if (const bool joiningToo = ownStageJoins (*next->bands[j].band); joiningToo || own->getLatencyHeard() > 0)
                        add (own, joiningToo);
        };

        for (const auto& segment : next->segments)
            if (segment.stage != nullptr && segmentStageJoins (*segment.stage))
            {
                auto& entry = next->counted.emplace_back();
                entry.stage = segment.stage;
                entry.asHeard = true;
                countAfter (entry, segment.end, segment.end + 1);
                joining += segment.stage->getLatency();
            }

        for (auto* band : activeBands)
        {
            const auto* own = band->findOwnStage();

            if (own == nullptr)
                continue;

            if (ownStageJoins (*band))
            {
                const auto at = (int) (std::find_if (next->bands.begin(), next->bands.end(), [band] (const PlannedBand& b) { return b.band == band; })
                                       - next->bands.begin());
                auto& entry = next->counted.emplace_back();
                entry.stage = own;
                entry.asHeard = true;
                countAfter (entry, at + 1, at + 1);
                joining += own->getLatency();
            }
            else
            {
                latencyAfter += count (*next, *own);
            }
        }

        // A band leaving through a stage of its own delays what follows it until that
        // stage has come to rest: its latency stays until the plan without the band.
        for (const auto& [after, entry] : leaving)
            if (const auto* own = entry.band->findOwnStage())
                latencyAfter += count (*next, *own);

        next->latency = latencyAfter;
        latencyBefore = newestLatency.exchange (latencyAfter);

        // The stages cut go at the plan's first frame, but the stages after the place they
        // ran put out what they heard before for as long as they delay: the host hears the
        // latency before until the output comes out at this plan's (told in that block,
        // see process), and so hears of the change once.
        // A plan that runs again the stages cut by one no block has run yet (an undo
        // right after the band left) goes on from the plan the blocks run: nothing was
        // cut, and nothing is held.
        const auto runsAgain = [&next] (const std::pair<SpectralTransformer*, const EQSceneBand*>& c)
        {
            if (c.second != nullptr)
                return std::any_of (next->bands.begin(), next->bands.end(), [&c] (const PlannedBand& b) { return b.band == c.second; });

            return std::any_of (next->segments.begin(), next->segments.end(), [&c] (const PlannedSegment& g) { return g.stage == c.first; });
        };

        if (cutUnheard() && ! stagesCut.empty() && std::all_of (stagesCut.begin(), stagesCut.end(), runsAgain))
            latencyHeld.store (0);

        if (const int heardBefore = replaced != nullptr ? replaced->latency + latencyMovedSince (*replaced) + latencyHeld.load() : 0;
            (! cut.empty() || ! segmentStagesCut.empty()) && heardBefore > latencyAfter)
        {
            std::vector<const SpectralTransformer*> cutStages (segmentStagesCut.begin(), segmentStagesCut.end());

            for (const auto* band : cut)
                cutStages.push_back (band->findOwnStage());

            next->startsHold = true;
            next->heldFrames = latencyAfterCut (cutStages, *next);
            holdStarted.store (false);
            latencyHeld.store (heardBefore - latencyAfter);
        }
        else if (replaced != nullptr && latencyHeld.load() > 0 && ! holdStarted.load())
        {
            // No block has run the plan that starts it yet: this one starts it instead.
            next->startsHold = replaced->startsHold;
            next->heldFrames = replaced->heldFrames;
        }

        for (auto* stage : segmentStagesCut)
            stagesCut.emplace_back (stage, nullptr);

        for (const auto* band : cut)
            stagesCut.emplace_back (band->findOwnStage(), band);

        // The dry signal waits for the latency from the first block that runs the plan.
        owner.reserveDryDelay (latencyAfter + joining + latencyHeld.load());

        // Within a restore the blocks go on hearing the settings from before it.
        if (const auto* newest = plan.getNewest(); settingHolds.load() > 0 && newest != nullptr)
            next->held = newest->held;

        // The count a block asks first covers both plans while they change places, so no
        // block passes as idle beside a plan with bands.
        const int count = (int) next->bands.size() + (int) next->retiring.size() + (int) used.size();
        numPlannedBands.store (juce::jmax (count, numPlannedBands.load()));
        const bool cutsStages = ! cut.empty() || ! segmentStagesCut.empty();
        publishBandPlan (std::move (next));

        if (cutsStages)
            cutSerial = plan.getNewest()->serial;

        numPlannedBands.store (count);
        forgetStagesOutOfReach();

        // The settings a restore held end with the plan that held them.
        if (! plan.getNewest()->held.has_value())
            settingsHeld.store (false, std::memory_order_seq_cst);
    }

    // The host hears a latency that changed (from the message loop where a write or a
    // model change holds locks the report takes).
    if (latencyAfter != latencyBefore)
    {
        deferLatencyReports (true);
        notifyLatencyChanged();
        deferLatencyReports (false);
    }
}

SpectralTransformer* EQScene::findContinuingStage (const BandPlan& next, int begin, int end, int fromEnd,
                                                   const std::vector<SpectralTransformer*>& used)
{
    const auto* newest = plan.getNewest();

    if (newest == nullptr)
        return nullptr;

    // A stage the newest plan cut before any block ran that plan goes on where the blocks
    // still run it.
    auto* counted = &stageFromEnd (fromEnd);

    if (cutUnheard() && ! isUsed (used, counted)
        && std::any_of (stagesCut.begin(), stagesCut.end(), [counted] (const auto& c) { return c.first == counted; }))
        return counted;

    // Otherwise the stage that ran the last band of the segment that had one goes on with
    // it: its bands are never heard through a stage that starts while the one they ran
    // through still puts them out, nor moved to another stage as a segment before or after
    // them comes or goes. Chosen from the last segment, where a segment splits the part
    // after the split keeps the stage (which runs last, as it did) and the part before
    // starts another.
    for (int i = end; --i >= begin;)
    {
        const auto* band = next.bands[(size_t) i].band;
        const auto planned = std::find_if (newest->bands.begin(), newest->bands.end(), [band] (const PlannedBand& b) { return b.band == band; });

        if (planned == newest->bands.end())
            continue;

        const int at = (int) (planned - newest->bands.begin());
        const auto g = std::find_if (newest->segments.begin(), newest->segments.end(), [at] (const PlannedSegment& s) { return at >= s.begin && at < s.end; });

        if (g != newest->segments.end() && g->stage != nullptr && ! isUsed (used, g->stage))
            return g->stage;

        break;
    }

    return nullptr;
}

SpectralTransformer& EQScene::findFreeStage (int fromEnd, const std::vector<SpectralTransformer*>& used)
{
    // The one counted fromEnd segments from the last, never one another segment runs.
    auto* stage = &stageFromEnd (fromEnd);

    for (int i = 0; isUsed (used, stage); ++i)
        stage = &stageFromEnd (i);

    return *stage;
}

int EQScene::findRetiringPlace (const SpectralTransformer& stage, const BandPlan& next) const
{
    const auto* newest = plan.getNewest();
    const int last = (int) next.bands.size();

    if (newest == nullptr)
        return last;

    // Before which band of the newest plan it ran.
    int at = (int) newest->bands.size();

    for (size_t i = 0; i < newest->retiring.size(); ++i)
        if (newest->retiring[i] == &stage && i < newest->retiringAt.size())
            at = newest->retiringAt[i];

    for (const auto& segment : newest->segments)
        if (segment.stage == &stage)
            at = segment.end;

    for (; at < (int) newest->bands.size(); ++at)
    {
        const auto* band = newest->bands[(size_t) at].band;
        const auto found = std::find_if (next.bands.begin(), next.bands.end(), [band] (const PlannedBand& b) { return b.band == band; });

        if (found != next.bands.end())
            return (int) (found - next.bands.begin());
    }

    return last;
}

std::vector<const EQSceneBand*> EQScene::findStagesCut (const std::vector<std::pair<const EQSceneBand*, PlannedBand>>& leaving)
{
    // Bands the newest plan names as leaving, faded out (see EQSceneBand::processLeaving)
    // and left out of the next one while their own stage still delays.
    std::vector<const EQSceneBand*> cut;
    const auto* newest = plan.getNewest();

    if (newest == nullptr)
        return cut;

    for (const auto& planned : newest->bands)
    {
        if (! planned.leaving || activeBands.contains (planned.band)
            || std::any_of (leaving.begin(), leaving.end(), [&planned] (const auto& l) { return l.second.band == planned.band; }))
            continue;

        if (const auto* own = planned.band->findOwnStage(); own != nullptr && own->isConfigured() && ! own->isResting())
            cut.push_back (planned.band);
    }

    return cut;
}

int EQScene::latencyAfterCut (const std::vector<const SpectralTransformer*>& cut, const BandPlan& next) const
{
    const auto* newest = plan.getNewest();

    if (newest == nullptr)
        return 0;

    // The first place of the next plan where a stage cut ran: before the first band after
    // it (in the newest plan) that the next plan still runs.
    const auto placeAfter = [&] (int at)
    {
        for (; at < (int) newest->bands.size(); ++at)
        {
            const auto* band = newest->bands[(size_t) at].band;
            const auto found = std::find_if (next.bands.begin(), next.bands.end(), [band] (const PlannedBand& b) { return b.band == band; });

            if (found != next.bands.end())
                return (int) (found - next.bands.begin());
        }

        return (int) next.bands.size();
    };

    int place = (int) next.bands.size();

    for (int i = 0; i < (int) newest->bands.size(); ++i)
        if (std::find (cut.begin(), cut.end(), newest->bands[(size_t) i].band->findOwnStage()) != cut.end())
            place = juce::jmin (place, placeAfter (i + 1));

    for (const auto& segment : newest->segments)
        if (std::find (cut.begin(), cut.end(), segment.stage) != cut.end())
            place = juce::jmin (place, placeAfter (segment.end));

    // What runs from there on delays the output as long.
    int after = 0;

    for (const auto& segment : next.segments)
        if (segment.stage != nullptr && segment.end > place)
            after += segment.stage->getLatency();

    for (size_t i = 0; i < next.retiring.size(); ++i)
        if (i < next.retiringAt.size() && next.retiringAt[i] >= place)
            after += next.retiring[i]->getLatency();

    for (int i = place; i < (int) next.bands.size(); ++i)
        if (const auto* own = next.bands[(size_t) i].band->findOwnStage(); own != nullptr && own->isConfigured())
            after += own->getLatency();

    return after;
}

void EQScene::releaseStagesCut (const EQSceneBand* band)
{
    const auto* newest = plan.getNewest();

    const auto names = [] (const BandPlan& p, SpectralTransformer* stage, const EQSceneBand* ownedBy)
    {
        if (ownedBy != nullptr)
            return std::any_of (p.bands.begin(), p.bands.end(), [ownedBy] (const PlannedBand& b) { return b.band == ownedBy; });

        return std::find (p.retiring.begin(), p.retiring.end(), stage) != p.retiring.end()
            || std::any_of (p.segments.begin(), p.segments.end(), [stage] (const PlannedSegment& g) { return g.stage == stage; });
    };

    for (auto it = stagesCut.begin(); it != stagesCut.end();)
    {
        auto [stage, ownedBy] = *it;

        if (band != nullptr && ownedBy != band)
        {
            ++it;
            continue;
        }

        // Run again by the newest plan: it goes on as it is.
        if (newest != nullptr && names (*newest, stage, ownedBy))
        {
            it = stagesCut.erase (it);
            continue;
        }

        // Cut by a plan no block has run yet (and not for a band the spare pool asks
        // about), or named by a plan a block may run: not yet.
        if ((band == nullptr && cutUnheard()) || plan.mayBeRead ([&] (const BandPlan& p) { return names (p, stage, ownedBy); }))
        {
            ++it;
            continue;
        }

        // Out of every block's reach: it starts from rest where a plan runs it again.
        stage->release();
        stage->forgetBlocks();
        it = stagesCut.erase (it);
    }
}

std::vector<std::pair<const EQSceneBand*, PlannedBand>> EQScene::findLeavingBands (bool publishing)
{
    std::vector<std::pair<const EQSceneBand*, PlannedBand>> leaving;
    const auto* newest = plan.getNewest();
    auto taken = publishing ? std::exchange (takenFromList, {}) : takenFromList;

    if (newest == nullptr || (taken.empty() && ! newest->bandsLeaving))
        return leaving;

    std::sort (taken.begin(), taken.end());
    std::vector<const EQSceneBand*> listed (activeBands.begin(), activeBands.end());
    std::sort (listed.begin(), listed.end());
    const EQSceneBand* after = nullptr;

    for (const auto& planned : newest->bands)
    {
        auto* band = planned.band;

        if (std::binary_search (listed.begin(), listed.end(), band))
        {
            after = band;
            continue;
        }

        // One taken out of the list fades out where the blocks heard it, not one no block
        // has run yet (a restore's own, restored over before a block came; one added and
        // taken away again between two blocks). One heard through a stage of its own
        // stays until that stage passes undelayed again.
        bool stays = false;

        if (planned.leaving)
        {
            stays = ! band->hasLeftBlocks();
        }
        else if (std::binary_search (taken.begin(), taken.end(), band))
        {
            stays = ! band->isWaitingToFadeIn() && band->hasBeenHeardByBlocks();

            if (stays && publishing)
                band->startLeavingBlocks();
        }

        if (! stays)
            continue;

        auto entry = planned;
        entry.leaving = true;
        leaving.emplace_back (after, std::move (entry));
        after = band;
    }

    return leaving;
}

void EQScene::holdPlanUntilPrepared()
{
    if (! std::exchange (planHeldUntilPrepared, true))
        holdPlan();
}

bool EQScene::endPlanHoldUntilPrepared()
{
    if (! std::exchange (planHeldUntilPrepared, false))
        return false;

    return --planHolds == 0 && std::exchange (planDue, false);
}

void EQScene::releasePlan()
{
    if (--planHolds == 0 && std::exchange (planDue, false))
        publishPlan();
}

void EQScene::rebuildActiveBands()
{
    if (defersBandUpdates())
        return;

    // The new array gets its storage before the lock and is exchanged under it, so
    // nothing allocates or frees under the scene lock.
    juce::Array<EQSceneBand*> fresh;
    fresh.ensureStorageAllocated (bands.size());

    {
        const juce::ScopedLock sl (bands.getLock());
        const auto& members = bands.getTypedMembers();

        // The power switch is left to the blocks, which ask it of every band: with the
        // power off the array keeps its bands, so a host switching it on from its audio
        // thread is heard in that block, and the latency stays what it was.
        for (int i = members.size(); --i >= 0;)
            if (members.getUnchecked (i)->MuteSoloItem::isAudible())
                fresh.add (members.getUnchecked (i));

        activeBands.swapWith (fresh);
        publishPlan();
    }

    // Told outside the scene lock: the report goes out to the frame and the host.
    notifyLatencyChanged();
}

bool EQScene::blocksMayRun (const EQSceneBand& band)
{
    const juce::ScopedLock pl (planWriteLock);

    const bool may = plan.mayBeRead ([&band] (const BandPlan& p)
    {
        return std::any_of (p.bands.begin(), p.bands.end(), [&band] (const PlannedBand& planned) { return planned.band == &band; });
    });

    // A band out of reach may be reset or reused: its own stage, if a plan cut it, first
    // starts from rest.
    if (! may)
        releaseStagesCut (&band);

    return may;
}

void EQScene::removeFromActiveBands (EQSceneBand& band)
{
    const juce::ScopedLock sl (bands.getLock());
    activeBands.removeAllInstancesOf (&band);
    publishPlan();
}

void EQScene::publishBandPlan (std::unique_ptr<BandPlan> next)
{
    next->rate = owner.getProcessingRate();

    next->serial = ++plansPublished;
    plan.publish (std::move (next));
}

std::shared_ptr<const EQScene::BandSet> EQScene::findBandsBlocksMayRun()
{
    const juce::ScopedLock pl (planWriteLock);

    // A plan in reach is never changed, and each has a serial of its own: the same
    // serials in reach name the same bands as last time. (Making a band asks this once
    // for each, while the plans rarely change.)
    size_t inReach = 0;
    bool same = reachableBands != nullptr;

    plan.mayBeRead ([&] (const BandPlan& p)
    {
        same = same && inReach < reachableSerials.size() && reachableSerials[inReach] == p.serial;
        ++inReach;
        return false;
    });

    if (same && inReach == reachableSerials.size())
        return reachableBands;

    auto reachable = std::make_shared<BandSet>();
    reachableSerials.clear();

    plan.mayBeRead ([&] (const BandPlan& p)
    {
        reachableSerials.push_back (p.serial);

        for (const auto& planned : p.bands)
            reachable->push_back (planned.band);

        return false;
    });

    std::sort (reachable->begin(), reachable->end());
    reachableBands = reachable;
    return reachableBands;
}
