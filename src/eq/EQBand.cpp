/*
 * Runs one parametric equaliser section per band and hands its coefficients to the audio thread
 * without a lock. A parameter change goes through recalculate to designAndPublish, which stores
 * the whole-number channel, designs the section and publishes it under a sequence number. The
 * process method picks the section up once per block and filters with history frames its caller
 * keeps between blocks. BandBiquadState holds history and glide values for owners that run the
 * filter themselves, and the factory opens a type menu for bands made without XML.
 */
#include "eq/EQBand.h"
#include "dsp/BiquadCascade.h"
#include "plugin/Translate.h"

#include <cmath>
#include <limits>
#include <utility>

//==============================================================================
void PublishedBiquadCoefficients::publish (const BiquadCoefficients& c) noexcept
{
    // Odd while the five values change; a reader that sees an odd or a changed
    // number throws its copy away.
    sequence.fetch_add (1, std::memory_order_relaxed);
    // Keeps the odd number ahead of the values: a reader that picks up even one new value then
    // finds the number changed at its second look. One write takes it from 6 through 7 to 8; two
    // writers at once would make it even in mid-write, so calls must not overlap.
    std::atomic_thread_fence (std::memory_order_release);
    a1.store (c.a1, std::memory_order_relaxed);
    a2.store (c.a2, std::memory_order_relaxed);
    b0.store (c.b0, std::memory_order_relaxed);
    b1.store (c.b1, std::memory_order_relaxed);
    b2.store (c.b2, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_release);
}

bool PublishedBiquadCoefficients::read (BiquadCoefficients& out) const noexcept
{
    const unsigned before = sequence.load (std::memory_order_acquire);

    if ((before & 1u) != 0)
        return false;

    BiquadCoefficients c;
    c.a1 = a1.load (std::memory_order_relaxed);
    c.a2 = a2.load (std::memory_order_relaxed);
    c.b0 = b0.load (std::memory_order_relaxed);
    c.b1 = b1.load (std::memory_order_relaxed);
    c.b2 = b2.load (std::memory_order_relaxed);
    // Holds the value loads ahead of the second look at the number; without it a write that began
    // during the copy could go unnoticed.
    std::atomic_thread_fence (std::memory_order_acquire);

    if (sequence.load (std::memory_order_relaxed) != before)
        return false;

    out = c;
    return true;
}

//==============================================================================
namespace
{
std::function<void (EQBand&)>& typeMenuOpener()
{
    static std::function<void (EQBand&)> opener;
    return opener;
}

void showTypeMenuFor (EQBand& band)
{
    // The band may be gone when the choice arrives: the weak reference then gives null and the
    // choice is dropped, as is a negative one.
    juce::WeakReference<EQBand> target (&band);

    BandTypeParameter::showTypeMenu ([target] (int chosen) {
        if (auto* b = target.get(); b != nullptr && chosen >= 0)
            b->setType (chosen, nullptr);
    });
}
} // namespace

//==============================================================================
EQBand::EQBand() : MultiFXChainElement (4), BiquadPeakEQCoeffs (0)
{
    BiquadPeakEQCoeffs::setName ("EQBand", false);

    gainQInteraction.setIconName ("gainQ");
    gainQInteraction.setRecalculator (this);
    gainQInteraction.setHostName ("gain-Q-interaction");

    channel.setRecalculator (this);
    channel.setHelpText (Translate::textOr ("EQBand", "3", "Which channels the band acts on: all, left, right, mid or side."));

    gain.setMinimum (-1.0);
    gain.setMaximum (1.0);

    // The element list refers to the parameters owned here and by the design; the
    // element forgets them before it is destroyed.
    for (Parameter* p : std::initializer_list<Parameter*> { &frequency, &gain, &width, &type, &gainQInteraction })
        parameters.addParameter (p, p->getName());

    persistentMembers.add (&channel);
    // The first block thus starts from the constructed design, not from the pass-through values
    // the atomics begin with.
    published.publish (getCoefficients());
}

EQBand::~EQBand()
{
    // Goes first, so that weak references, such as the one the type menu's callback holds, give
    // null before the band is torn down.
    masterReference.clear();

    // The list must let go while the parameters it refers to still exist.
    parameters.resetCount();
    persistentMembers.clear();
}

void EQBand::prepareToPlay (double rate, int blockSize)
{
    // Must precede the element's prepare, which announces the processing rate: set afterwards, a
    // host rate of 48000 would replace the 96000 of a band running at twice the rate.
    setSampleRate (rate);
    MultiFXChainElement::prepareToPlay (rate, blockSize);
}

void EQBand::processingRateChanged (double processingRate)
{
    setSampleRate (processingRate);
}

double EQBand::getEffectiveQ()
{
    // The base class is named because this class's getQ calls getEffectiveQ, so a plain getQ would
    // recurse without end.
    const double q = BiquadPeakEQCoeffs::getQ();

    // The type as it stands: the audio thread designs from the values through this.
    if (getTypeNow() != BandTypeParameter::peak)
        return q;

    // Boost and cut narrow alike: a Q of 2 at -12 dB with an interaction of 1 gives 2 x (1 + 12 /
    // 24) = 3.
    return q * (1.0 + std::abs (getGainDb()) * gainQInteraction.getValue() / 24.0);
}

void EQBand::recalculate (Parameter*)
{
    designAndPublish();
    updateParameterIcons();
}

bool EQBand::designAndPublish() noexcept
{
    // Stored before the early return below, so a new channel reaches process even when the section
    // stays the same.
    channel.setIntegerChannel (Parameter::roundHalfToEven (static_cast<float> (channel.getValue())));

    if (! designFromValues())
        return false;

    published.publish (getCoefficients());
    return true;
}

void EQBand::setGain (double value)
{
    if (value != gain.getValue())
        gain.setValue (nullptr, {}, true, value);
}

//==============================================================================
StereoFrame EQBand::encodeForTarget (int target, StereoFrame x) noexcept
{
    return encodeForChannelTarget (target, x);
}

StereoFrame EQBand::decodeForTarget (int target, StereoFrame y, StereoFrame x) noexcept
{
    return decodeForChannelTarget (target, y, x);
}

bool EQBand::isIdentity (const BiquadCoefficients& c) noexcept
{
    return c.b1 == c.a1 && c.b2 == c.a2 && std::abs (c.b0 - 1.0) <= 4.0 * std::numeric_limits<double>::epsilon();
}

void EQBand::process (SSE2Buffer& pairs, StereoFrame* state)
{
    const int n = pairs.size;

    if (state == nullptr || pairs.frames == nullptr || n <= 0)
        return;

    // A section caught in the middle of a redesign is skipped: the last one stays.
    published.read (running);
    const BiquadCoefficients c = running;

    StereoBiquadState s;
    s.x1 = state[0];
    s.x2 = state[1];
    s.y1 = state[2];
    s.y2 = state[3];

    int target = channel.getIntegerChannel();

    if (target < TargetChannelParameter::all || target > TargetChannelParameter::side)
        target = TargetChannelParameter::all;

    StereoFrame* frames = pairs.frames;

    if (isIdentity (c))
    {
        // The block passes bit for bit; the history moves on as if it had been
        // filtered (the output equals the input).
        for (int i = juce::jmax (0, n - 2); i < n; ++i)
        {
            // In a block of 512 only frames 510 and 511 matter, as the history is two deep; a
            // block of one shifts the old x1 into x2. The history is kept encoded for the target,
            // the form the filter continues from once the section is no longer an identity.
            const StereoFrame e = encodeForTarget (target, frames[i]);
            s.x2 = s.x1;
            s.x1 = e;
            s.y2 = s.y1;
            s.y1 = e;
        }
    }
    else if (target == TargetChannelParameter::all)
    {
        processStereoBiquad (frames, n, c, s);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const StereoFrame x = frames[i];
            frames[i] = decodeForTarget (target, processBiquadFrame (c, s, encodeForTarget (target, x)), x);
        }
    }

    s.recover();
    state[0] = s.x1;
    state[1] = s.x2;
    state[2] = s.y1;
    state[3] = s.y2;
}

//==============================================================================
void BandBiquadState::bind (EQBand* boundBand)
{
    // Sized before the pointers are taken, since growing the buffer later could leave them
    // pointing at freed frames.
    history.setSize (historyFrames);
    history.clear();

    StereoFrame** views[] = { &x0, &x1, &x2, &y0, &y1, &y2 };

    for (int i = 0; i < 6; ++i)
        *views[i] = history.frames + i;

    band = boundBand;
    reset();
}

void BandBiquadState::reset()
{
    if (band == nullptr)
        return;

    history.clear();
    copyDesignValues();
}

void BandBiquadState::restartAt (double a, double omega, double q) noexcept
{
    history.clear();
    currentA = a;
    currentOmega = omega;
    currentQ = q;
}

void BandBiquadState::release()
{
    // Takes over the memory and frees it on leaving the method; the pointers into it are cleared
    // so that none outlives it.
    SSE2Buffer freed;
    std::swap (freed.frames, history.frames);
    std::swap (freed.capacity, history.capacity);
    history.size = 0;
    x0 = x1 = x2 = y0 = y1 = y2 = nullptr;
}

void BandBiquadState::copyDesignValues()
{
    currentA = band->getAmplitude();
    currentOmega = band->frequency.getAngularFrequency();
    currentQ = band->getQField();
}

//==============================================================================
XmlAbleFactoryProduct* EQbandFactory::createInstance (const juce::XmlElement* element)
{
    // The caller owns the band. The element only decides whether the menu opens; nothing is loaded
    // from it here.
    auto* band = new EQBand();

    if (element == nullptr)
        openTypeMenu (*band);

    return band;
}

void EQbandFactory::openTypeMenu (EQBand& band)
{
    if (auto& opener = typeMenuOpener())
        opener (band);
    else
        showTypeMenuFor (band);
}

void EQbandFactory::setTypeMenuOpener (TypeMenuOpener opener)
{
    typeMenuOpener() = std::move (opener);
}
