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
            front = 1 - front;

        handover.store (fits ? empty : ready, std::memory_order_release);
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
        if ((int) set.interpolation.size() < stages)
        {
            set.interpolation.resize ((size_t) stages);
            set.decimation.resize ((size_t) stages);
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

    if (set.stages == 0)
    {
        exchangeBlocks (in, out);
        return;
    }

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

void MultiOverSampler::Renderer::downsample (SSE2Buffer& in, SSE2Buffer& out)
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
