#include "eq/BandFootprint.h"

#include "dsp/SpectralTransformer.h"

#include <cmath>
#include <limits>

namespace
{
// Upper bounds of what the program allocates (see the class comment): a band's objects
// and parameters (its own linear-phase stage's frame chunks among them; parameters of a
// kind share their options, so some 60 KiB a static band), and per frame of its block
// its work buffer (16 bytes a frame, counted twice), and a dynamic band's detector, fade
// and minimum-phase buffers (16 bytes a frame each, which a band that never runs
// dynamics does not have); per bin of a linear-phase band's transform size, its kernel
// response; per bin of a transform, the linear-phase stage: its engine (input ring of up to 4 N frames,
// output ring, job buffers, cached kernels and the caller's scratch, some 550 bytes a
// bin at 2^16, as SpectralTransformer::getAllocatedBytes counts them), its FFT plans
// and the builder's designer for its size.
constexpr juce::int64 bandObjectBytes = 112 * 1024;
constexpr juce::int64 bandBytesPerFrame = 32;
constexpr juce::int64 dynamicPathBytesPerFrame = 48;
constexpr juce::int64 responseBytesPerBin = 32;
constexpr juce::int64 transformBytesPerBin = 1024;

// The most oversampling stages the program runs (MultiOverSampler keeps its ratio in
// this bound).
constexpr int mostStages = 6;

/** The element's parameter of that name: a "parameter" child, or one of its
    "parameters" list. */
const juce::XmlElement* findParameter (const juce::XmlElement& element, const juce::String& name)
{
    for (auto* child : element.getChildWithTagNameIterator ("parameter"))
        if (child->getStringAttribute ("name") == name)
            return child;

    if (auto* list = element.getChildByName ("parameters"))
        return findParameter (*list, name);

    return nullptr;
}

double valueOf (const juce::XmlElement* parameter, double fallback)
{
    const double v = parameter != nullptr ? parameter->getDoubleAttribute ("value", fallback) : fallback;
    return std::isfinite (v) ? v : fallback;
}

/** A modulation connection moves the parameter (a modulated ratio makes a band dynamic). */
bool isModulated (const juce::XmlElement* parameter)
{
    if (parameter == nullptr)
        return false;

    if (auto* modulations = parameter->getChildByName ("modulations"))
        return modulations->getNumChildElements() > 0;

    return false;
}

/** The context of the scene inside element: the oversampling and DFT size the element
    states (the larger of its real-time and offline oversampling), else the given one's. */
BandFootprint::Context contextOf (const juce::XmlElement& element, BandFootprint::Context context)
{
    int stages = -1;

    for (auto* tag : { "multioversampler", "offlinemultioversampler" })
        if (auto* os = element.getChildByName (tag))
            stages = juce::jmax (stages, juce::roundToInt (juce::jlimit (0.0, (double) mostStages, os->getDoubleAttribute ("ratio", 0.0))));

    if (stages >= 0)
        context.oversamplingStages = stages;

    if (auto* order = findParameter (element, "order"))
        context.chosenOrder = juce::roundToInt (juce::jlimit ((double) SpectralTransformer::minOrder, (double) SpectralTransformer::maxOrder, valueOf (order, context.chosenOrder)));

    return context;
}

void findLargest (const juce::XmlElement& element, const BandFootprint::Context& context, BandFootprint::Count& largest)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->hasTagName ("eqscene"))
        {
            const auto count = BandFootprint::countScene (*child, contextOf (element, context));

            if (count.bytes > largest.bytes || (count.bytes == largest.bytes && count.bands > largest.bands))
                largest = count;
        }

        findLargest (*child, context, largest);
    }
}
} // namespace

int BandFootprint::Context::blockFrames() const noexcept
{
    return juce::jmax (1, hostBlockSize) << juce::jlimit (0, mostStages, oversamplingStages);
}

int BandFootprint::Context::transformOrder() const noexcept
{
    const int stages = juce::jlimit (0, mostStages, oversamplingStages);
    return SpectralTransformer::runOrderFor (chosenOrder, hostRate * (double) (1 << stages), stages);
}

juce::int64 BandFootprint::bandBytes (const Context& context) noexcept
{
    return bandObjectBytes + bandBytesPerFrame * context.blockFrames();
}

juce::int64 BandFootprint::dynamicPathBytes (const Context& context) noexcept
{
    return dynamicPathBytesPerFrame * context.blockFrames();
}

juce::int64 BandFootprint::responseBytes (const Context& context) noexcept
{
    return responseBytesPerBin << context.transformOrder();
}

juce::int64 BandFootprint::transformBytes (const Context& context) noexcept
{
    return transformBytesPerBin << context.transformOrder();
}

juce::int64 BandFootprint::bytesOf (bool dynamic, bool linearPhase, bool ownsTransform, const Context& context) noexcept
{
    return (dynamic ? 2 * bandBytes (context) + dynamicPathBytes (context) : bandBytes (context))
         + (linearPhase ? responseBytes (context) : 0)
         + (linearPhase && ownsTransform ? transformBytes (context) : 0);
}

BandFootprint::Count BandFootprint::countScene (const juce::XmlElement& scene, const Context& context)
{
    Count count;
    auto* list = scene.getChildByName ("audioitemlist");

    if (list == nullptr)
        return count;

    bool inRun = false;

    for (auto* band : list->getChildIterator())
    {
        if (band->hasTagName ("selecteditems"))
            continue;

        const auto* ratio = findParameter (*band, "ratio");
        const bool dynamic = valueOf (ratio, 0.0) != 0.0 || isModulated (ratio);
        const bool linearPhase = valueOf (findParameter (*band, "linearPhase"), 0.0) >= 0.5;

        // A dynamic band in linear phase runs a transform of its own; static ones share
        // their run's, which a dynamic band ends.
        const bool ownsTransform = linearPhase && (dynamic || ! inRun);
        inRun = dynamic ? false : (inRun || linearPhase);

        ++count.bands;
        count.bytes += bytesOf (dynamic, linearPhase, ownsTransform, context);
    }

    return count;
}

BandFootprint::Count BandFootprint::largestSceneIn (const juce::XmlElement& document, const Context& instance)
{
    Count largest;

    if (document.hasTagName ("eqscene"))
        largest = countScene (document, instance);

    findLargest (document, instance, largest);
    return largest;
}

int BandFootprint::bandsWithin (juce::int64 budget, const Context& context) noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), budget / bandBytes (context));
}
