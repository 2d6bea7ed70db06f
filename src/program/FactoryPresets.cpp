/*
 * Holds the factory presets as plain band values and turns each into a preset file by driving an
 * equaliser. writeTo swaps the system folders, makes the processor, follows it down to the
 * equaliser's scene and preset list, then for each preset empties the scene, adds the bands and
 * saves. All presets share that one scene, so it has to be emptied before bands are added. The
 * folder swap is undone however writeTo returns.
 */
#include "program/FactoryPresets.h"

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PresetList.h"
#include "plugin/VexoFrame.h"

#include <cmath>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace FactoryPresets
{
namespace
{
constexpr int peak = 0, lowShelf = 1, highShelf = 2, lowPass = 4, highPass = 5;
constexpr int side = 4;

/** The system folders while the presets are made: empty ones of their own; the ones
    in use before come back afterwards. */
struct OwnDataFolders
{
    OwnDataFolders()
    {
        root.createDirectory();
        Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"),
                                   root.getChildFile ("program").getChildFile ("Orbalinde"));
    }

    ~OwnDataFolders()
    {
        Product::setSystemFolders (common, user, program);
        root.deleteRecursively();
    }

    // Initialised in this order before the constructor's body runs, so the first three still read
    // the folders in use. The destructor needs them to undo the swap.
    const juce::File common = Product::getCommonMakerFolder().getParentDirectory();
    const juce::File user = Product::getUserMakerFolder().getParentDirectory();
    const juce::File program = Product::getProgramFile();
    const juce::File root = juce::File::createTempFile ("orbalinde-factory-presets");
};

void addBand (EQScene& scene, const Band& b)
{
    auto* band = scene.createBand (nullptr, b.type, b.hz, 0.0);

    if (band == nullptr)
        return;

    // The passes, band pass and notch take their Q from the gain (their width does
    // nothing): the preset's Q goes there, as the editor's new bands do.
    const double maxDb = band->getMaxGainDb();
    const bool gainIsQ = EQSceneBand::gainRoleOf (b.type) == BiquadPeakEQCoeffs::GainRole::q;
    // Gain is stored as a share of the band's largest dB, clamped to -1..1; a band without a gain
    // range gets 0. With a largest gain of 12 dB, -4 dB would become about -0.33.
    const double gain = gainIsQ ? EQSceneBand::gainForQ (b.q) : maxDb > 0.0 ? juce::jlimit (-1.0, 1.0, b.db / maxDb) : 0.0;
    band->gain.setValue (nullptr, {}, true, gain);
    // Width is the negative logarithm of Q, so Q must be above 0: Q 1 gives 0, Q 1.4 about -0.15,
    // Q 0.71 about 0.15.
    band->width.setValue (nullptr, {}, true, -std::log10 (b.q));
    band->channel.setValue (nullptr, {}, true, b.channel);
}
} // namespace

const std::vector<Preset>& getAll()
{
    static const std::vector<Preset> presets {
        { "Flat", {} },
        { "Low cut", { { highPass, 80.0, 0.0, 0.71 } } },
        { "Less mud", { { peak, 250.0, -4.0, 1.4 } } },
        { "Vocal presence",
          { { highPass, 90.0, 0.0, 0.71 }, { peak, 300.0, -2.5, 1.2 }, { peak, 3500.0, 3.0, 1.0 }, { highShelf, 10000.0, 2.0, 0.71 } } },
        { "Warmth and air", { { lowShelf, 120.0, 2.5, 0.71 }, { highShelf, 9000.0, 2.5, 0.71 } } },
        { "Telephone", { { highPass, 400.0, 0.0, 0.71 }, { lowPass, 3400.0, 0.0, 0.71 } } },
        { "Mono bass", { { highPass, 150.0, 0.0, 0.71, side } } },
        { "Wider top", { { highShelf, 6000.0, 3.0, 0.71, side } } },
    };

    return presets;
}

juce::Array<juce::File> writeTo (const juce::File& folder)
{
    juce::Array<juce::File> written;
    // Declared before the processor and so destroyed after it: the processor is made and deleted
    // with the temporary folders in place.
    const OwnDataFolders folders;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    auto* frame = dynamic_cast<VexoFrame*> (processor.get());
    auto* product = frame != nullptr ? dynamic_cast<MultiFxProduct*> (frame->getProduct()) : nullptr;
    auto* eq = product != nullptr ? dynamic_cast<EQScenes*> (product->getMainElement()) : nullptr;
    auto* list = eq != nullptr ? eq->getPresetList() : nullptr;

    if (list == nullptr)
        return written;

    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    auto& scene = eq->getScene();

    for (const auto& preset : getAll())
    {
        scene.clearBands (nullptr);

        for (const auto& band : preset.bands)
            addBand (scene, band);

        // A failed save is left out of the answer and the loop goes on, so a caller sees the
        // failure in the count.
        if (auto* saved = list->save (folder.getChildFile (preset.name)))
            written.add (saved->getFile());
    }

    processor->releaseResources();
    return written;
}
} // namespace FactoryPresets
