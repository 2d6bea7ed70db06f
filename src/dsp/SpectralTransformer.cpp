#include "dsp/SpectralTransformer.h"

#include <chrono>
#include <cmath>
#include <cstring>

//==============================================================================
FFTRenderer::FFTRenderer (SpectralTransformer& ownerToUse)
    : juce::Thread ("fft"), owner (ownerToUse)
{
}

FFTRenderer::~FFTRenderer()
{
    stop();
}

void FFTRenderer::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        exitRequested = true;
    }

    wake.notify_all();

    // No time-out: the thread must be gone before its buffers change. A job in flight
    // needs at most the owner's filter lock, which the callers of stop() do not hold.
    stopThread (-1);
}

void FFTRenderer::prepare (int newOrder)
{
    jassert (! isThreadRunning());

    const int n = 1 << newOrder;
    fft.prepare (newOrder);

    for (auto* b : { &timeIn, &spectrum, &timeOut })
    {
        b->setSize (n);
        b->clear();
    }

    order = newOrder;

    const std::lock_guard<std::mutex> guard (lock);
    assignedJob = finishedJob = -1;
}

void FFTRenderer::start()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        exitRequested = false;
    }

    juce::Thread::RealtimeOptions options;
    options.priority = 10;

    // Realtime scheduling needs a privilege the process may not have.
    if (! startRealtimeThread (options))
        startThread (juce::Thread::Priority::highest);
}

bool FFTRenderer::handOver (const DelaySS2E& ring, juce::int64 jobId) noexcept
{
    if (! isThreadRunning())
        return false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Still on a block that missed its collection: this one is skipped and its
        // collection falls back.
        if (assignedJob != finishedJob)
            return false;

        const int n = timeIn.size;
        const int ringSize = ring.size;

        if (ringSize < n)
            return false;

        // The newest n frames, oldest first: from position - n, wrapping once at most.
        const int start = (ring.position - n + ringSize) % ringSize;
        const int firstPart = juce::jmin (n, ringSize - start);
        std::memcpy (timeIn.frames, ring.frames + start, sizeof (StereoFrame) * (size_t) firstPart);
        std::memcpy (timeIn.frames + firstPart, ring.frames, sizeof (StereoFrame) * (size_t) (n - firstPart));

        assignedJob = jobId;
    }

    wake.notify_one();
    return true;
}

bool FFTRenderer::collect (juce::int64 jobId, int timeoutMs) noexcept
{
    std::unique_lock<std::mutex> guard (lock);

    if (assignedJob != jobId)
        return false;

    return done.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this, jobId] { return finishedJob == jobId; });
}

void FFTRenderer::render() noexcept
{
    fft.forward (spectrum, timeIn, order);
    owner.applyGains (spectrum);
    fft.inverse (spectrum, timeOut, order);
    fft.rescale (timeOut, order);
}

void FFTRenderer::run()
{
    const juce::ScopedNoDenormals noDenormals;

    for (;;)
    {
        juce::int64 job;

        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return exitRequested || assignedJob != finishedJob; });

            if (exitRequested)
                return;

            job = assignedJob;
        }

        render();

        {
            const std::lock_guard<std::mutex> guard (lock);
            finishedJob = job;
        }

        done.notify_all();
    }
}

//==============================================================================
namespace
{
/** Writes a filtered block of n = 2 hop frames into the output ring from ring index
    start: the first hop crossfades linearly from what the ring holds (the previous
    block's second half) to the new block, weight (j + 1) / hop; the second hop is
    written as it is. */
template <typename BlockFrame>
void joinBlock (StereoFrame* ring, int start, int hop, BlockFrame blockFrame) noexcept
{
    const int mask = 2 * hop - 1;
    const double invHop = 1.0 / hop;

    for (int j = 0; j < hop; ++j)
    {
        const int p = (start + j) & mask;
        const StereoFrame newWeight = frame::splat ((j + 1) * invHop);
        const StereoFrame oldWeight = frame::splat ((hop - 1 - j) * invHop);
        ring[p] = frame::add (frame::mul (blockFrame (j), newWeight), frame::mul (ring[p], oldWeight));
    }

    for (int j = hop; j < 2 * hop; ++j)
        ring[(start + j) & mask] = blockFrame (j);
}
} // namespace

SpectralTransformer::SpectralTransformer (int defaultOrder)
    : order ("order", minOrder, maxOrder, juce::jlimit (minOrder, maxOrder, defaultOrder))
{
    order.setClamping (false);
    order.setHostName ("DFT size eq");

    for (int i = minOrder; i <= maxOrder; ++i)
        order.addOption (new ParameterOption (juce::String (1 << i), (double) i));

    for (auto& r : renderers)
        r = std::make_unique<FFTRenderer> (*this);

    reconfigure (true);
    order.setRecalculator (this);
}

SpectralTransformer::~SpectralTransformer()
{
    order.setRecalculator (nullptr);

    {
        const juce::ScopedLock pl (processLock);

        for (auto& r : renderers)
            r->stop();
    }

    for (int i = numRenderers; --i >= 0;)
        renderers[(size_t) i].reset();
}

//==============================================================================
int SpectralTransformer::getOrder()
{
    const double v = order.getValue();

    if (! std::isfinite (v))
        return juce::jlimit (minOrder, maxOrder, (int) order.getDefault());

    return (int) juce::jlimit ((double) minOrder, (double) maxOrder, v);
}

int SpectralTransformer::computeLatency (int hop) const noexcept
{
    const int b = hostBlockSize.load();
    return 3 * hop - (b > 0 ? juce::jmin (b, hop) : 0);
}

int SpectralTransformer::getLatency() const noexcept
{
    return computeLatency (preparedSize.load() / 2);
}

void SpectralTransformer::setEnabled (bool shouldBeEnabled)
{
    const juce::ScopedLock pl (processLock);

    if (enabled.load() == shouldBeEnabled)
        return;

    enabled.store (shouldBeEnabled);
    reconfigure (false);
}

void SpectralTransformer::setHostBlockSize (int numFrames)
{
    const juce::ScopedLock pl (processLock);
    numFrames = juce::jmax (0, numFrames);

    if (hostBlockSize.load() == numFrames)
        return;

    hostBlockSize.store (numFrames);
    reconfigure (false);
}

void SpectralTransformer::rebuild()
{
    reconfigure (false);
}

void SpectralTransformer::recalculate (Parameter* changed)
{
    if (changed == nullptr || changed == &order)
        reconfigure (true);
}

void SpectralTransformer::resetGains (int numEntries)
{
    for (auto* s : { &msSpectrum, &lrSpectrum })
    {
        s->setSize (numEntries);

        for (int i = 0; i < numEntries; ++i)
            s->frames[i] = frame::splat (1.0);
    }
}

void SpectralTransformer::setSource (Source& source)
{
    const juce::ScopedLock fl (filterLock);
    resetGains (preparedSize.load());
    source.fill (lrSpectrum, msSpectrum);
}

void SpectralTransformer::reconfigure (bool resetGainsToo)
{
    const juce::ScopedLock pl (processLock);

    // The workers first, for certain: holding processLock keeps the audio thread out,
    // and the workers never need it.
    for (auto& r : renderers)
        r->stop();

    const int newOrder = getOrder();
    const int n = 1 << newOrder;

    {
        const juce::ScopedLock fl (filterLock);

        if (resetGainsToo || msSpectrum.size != n || lrSpectrum.size != n)
            resetGains (n);

        // Under the same lock, so that a concurrent setSource sizes the gains for it.
        preparedSize.store (n);
    }

    for (auto* ring : { &inputRing, &outputRing })
    {
        ring->setSize (ring == &inputRing ? 2 * n : n);
        ring->clear();
        ring->position = 0;
    }

    for (int i = numRenderers; --i >= 0;)
        renderers[(size_t) i]->prepare (newOrder);

    hopShift = newOrder - 1;
    latency = computeLatency (n / 2);
    framesProcessed = jobsHandedOver = jobsCollected = 0;

    if (enabled.load())
        for (auto& r : renderers)
            r->start();
}

//==============================================================================
void SpectralTransformer::process (StereoFrame* frames, int numFrames) noexcept
{
    if (frames == nullptr || numFrames <= 0)
        return;

    const juce::ScopedLock pl (processLock);

    if (! enabled.load())
        return;

    const int hop = 1 << hopShift;
    const int ringMask = 2 * hop - 1;
    int done = 0;

    // Segments end at hop boundaries: the input up to a boundary goes in (the ring writer
    // hands the block over there), then the same number of frames comes out, each the
    // filtered stream `latency` frames earlier.
    while (done < numFrames)
    {
        const int toBoundary = hop - (int) (framesProcessed & (hop - 1));
        const int count = juce::jmin (numFrames - done, toBoundary);
        StereoFrame* segment = frames + done;

        inputRing.write (segment, count, this);

        for (int i = 0; i < count; ++i)
        {
            const juce::int64 m = framesProcessed + i - latency;

            if (m < 0)
            {
                segment[i] = frame::zero();
                continue;
            }

            // Frame m is final once the block that ends one hop after it is joined.
            while (jobsCollected <= (m >> hopShift) + 1)
                collectNextJob();

            segment[i] = outputRing.frames[(int) (m & ringMask)];
        }

        framesProcessed += count;
        done += count;
    }

    outputRing.position = (int) ((framesProcessed - latency) & ringMask);
}

void SpectralTransformer::processBlock (const DelaySS2E& ring)
{
    const juce::int64 job = jobsHandedOver++;

    // The renderer's previous block must be joined before it takes this one. Frames are
    // taken out as they are needed, so this only happens to the first block after a
    // rebuild (its first half lies before the stream) and to host blocks longer than a
    // hop; joining it now never touches frames that are still to be read.
    while (jobsCollected <= job - numRenderers)
        collectNextJob();

    renderers[(size_t) (job % numRenderers)]->handOver (ring, job);
}

void SpectralTransformer::collectNextJob() noexcept
{
    const juce::int64 job = jobsCollected++;
    const int hop = 1 << hopShift;

    // Job j holds the frames (j - 1) hop .. (j + 1) hop - 1 of the stream.
    const juce::int64 firstFrame = (job - 1) * hop;
    const int start = (int) (firstFrame & (2 * hop - 1));
    auto& renderer = *renderers[(size_t) (job % numRenderers)];

    if (renderer.collect (job, workerTimeoutMs.load()))
    {
        const StereoFrame* filtered = renderer.getOutput().frames;
        joinBlock (outputRing.frames, start, hop, [filtered] (int j) { return filtered[j]; });
        return;
    }

    // The worker missed its time (or was still on an earlier block): the block's own
    // input, still in the input ring, takes its place unfiltered.
    missedBlocks.fetch_add (1);
    const StereoFrame* input = inputRing.frames;
    const int inputMask = inputRing.size - 1;
    joinBlock (outputRing.frames, start, hop, [input, inputMask, firstFrame] (int j) {
        return input[(int) ((firstFrame + j) & inputMask)];
    });
}

void SpectralTransformer::applyGains (SSE2Buffer& spectrum) noexcept
{
    const juce::ScopedLock fl (filterLock);
    const int n = spectrum.size;

    if (msSpectrum.size != n || lrSpectrum.size != n)
        return;

    const StereoFrame* ms = msSpectrum.frames;
    const StereoFrame* lr = lrSpectrum.frames;
    StereoFrame* s = spectrum.frames;

    for (int i = 0; i < n; ++i)
    {
        const double l = frame::left (s[i]), r = frame::right (s[i]);
        const double mid = (r + l) * frame::left (ms[i]);
        const double side = (r - l) * frame::right (ms[i]);
        s[i] = frame::mul (frame::make (0.5 * (mid - side), 0.5 * (mid + side)), lr[i]);
    }
}
