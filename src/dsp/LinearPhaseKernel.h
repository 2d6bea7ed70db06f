#pragma once

#include "dsp/ComplexFFT.h"
#include "dsp/StereoBiquad.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** What one band gives a linear-phase kernel: the magnitude of up to two sections, on one
    channel target (0 all, 1 left, 2 right, 3 mid, 4 side). Compared bit for bit. */
struct BandResponse
{
    static constexpr int maxSections = 2;

    int channel = 0;
    int numSections = 0;
    BiquadCoefficients sections[maxSections];

    bool operator== (const BandResponse& other) const noexcept;
    bool operator!= (const BandResponse& other) const noexcept { return ! operator== (other); }
};

/** The responses a kernel is made from, in the order of the bands. Its room is set off
    the audio thread; filling it allocates nothing. No responses: the unity kernel. */
class ResponseSpec
{
public:
    explicit ResponseSpec (int capacity = 0) { setCapacity (capacity); }

    /** Room for at least numBands (allocates; not on the audio thread). The content is kept. */
    void setCapacity (int numBands);
    int getCapacity() const noexcept { return (int) bands.size(); }

    void clear() noexcept { count = 0; }

    /** False, and nothing added, once the room is used up. */
    bool add (const BandResponse& response) noexcept;

    /** The responses of other, where they fit (false, and this one emptied, where not). */
    bool copyFrom (const ResponseSpec& other) noexcept;

    int size() const noexcept { return count; }
    const BandResponse& operator[] (int i) const noexcept { return bands[(size_t) i]; }
    bool isUnity() const noexcept { return count == 0; }

    bool sameAs (const ResponseSpec& other) const noexcept;

private:
    std::vector<BandResponse> bands;
    int count = 0;
};

//==============================================================================
/** A linear-phase kernel in the frequency domain for stereo frames packed as one complex
    number each (right lane the real part, left lane the imaginary part): the filtered
    spectrum of a block of N = 2^order frames is Z'[k] = same[k] Z[k] + mirror[k]
    conj Z[N - k], 1/N folded in. Both are even (entry N - k equals entry k), so entries
    0 .. N/2 are kept. mirror is needed only where the channels are filtered differently.
    The taps are real, zero-phase and span hop + 1 frames (hop = N/2) centred on 0, so a
    block's middle hop is free of wrap-around. */
class LinearPhaseKernel
{
public:
    /** Room for a kernel of 2^order frames (allocates). */
    void prepare (int order);
    int getOrder() const noexcept { return order; }

    /** Gives the room back (frees): prepare again before the next design. */
    void release() noexcept;

    /** Entries 0 .. N/2. */
    const std::complex<double>* getSame() const noexcept { return same.data(); }
    const std::complex<double>* getMirror() const noexcept { return mirror.data(); }
    bool hasMirror() const noexcept { return mirrored; }

    size_t getBytes() const noexcept { return same.getBytes() + mirror.getBytes(); }

    /** The filtered spectrum of a block's spectrum z (N entries) into out (N entries:
        z itself, or an array apart from it). */
    void applyTo (const std::complex<double>* z, std::complex<double>* out) const noexcept;

private:
    friend class KernelDesigner;

    int order = 0;
    ComplexBuffer same, mirror;
    bool mirrored = false;
};

//==============================================================================
/** The magnitude a kernel of an FFT of 2^fftOrder frames really applies for a wanted
    zero-phase magnitude: designed as the kernels are (windowed to the FFT's taps, zeros
    deepened), then sampled on a grid four times as fine as the FFT. */
class KernelResponse
{
public:
    /** The linear magnitude at a frequency given as a share of the rate (0 .. 1/2), read
        between the grid's points. */
    double magnitudeAt (double normalisedFrequency) const noexcept;
    int getOrder() const noexcept { return order; }

private:
    friend class KernelDesigner;
    int order = 0;
    std::vector<float> amplitudes; // 0 .. 1/2 of the rate, signed
};

//==============================================================================
/** Designs kernels of one FFT size from response specs: the wanted magnitudes on a grid
    twice as fine as the FFT, their zero-phase impulse responses windowed to the kernel's
    taps (isolated zeros the window would fill in deepened), then the taps' spectrum.
    The same spec at the same rate gives the same kernel to the bit on every thread and
    in every run. design allocates nothing and takes no lock: a job may design the kernel
    it needs on the audio thread. */
class KernelDesigner
{
public:
    /** Scratch and plans for kernels of 2^order frames (allocates). */
    void prepare (int order);
    int getOrder() const noexcept { return order; }
    size_t getBytes() const noexcept;

    /** 2 x 2^order values that a design overwrites and leaves to its caller meanwhile:
        scratch of a thread that designs and filters by turns. */
    std::complex<double>* getWorkArea() noexcept { return work.data(); }

    /** The kernel of spec at the sample rate into kernel, which must be prepared for
        this designer's order. */
    void design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& kernel) noexcept;

    /** The kernel's taps' real response for a wanted magnitude gain (f) at f, a share of
        the rate (0 .. 1/2). Allocates: not on the audio thread. */
    static std::shared_ptr<const KernelResponse> designResponse (int fftOrder, const std::function<double (double)>& gain);

    /** Kernels designed by every designer of the process so far. */
    static juce::int64 getDesignCount() noexcept;

private:
    /** The wanted diagonal and cross responses of spec on the design grid; answers
        whether the cross response is needed (mid and side filtered differently) and
        whether the lanes differ. */
    bool fillResponses (const ResponseSpec& spec, double sampleRate, bool& lanesDiffer) noexcept;

    /** The taps of response (design grid, even, packed lanes) into taps (design grid,
        t at t mod m). response is changed on the way. */
    void designTaps (ComplexBuffer& response, ComplexBuffer& taps) noexcept;

    void windowImpulseResponse (const ComplexBuffer& response, ComplexBuffer& taps) noexcept;
    void deepenZeros (ComplexBuffer& response, ComplexBuffer& taps) noexcept;

    /** The spectrum at the FFT's size of the taps, entries 0 .. N/2 into spectrum. */
    void kernelSpectrum (const ComplexBuffer& taps, std::complex<double>* spectrum) noexcept;

    /** The width, in bins of the design grid, of what deepenZeros takes from a zero,
        and how many bins it looks at for them (the half grid and twice its reach). */
    double zeroWidth() const noexcept;
    int zeroSearchCount() const noexcept;

    int order = 0, designOrder = 0, halfLength = 0;
    ComplexFFT fft, designFft;
    ComplexBuffer diag, taps, work;
    ComplexBuffer cross;     // entries 0 .. m/2 (it is even)
    std::vector<double> phi; // sin^2 (w / 2) of the design grid's bins
    double phiRate = 0.0;    // the rate phi was taken for
};

//==============================================================================
/** The designers of one FFT size for the threads that may allocate (the "fft" workers,
    never an audio thread): one set per size for the process, kept while someone holds
    it. A design takes a designer no other thread is using, made anew where all are in
    use, so that the designs of one engine never wait for another's; from
    sharedFromOrder on, where a designer holds tens of megabytes, the threads take turns
    with the first instead. */
class SharedKernelDesigner
{
public:
    /** The process's designers of the size (made here when nobody holds them; allocates). */
    static std::shared_ptr<SharedKernelDesigner> forOrder (int order);

    explicit SharedKernelDesigner (int order);

    int getOrder() const noexcept { return order; }

    /** Bytes of the designers made so far. */
    size_t getBytes();

    /** KernelDesigner::design with a designer of the set that is free (allocates where
        none is). */
    void design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& kernel);

    static constexpr int sharedFromOrder = 17;

private:
    struct Designer
    {
        std::mutex inUse;
        KernelDesigner designer;
    };

    Designer& free();

    const int order;
    std::mutex listLock; // the list only, never held through a design
    std::vector<std::unique_ptr<Designer>> designers;
};
