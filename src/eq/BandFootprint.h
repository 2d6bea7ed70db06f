#pragma once

#include <juce_core/juce_core.h>

/** The memory the bands of an equaliser take, counted from what they are, not measured:
    from a state document's own bands (how many each scene holds, which are dynamic,
    which run in linear phase and how they group) at the block size, rate, oversampling
    and DFT size they will run at. So a document gets the same answer whatever other
    threads allocate meanwhile (a host loading a project prepares other plug-ins at the
    same time), and no answer needs a band to be made first.

    The figures are upper bounds of what the program allocates for each part of a band
    (its buffers and parameters, the detector band of a dynamic band, the kernel
    response of a linear-phase band, the transform of a linear-phase run), which a test
    checks against the allocations themselves. */
class BandFootprint
{
public:
    /** What the bands run at. */
    struct Context
    {
        int hostBlockSize = 512;
        double hostRate = 44100.0;
        int oversamplingStages = 0; // log2 of the oversampling ratio
        int chosenOrder = 13;       // log2 of the DFT size chosen ("order")

        /** The frames a band is prepared for: the host's block at the processing rate. */
        int blockFrames() const noexcept;

        /** log2 of a linear-phase transform's size: the chosen size, grown by one doubling
            per doubling of the processing rate over 44.1 kHz (as the scene runs it). */
        int transformOrder() const noexcept;
    };

    /** The bytes of every band part: a band with its parameters and work buffer, a
        dynamic band's detector band (another such band) and the buffers of its dynamic
        path, a linear-phase band's kernel response and a transform. */
    static juce::int64 bandBytes (const Context& context) noexcept;
    static juce::int64 dynamicPathBytes (const Context& context) noexcept;
    static juce::int64 responseBytes (const Context& context) noexcept;
    static juce::int64 transformBytes (const Context& context) noexcept;

    /** What one band takes in memory: the band, its detector band and dynamic path when
        it is dynamic, its response when it runs in linear phase, and a transform when it
        runs one of its own (a dynamic band in linear phase, or the first of a
        linear-phase run). */
    static juce::int64 bytesOf (bool dynamic, bool linearPhase, bool ownsTransform, const Context& context) noexcept;

    /** The bands a scene element ("eqscene") holds and the bytes they take. Consecutive
        static linear-phase bands share one transform, which a dynamic band ends. */
    struct Count
    {
        int bands = 0;
        juce::int64 bytes = 0;
    };

    static Count countScene (const juce::XmlElement& scene, const Context& context);

    /** The scene element anywhere in the document whose bands take the most memory, each
        counted in the context that its element (the element holding the scene) gives:
        its own oversampling and DFT size where it states them, else the instance's. */
    static Count largestSceneIn (const juce::XmlElement& document, const Context& instance);

    /** The most bands the budget holds, at the least a band takes in the context. */
    static int bandsWithin (juce::int64 budget, const Context& context) noexcept;
};
