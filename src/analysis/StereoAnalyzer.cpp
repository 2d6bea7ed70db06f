/*
 * Carries stereo frames from the audio thread to the display and turns them into magnitude
 * spectra. The pushing side writes only to the queue and two atomic counters; the ring, its write
 * index and the listener list belong to the readers and are used under readLock. A renderer joins
 * as a listener, and its getSpectrum drains the queue, which raises its flag when blocks were
 * pushed, then copies, windows and transforms the newest frames. AnalyserCurveAxis separately
 * works out which bins each display point covers.
 */
#include "analysis/StereoAnalyzer.h"
#include "dsp/ChannelPacking.h"
#include "analysis/AnalyserReferences.h"
#include "dsp/FFTWrapper.h"

#include <cmath>
#include <utility>

namespace
{
/** |re + i im|: audio spectra stay far from the range where the squares overflow. */
inline double magnitude (double re, double im) noexcept
{
    return std::sqrt (re * re + im * im);
}

bool anyNonZero (const StereoFrame* frames, int numFrames) noexcept
{
    auto any = _mm_setzero_pd();

    // The not-equal compare is also true for NaN, so a NaN sample counts as signal, while -0.0
    // equals zero and counts as silence.
    for (int i = 0; i < numFrames; ++i)
        any = _mm_or_pd (any, _mm_cmpneq_pd (frames[i], _mm_setzero_pd()));

    return _mm_movemask_pd (any) != 0;
}

bool anyNonZero (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    return range.getStart() != 0.0f || range.getEnd() != 0.0f;
}
} // namespace

StereoAnalyzerChannel::StereoAnalyzerChannel (StereoAnalyzer* stereoOwner)
    : AnalyserChannel (stereoOwner, juce::Colour (0xff000000)), stereoAnalyser (stereoOwner)
{
}

bool StereoAnalyzerChannel::isActive()
{
    auto* a = stereoAnalyser.get();

    if (a == nullptr)
        return false;

    auto& switches = a->getChannelSwitches();
    // "all" stands for the mid view of the analyser.
    auto* p = getName() == "all" ? &switches.mid : switches.getSwitch (getName());
    return p != nullptr && p->getValue() > 0.0; // NaN counts as off
}

//==============================================================================
StereoAnalyzer::StereoAnalyzer (AnalyserSettings* s)
    : Analyser (s), orderSource (s)
{
    ring.clear();

    if (s != nullptr)
        s->order.addListener (this);
}

StereoAnalyzer::~StereoAnalyzer()
{
    if (auto* s = orderSource.get())
        s->order.removeListener (this);

    const juce::ScopedLock sl (readLock);
    listeners.clear();
    numReaders.store (0);
    masterReference.clear();
}

template <typename Write>
void StereoAnalyzer::push (int numFrames, bool signal, Write&& write) noexcept
{
    queue.pushNewest (juce::jmax (0, numFrames), [&write] (QueuedFrame* to, int from, int count)
                      { write (reinterpret_cast<StereoFrame*> (to), from, count); });
    // Counted only after the frames are queued: if the count came first, a reader could tell its
    // listeners, find no frames and not tell them again when the frames arrive.
    pushes.fetch_add (1, std::memory_order_release);

    if (signal)
        signalPushes.fetch_add (1, std::memory_order_release);
}

void StereoAnalyzer::pushSamples (const StereoFrame* frames, int numFrames) noexcept
{
    push (numFrames, anyNonZero (frames, numFrames),
          [frames] (StereoFrame* to, int from, int count) { std::copy (frames + from, frames + from + count, to); });
}

void StereoAnalyzer::pushChannels (const float* left, const float* right, int numFrames) noexcept
{
    push (numFrames, anyNonZero (left, numFrames) || (right != left && anyNonZero (right, numFrames)),
          [left, right] (StereoFrame* to, int from, int count) { frame::packChannels (left + from, right + from, to, count); });
}

void StereoAnalyzer::takeQueuedFramesLocked()
{
    // The pushes are counted after their frames are queued: the frames of every push
    // counted here are in the queue now.
    const auto pushed = pushes.load (std::memory_order_acquire);

    queue.drain ([this] (const QueuedFrame* queued, int count)
    {
        const auto* from = reinterpret_cast<const StereoFrame*> (queued);

        while (count > 0)
        {
            // A run stops at the end of the ring: at index 65000 with 1000 frames, 536 go to the
            // end, the index wraps to 0 and 464 follow from the start.
            const int run = juce::jmin (count, ringSize - writeIndex);
            std::copy (from, from + run, ring.frames + writeIndex);
            writeIndex = (writeIndex + run) % ringSize;
            from += run;
            count -= run;
        }
    });

    if (pushed != pushesTold)
    {
        pushesTold = pushed;

        for (int i = listeners.size(); --i >= 0;)
            listeners.getUnchecked (i)->samplesAdded();
    }
}

void StereoAnalyzer::takeQueuedFrames()
{
    const juce::ScopedLock sl (readLock);
    takeQueuedFramesLocked();
}

void StereoAnalyzer::copyNewest (StereoFrame* destination, int n)
{
    n = juce::jlimit (0, ringSize, n);
    const juce::ScopedLock sl (readLock);
    takeQueuedFramesLocked();

    // Adding ringSize first keeps the start from going negative. With the index at 100 and n =
    // 4096 the start is 61540: 3996 frames come from the end of the ring and the last 100 from its
    // beginning.
    const int start = (ringSize - n + writeIndex) % ringSize;
    const int firstRun = juce::jmin (n, ringSize - start);
    std::copy (ring.frames + start, ring.frames + start + firstRun, destination);
    std::copy (ring.frames, ring.frames + (n - firstRun), destination + firstRun);
}

int StereoAnalyzer::getWriteIndex()
{
    const juce::ScopedLock sl (readLock);
    takeQueuedFramesLocked();
    return writeIndex;
}

void StereoAnalyzer::addListener (StereoAnalyzerListener* listener)
{
    const juce::ScopedLock sl (readLock);

    if (listeners.contains (listener))
        return;

    // The taps stopped pushing while nobody read: what the ring and the queue hold is
    // stale.
    if (listeners.isEmpty())
    {
        // pushesTold catches up too, so old pushes are not announced to the new reader. The write
        // index can stay, as a zeroed ring reads the same from anywhere.
        queue.discard();
        pushesTold = pushes.load (std::memory_order_acquire);
        ring.clear();
    }

    listeners.add (listener);
    numReaders.store (listeners.size());
}

void StereoAnalyzer::removeListener (StereoAnalyzerListener* listener)
{
    const juce::ScopedLock sl (readLock);
    listeners.removeAllInstancesOf (listener);
    numReaders.store (listeners.size());
}

void StereoAnalyzer::parameterChanged (Parameter* parameter, VexoHistory*)
{
    if (auto* s = orderSource.get(); s != nullptr && parameter == &s->order)
        zeroRing();
}

void StereoAnalyzer::zeroRing()
{
    const juce::ScopedLock sl (readLock);
    // Drained first, or frames queued before the change would enter the ring after it was zeroed.
    takeQueuedFramesLocked();
    ring.clear();
}

AnalyserChannel* StereoAnalyzer::createItem (const juce::XmlElement*)
{
    return new StereoAnalyzerChannel (this);
}

AnalyserReference* StereoAnalyzer::createReference()
{
    return new StereoAnalyzerReference();
}

//==============================================================================
bool AnalyserCurveAxis::update (int bins, int points, double axisRatio, double rate, double tilt)
{
    if (bins == numBins && points == numPoints && axisRatio == ratio && rate == sampleRate && tilt == slope)
        return false;

    numBins = bins;
    numPoints = points;
    ratio = axisRatio;
    sampleRate = rate;
    slope = tilt;
    ++numBuilds;

    const int n = juce::jmax (0, points);
    firstBin.assign ((size_t) n, 0);
    endBin.assign ((size_t) n, 0);
    tiltGain.assign ((size_t) juce::jmax (0, bins), 1.0);

    const int half = bins - 1;
    const double nyquist = 0.5 * rate;

    if (half < 1 || ! (nyquist > 0.0) || ! (ratio > 0.0))
        return true;

    // The tilt, slope x log2 (f / Nyquist), as an amplitude factor.
    const double lowest = 1.0 / ratio;

    // With a slope of 3, a bin at a quarter of Nyquist gets 3 x -2 = -6 dB, a factor of about 0.5.
    // The lower bound keeps bin 0 away from log2 (0).
    for (int k = 0; k < bins; ++k)
        tiltGain[(size_t) k] = std::pow (10.0, slope * std::log2 (std::max ((double) k / half, lowest)) / 20.0);

    // Each point covers the bins from where the previous point's frequency falls to
    // its own (rounded up); neighbours may share a bin.
    int lo = 0;

    for (int j = 0; j < n; ++j)
    {
        const double t = n > 1 ? (double) j / (n - 1) : 0.0;
        // With ratio 1000, 44100 Hz and half = 2048, point 0 gives q x half = 2.04, so it covers
        // bins 0 to 2 and the next point starts at bin 2.
        const double q = std::pow (ratio, t) / ratio * 22000.0 / nyquist;

        if (q > 1.0)
            continue; // above the Nyquist frequency: no bins

        // At least one bin per point, even where low points lie closer together than the bins; the
        // end is exclusive, hence half + 1.
        const int hi = juce::jlimit (lo + 1, half + 1, (int) std::ceil (q * half));
        firstBin[(size_t) j] = lo;
        endBin[(size_t) j] = hi;
        lo = juce::jmin (half, (int) std::floor (q * half));
    }

    return true;
}

//==============================================================================
StereoAnalyzerRenderer::StereoAnalyzerRenderer (StereoAnalyzer* a, AnalyserSettings* s) : settings (s)
{
    setAnalyzer (a);
}

StereoAnalyzerRenderer::~StereoAnalyzerRenderer()
{
    // The analyser keeps a bare pointer to this listener, so it must be taken out before the
    // renderer goes.
    if (auto* a = analyser.get())
        a->removeListener (this);

    masterReference.clear();
}

juce::uint32 StereoAnalyzerRenderer::getSignalPushes() const
{
    auto* a = analyser.get();
    return a != nullptr ? a->getSignalPushes() : 0;
}

void StereoAnalyzerRenderer::setAnalyzer (StereoAnalyzer* a)
{
    if (a == analyser.get())
        return;

    if (auto* old = analyser.get())
        old->removeListener (this);

    analyser = a;

    if (a != nullptr)
    {
        a->addListener (this);
        // Set by hand, so the first request computes a spectrum even if no block is pushed after
        // joining.
        newData.store (true);
    }
}

void StereoAnalyzerRenderer::prepareFor (int order)
{
    const int n = 1 << order;
    timeBlock.setSize (n);
    freqBlock.setSize (n);
    window.resize ((size_t) n);

    // The periodic Hann window: its mean (the coherent gain) is exactly one half.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);

    // The process's plans of the size (kept or estimated, never measured here).
    FFTWrapper::getInstance()->prepare (order);
    preparedOrder = order;
}

const juce::AudioBuffer<float>& StereoAnalyzerRenderer::getSpectrum()
{
    ++numRequests;
    auto* a = analyser.get();
    auto* s = settings.get();

    if (a == nullptr || s == nullptr)
    {
        if (! clear)
        {
            spectrum.clear();
            clear = true;
        }

        return spectrum;
    }

    // Must precede the flag test, since draining the queue is what calls samplesAdded.
    a->takeQueuedFrames();

    // The flag is lowered before the frames are copied, so a block announced during the work
    // raises it again for the next request.
    if (! newData.exchange (false))
        return spectrum;

    // The upper limit of 16 matches the ring: 2^16 = 65536 frames is all copyNewest can deliver.
    const int order = juce::jlimit (FFTWrapper::minLog2Size, 16, s->getOrder());
    const int n = 1 << order;

    if (order != preparedOrder)
        prepareFor (order);

    a->copyNewest (timeBlock.frames, n);

    for (int i = 0; i < n; ++i)
        timeBlock.frames[i] = frame::mul (timeBlock.frames[i], frame::splat (window[(size_t) i]));

    FFTWrapper::getInstance()->forward (freqBlock, timeBlock, order);
    ++numTransforms;

    const int half = n / 2;

    if (spectrum.getNumChannels() != 4 || spectrum.getNumSamples() != half + 1)
        spectrum.setSize (4, half + 1);

    clear = false;
    auto* left = spectrum.getWritePointer (0);
    auto* right = spectrum.getWritePointer (1);
    auto* mid = spectrum.getWritePointer (2);
    auto* side = spectrum.getWritePointer (3);

    // Amplitude = |X| x 2 / (N x coherent gain) for the bins between DC and Nyquist,
    // half that at DC and Nyquist (which have no mirrored half).
    for (int k = 0; k <= half; ++k)
    {
        const auto re = freqBlock.frames[k];
        // Bins 1 to half - 1 keep their imaginary part at half + k. DC and Nyquist have none: half
        // + 0 is the Nyquist real part, and half + half lies past the block.
        const auto im = (k == 0 || k == half) ? frame::zero() : freqBlock.frames[half + k];
        // A sine of amplitude 1 centred on a bin gives |X| = N / 4 after the window, and 4 / N
        // brings it back to 1.
        const double scale = (k == 0 || k == half ? 2.0 : 4.0) / n;

        const double lr = frame::left (re), li = frame::left (im);
        const double rr = frame::right (re), ri = frame::right (im);

        left[k] = (float) (scale * magnitude (lr, li));
        right[k] = (float) (scale * magnitude (rr, ri));
        // Summed before taking the magnitude, so phase counts: equal channels give mid = left and
        // side = 0, opposite ones give mid = 0.
        mid[k] = (float) (scale * 0.5 * magnitude (lr + rr, li + ri));
        side[k] = (float) (scale * 0.5 * magnitude (lr - rr, li - ri));
    }

    return spectrum;
}
