/*
 * Connects the model's save dialog and icon lookup to the program's own. install() registers both
 * once; the ids hasIcon() searches can arrive later through setIconIds().
 */
#include "plugin/ProductServices.h"
#include "plugin/MultiFXChainElement.h"
#include "plugin/PresetList.h"

namespace
{
struct IconIds
{
    juce::CriticalSection lock;
    juce::StringArray ids;
};

IconIds& iconIds()
{
    static IconIds instance;
    return instance;
}

/** The native "save preset" dialog, shown asynchronously; the chooser lives until the
    user has answered. */
void chooseFileToSave (const juce::File& start, std::function<void (const juce::File&)> onChosen)
{
    auto chooser = std::make_shared<juce::FileChooser> ("save preset", start, "*.xml");
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    // The callback's copy of the pointer keeps the chooser alive after this function returns. A
    // cancelled dialog passes an empty file to onChosen.
    chooser->launchAsync (flags, [chooser, onChosen] (const juce::FileChooser& c)
    {
        onChosen (c.getResult());
    });
}
} // namespace

void ProductServices::install()
{
    // The initialiser of a local static runs once, even when several threads arrive together.
    static const bool installed = []
    {
        PresetListBase::setSaveFileChooser (chooseFileToSave);
        MultiFXChainElementFactory::setIconLookup (&ProductServices::hasIcon);
        return true;
    }();

    juce::ignoreUnused (installed);
}

void ProductServices::setIconIds (const juce::StringArray& ids)
{
    const juce::ScopedLock sl (iconIds().lock);
    iconIds().ids = ids;
}

bool ProductServices::hasIcon (const juce::String& id)
{
    // The same lock as in setIconIds(), so a search never meets a half-replaced list.
    const juce::ScopedLock sl (iconIds().lock);
    return iconIds().ids.contains (id);
}
