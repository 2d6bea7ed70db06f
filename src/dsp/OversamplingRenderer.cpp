#include "dsp/OversamplingRenderer.h"

#include <algorithm>
#include <thread>

namespace
{
/** Exchanges the descriptors (count, capacity, storage) of two blocks. */
void exchangeBlocks (SSE2Buffer& a, SSE2Buffer& b) noexcept
{
    std::swap (a.size, b.size);
    std::swap (a.capacity, b.capacity);
    std::swap (a.frames, b.frames);
}

constexpr double kaiserBeta = 10.0;
} // namespace

MultiOverSampler::Renderer::Renderer (MultiOverSampler& oversampler)
{
    attach (&oversampler);
}

MultiOverSampler::Renderer::~Renderer()
{
    if (auto* o = followed.get())
        o->removeListener (this);
}

void MultiOverSampler::Renderer::attach (MultiOverSampler* oversampler)
{
    MultiOverSampler* target = oversampler != nullptr ? &oversampler->getSourceOverSampler() : nullptr;

    if (target == followed.get())
        return;

    if (auto* previous = followed.get())
        previous->removeListener (this);

    followed = target;

    if (target != nullptr)
        target->addListener (this);
}

void MultiOverSampler::Renderer::setMaximumBlockSize (int hostFrames)
{
    int known = largestBlock.load();

    while (hostFrames > known && ! largestBlock.compare_exchange_weak (known, hostFrames)) {}
}

//==============================================================================
MultiOverSampler::Renderer::Filters& MultiOverSampler::Renderer::beginWriting()
{
    // A set handed over but not yet picked up is simply rewritten; while the audio
    // thread is picking one up (a handful of instructions) or another thread is
    // writing, wait.
    for (;;)
    {
        int state = handover.load (std::memory_order_acquire);

        if ((state == empty || state == ready)
            && handover.compare_exchange_weak (state, writing, std::memory_order_acq_rel))
            return sets[1 - front];

        std::this_thread::yield();
    }
}

void MultiOverSampler::Renderer::takeNewFilters (int largestFactor) noexcept
{
    // Looked at before it is claimed: a locked exchange every block would cost more
    // than everything else an idle block does.
    if (handover.load (std::memory_order_relaxed) != ready)
        return;

    int state = ready;

    // Claimed before its factor is read: a writer may rewrite a set while it waits.
    if (handover.compare_exchange_strong (state, taking, std::memory_order_acq_rel))
    {
        const int factor = sets[1 - front].factor;
        const int admitted = admittedFactor.load (std::memory_order_acquire);
        const bool fits = factor <= largestFactor && (admitted == 0 || factor == admitted);

        if (fits)
        {
            front = 1 - front;
            continueFrom (sets[front], sets[1 - front]);
        }

        handover.store (fits ? empty : ready, std::memory_order_release);
    }
}

void MultiOverSampler::Renderer::keepLast (StereoFrame* held, int& heldCount, const StereoFrame* frames, int count) noexcept
{
    if (count >= heldFrames)
    {
        std::copy (frames + count - heldFrames, frames + count, held);
        heldCount = heldFrames;
        return;
    }

    // The older ones move down to make room.
    const int kept = std::min (heldCount, heldFrames - count);
    std::copy (held + heldCount - kept, held + heldCount, held);
    std::copy (frames, frames + count, held + kept);
    heldCount = kept + count;
}

int MultiOverSampler::Renderer::delayOf (const Filters& set) noexcept
{
    return set.stages > 0 && set.type == 1 ? set.fir.getTapsPerPhase() / 2 : 0;
}

void MultiOverSampler::Renderer::forgetHeard() noexcept
{
    heldInputCount = heldOutputCount = broughtDownCount = 0;
    upward = downward = {};
}

void MultiOverSampler::Renderer::continueFrom (Filters& next, const Filters& before) noexcept
{
    // Nothing heard yet (a renderer made or prepared since): the set starts from silence.
    if (heldInputCount == 0)
        return;

    // Where the filters' own delay changes, each direction crosses from the old delay to
    // the new one (neither is further back than the frames held).
    const int delayBefore = std::min (delayOf (before), heldFrames / 2), delayNow = std::min (delayOf (next), heldFrames / 2);
    upward = downward = { delayBefore, delayNow, 0, 8 * std::abs (delayBefore - delayNow) };

    // Upwards from a polyphase set to a linear-phase one, the stream as late as before is
    // the one the cascade before goes on making: its delay, a few frames that vary with
    // the frequency, is no whole number of frames the input could be read back by, and a
    // linear-phase band would play the step a latency later, past the frames the element
    // crosses over. Its stages are copied into the new set's (which a linear-phase set
    // does not run; the spare set may be rewritten once this returns), and the fade runs
    // them on.
    if (upward.runs() && before.stages > 0 && before.type != 1 && next.type == 1)
    {
        std::copy (before.interpolation.begin(), before.interpolation.begin() + before.stages, next.interpolation.begin());
        upward.cascadeStages = before.stages;
    }

    // What the set before was bringing down, at the host rate (its frames at each host
    // frame's time), for a fade to a shorter delay; the spare set is not rewritten before
    // this returns.
    if (delayBefore > delayNow)
    {
        broughtDownCount = delayBefore;

        for (int m = 1; m <= broughtDownCount; ++m)
            broughtDown[broughtDownCount - m] = before.fir.decimationHistoryBack (m * before.factor);
    }

    if (next.stages == 0)
        return;

    // A polyphase set goes on from what was heard as well: its recursive memories are
    // what the frames held leave in them.
    if (next.type != 1)
    {
        primeCascade (next);
        return;
    }

    // Upwards, the host frames heard; downwards, what the set before was bringing down (the
    // frames a pass at factor 1 put out), each frame at the new factor the one at or before
    // its time.
    next.fir.primeInterpolation (heldInput, heldInputCount);
    const int to = next.factor;

    if (before.stages == 0)
    {
        next.fir.primeDecimation ([&] (int k)
        {
            const int back = (k + to - 1) / to;
            return back <= heldOutputCount ? heldOutput[heldOutputCount - back] : frame::zero();
        });
    }
    else if (before.type == 1)
    {
        const int from = before.factor;
        next.fir.primeDecimation ([&] (int k) { return before.fir.decimationHistoryBack ((k * from + to - 1) / to); });
    }
    else
    {
        // From a polyphase set: the stream it was bringing down, drawn at the new factor.
        next.fir.primeDecimation ([&] (int k) { return heldOutputBack (k, to); });
    }
}

StereoFrame MultiOverSampler::Renderer::heldOutputBack (int k, int factor) const noexcept
{
    // Frame 1 back stands at the last host frame's time; each further one 1 / factor of a
    // host frame earlier, drawn on the line between the two host frames around it.
    if (heldOutputCount == 0)
        return frame::zero();

    const int steps = k - 1;
    const int whole = steps / factor, part = steps % factor;
    const int newer = heldOutputCount - 1 - whole;

    if (newer < 0)
        return frame::zero();

    if (part == 0 || newer == 0)
        return heldOutput[newer];

    const auto t = frame::splat ((double) part / factor);
    return frame::add (heldOutput[newer], frame::mul (t, frame::sub (heldOutput[newer - 1], heldOutput[newer])));
}

void MultiOverSampler::Renderer::primeCascade (Filters& next) noexcept
{
    // Upwards: the host frames heard, through the stages one host frame at a time.
    StereoFrame a[maximumFactor], b[maximumFactor];
    const int factor = std::min (1 << next.stages, maximumFactor);

    for (auto& stage : next.interpolation)
        stage.clear();

    for (int i = 0; i < heldInputCount; ++i)
    {
        a[0] = heldInput[i];

        for (int s = 0, n = 1; s < next.stages; ++s, n *= 2)
        {
            next.interpolation[(size_t) s].interpolate (a, n, b);
            std::copy (b, b + 2 * n, a);
        }
    }

    // Downwards: the stream it brings down has not been made at the new factor yet; the
    // one brought down before stands for it, drawn between the host frames at the new
    // factor.
    for (auto& stage : next.decimation)
        stage.clear();

    if (heldOutputCount < 2)
        return;

    for (int host = heldOutputCount - 1; host >= 1; --host)
    {
        for (int j = 0; j < factor; ++j)
            a[j] = heldOutputBack ((host - 1) * factor + (factor - j), factor);

        for (int s = 0, n = factor; s < next.stages; ++s, n /= 2)
        {
            next.decimation[(size_t) s].decimate (a, b, n / 2);
            std::copy (b, b + n / 2, a);
        }
    }
}

int MultiOverSampler::Renderer::getAnnouncedFactor() const
{
    auto* source = followed.get();
    return source != nullptr && source->getStageCount() > 0 ? source->getRatio() : 1;
}

MultiOverSampler::Renderer::Design MultiOverSampler::Renderer::wantedDesign() const
{
    auto* source = followed.get();

    if (source == nullptr)
        return {};

    return { source->getStageCount(), getAnnouncedFactor(), source->getActiveFilterType(), juce::jmax (1, largestBlock.load()),
             source->getSampleRate() > 0.0 ? source->getSampleRate() : 44100.0 };
}

void MultiOverSampler::Renderer::rebuildIfChanged()
{
    if (followed.get() != nullptr && ! (wantedDesign() == lastDesign))
        rebuild (0.0);
}

void MultiOverSampler::Renderer::rebuild (double)
{
    auto* source = followed.get();

    if (source == nullptr)
        return;

    lastDesign = wantedDesign();
    const int stages = lastDesign.stages;
    const int factor = lastDesign.factor;
    const int filterType = lastDesign.type;
    const int maxBlock = lastDesign.maxBlock;

    auto& set = beginWriting();
    set.stages = stages;
    set.factor = factor;
    set.type = filterType;

    if (stages > 0)
    {
        if ((int) set.decimation.size() < stages)
            set.decimation.resize ((size_t) stages);

        // Upward stages for the largest factor whatever this set's: a linear-phase set runs
        // on the cascade of a polyphase set it takes over from through its fade.
        if (constexpr int largestStages = 7; (int) set.interpolation.size() < largestStages)
        {
            static_assert ((1 << largestStages) == maximumFactor, "a stage per doubling up to the largest factor");
            set.interpolation.resize ((size_t) largestStages);
        }

        for (auto& s : set.interpolation)
            s.clear();
        for (auto& s : set.decimation)
            s.clear();

        // The FIR is designed whatever the type, so both are ready for this factor.
        const int taps = factor * source->getTapsPerPhase() + 1;
        const double hostRate = lastDesign.hostRate;
        std::vector<double> kernel ((size_t) taps);
        designWindowedSinc (kernel.data(), taps, MultiOverSampler::linearPhaseCutoffRatio * hostRate,
                            factor * hostRate, kaiserBeta);
        set.fir.configure (taps, factor, kernel.data(), 1.0);

        if (filterType == 1)
            set.fir.reserve (maxBlock);
        else
            for (auto& block : set.scratch)
                block.reserve (maxBlock << (stages - 1));
    }

    handover.store (ready, std::memory_order_release);
}

//==============================================================================
bool MultiOverSampler::Renderer::isIdleAtBlockStart() noexcept
{
    takeNewFilters();
    return sets[front].stages == 0;
}

bool MultiOverSampler::Renderer::upsampleWithin (SSE2Buffer& in, SSE2Buffer& out)
{
    const int largestFactor = in.size > 0 ? out.capacity / in.size : std::numeric_limits<int>::max();
    takeNewFilters (largestFactor);

    if (sets[front].factor > largestFactor)
        return false;

    upsampleWithFiltersInUse (in, out);
    return true;
}

void MultiOverSampler::Renderer::upsample (SSE2Buffer& in, SSE2Buffer& out)
{
    takeNewFilters();
    upsampleWithFiltersInUse (in, out);
}

void MultiOverSampler::Renderer::upsampleWithFiltersInUse (SSE2Buffer& in, SSE2Buffer& out)
{
    setMaximumBlockSize (in.size);
    auto& set = sets[front];

    if (upward.runs())
    {
        // The input as it came, for the fade and then for the frames held: at factor 1 the
        // fade crosses the block in place.
        StereoFrame tail[heldFrames];
        const int kept = std::min (in.size, heldFrames);
        std::copy (in.frames + in.size - kept, in.frames + in.size, tail);

        if (set.stages == 0)
        {
            exchangeBlocks (in, out);
            fadeUpward (out.frames, out.size, out.frames, 1);
        }
        else
        {
            convertUp (in, out, set);
            fadeUpward (in.frames, in.size, out.frames, set.factor);
        }

        keepLast (heldInput, heldInputCount, tail, kept);
        return;
    }

    keepLast (heldInput, heldInputCount, in.frames, in.size);

    if (set.stages == 0)
        exchangeBlocks (in, out);
    else
        convertUp (in, out, set);
}

void MultiOverSampler::Renderer::convertUp (SSE2Buffer& in, SSE2Buffer& out, Filters& set)
{
    if (set.type == 1)
    {
        out.setSize (set.factor * in.size);
        set.fir.interpolate (in.frames, in.size, out.frames);
        return;
    }

    const SSE2Buffer* source = &in;

    for (int s = 1; s <= set.stages; ++s)
    {
        SSE2Buffer& destination = s == set.stages ? out : set.scratch[(s - 1) & 1];
        destination.setSize (2 * source->size);
        set.interpolation[(size_t) s - 1].interpolate (source->frames, source->size, destination.frames);
        source = &destination;
    }
}

void MultiOverSampler::Renderer::fadeUpward (const StereoFrame* input, int hostFrames, StereoFrame* out, int factor) noexcept
{
    const int n = std::min (hostFrames, upward.length - upward.done);

    if (upward.cascadeStages > 0)
    {
        // From a polyphase set: its cascade continued in the stages of the set in use (see
        // continueFrom), a few host frames at a time; each frame at the new factor takes
        // the cascade's frame at or before its own time.
        auto& stages = sets[front].interpolation;
        const int stageCount = upward.cascadeStages, before = 1 << stageCount;
        constexpr int chunk = 2;
        StereoFrame made[2][chunk * maximumFactor];

        for (int first = 0; first < n; first += chunk)
        {
            const int count = std::min (chunk, n - first);
            const StereoFrame* source = input + first;

            for (int s = 0; s < stageCount; ++s)
            {
                stages[(size_t) s].interpolate (source, count << s, made[s & 1]);
                source = made[s & 1];
            }

            for (int m = first; m < first + count; ++m)
            {
                const auto share = frame::splat (upward.shareAt (upward.done + m));

                for (int part = 0; part < factor; ++part)
                {
                    const auto late = source[(m - first) * before + part * before / factor];
                    out[m * factor + part] = frame::add (late, frame::mul (share, frame::sub (out[m * factor + part], late)));
                }
            }
        }

        upward.done += n;
        return;
    }

    // The stream as late as before: each frame the input `before` host frames earlier than
    // its time (held at the factor); from the last frame of the fade back, so that in place
    // (factor 1) each reads frames not yet crossed.
    for (int j = n * factor - 1; j >= 0; --j)
    {
        const int source = j / factor - upward.before;
        const int back = -source;
        const auto late = source >= 0 ? input[source] : (back <= heldInputCount ? heldInput[heldInputCount - back] : frame::zero());
        const auto share = frame::splat (upward.shareAt (upward.done + j / factor));
        out[j] = frame::add (late, frame::mul (share, frame::sub (out[j], late)));
    }

    upward.done += n;
}

void MultiOverSampler::Renderer::fadeDownward (const SSE2Buffer& in, SSE2Buffer& out, int factor) noexcept
{
    const int n = std::min (out.size, downward.length - downward.done);
    const int shift = downward.before - downward.now;

    // What the set in use brings down, as it comes: the next block's fade reads its last
    // frames as what was brought down before it.
    StereoFrame tail[heldFrames];
    const int kept = std::min (out.size, heldFrames);
    std::copy (out.frames + out.size - kept, out.frames + out.size, tail);

    for (int i = n - 1; i >= 0; --i)
    {
        // As late as before: later than now, the stream brought down `shift` frames back
        // (the output, which now adds no delay of its own; before the block, what the set
        // before was bringing down); earlier (the filters before delayed by nothing), the
        // stream brought down at the time itself.
        StereoFrame late;

        if (shift > 0)
            late = i >= shift ? out.frames[i - shift] : (shift - i <= broughtDownCount ? broughtDown[broughtDownCount - (shift - i)] : frame::zero());
        else
            late = (i - downward.before) * factor >= 0 && (i - downward.before) * factor < in.size ? in.frames[(i - downward.before) * factor] : out.frames[i];

        const auto share = frame::splat (downward.shareAt (downward.done + i));
        out.frames[i] = frame::add (late, frame::mul (share, frame::sub (out.frames[i], late)));
    }

    downward.done += n;

    if (shift > 0)
        keepLast (broughtDown, broughtDownCount, tail, kept);
}

void MultiOverSampler::Renderer::downsample (SSE2Buffer& in, SSE2Buffer& out)
{
    const int factor = sets[front].factor;

    // The stream being brought down, at each host frame's time (at factor 1 what is put
    // out): what a set taking over goes on from.
    {
        StereoFrame atHostFrames[heldFrames];
        const int frames = in.size / juce::jmax (1, factor);
        const int kept = std::min (frames, heldFrames);

        for (int i = 0; i < kept; ++i)
            atHostFrames[i] = in.frames[(frames - kept + i + 1) * factor - 1];

        keepLast (heldOutput, heldOutputCount, atHostFrames, kept);
    }

    downsampleWithFiltersInUse (in, out);

    if (downward.runs())
        fadeDownward (in, out, factor);
}

void MultiOverSampler::Renderer::downsampleWithFiltersInUse (SSE2Buffer& in, SSE2Buffer& out)
{
    auto& set = sets[front];

    if (set.stages == 0)
    {
        exchangeBlocks (in, out);
        return;
    }

    if (set.type == 1)
    {
        // Output frames without their L input frames (a caller fault) come out silent.
        const int usable = std::min (out.size, in.size / set.factor);
        set.fir.decimate (in.frames, out.frames, usable);

        for (int i = std::max (usable, 0); i < out.size; ++i)
            out.frames[i] = frame::zero();

        return;
    }

    const SSE2Buffer* source = &in;

    for (int s = 1; s <= set.stages; ++s)
    {
        SSE2Buffer& destination = s == set.stages ? out : set.scratch[(s - 1) & 1];
        destination.setSize (source->size / 2);
        set.decimation[(size_t) s - 1].decimate (source->frames, destination.frames, destination.size);
        source = &destination;
    }
}
