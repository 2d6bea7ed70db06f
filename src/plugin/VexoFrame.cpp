#include "plugin/VexoFrame.h"

#include "core/ProcessWide.h"
#include "core/UserMessage.h"
#include "plugin/AudioFormatManagerEx.h"
#include "plugin/PresetList.h"
#include "plugin/Product.h"
#include "plugin/Translate.h"

namespace
{
VexoFrame::EditorFactory& editorFactory()
{
    static VexoFrame::EditorFactory factory;
    return factory;
}
} // namespace

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

juce::Array<std::pair<int, int>> VexoFrame::parseChannelConfiguration (const juce::String& text)
{
    juce::Array<std::pair<int, int>> pairs;
    auto rest = text;

    while (rest.isNotEmpty())
    {
        const auto pair = rest.upToFirstOccurrenceOf ("__", false, false);
        rest = rest.fromFirstOccurrenceOf ("__", false, false);

        const auto counts = juce::StringArray::fromTokens (pair, "_", "");

        if (counts.size() == 2)
            pairs.add ({ counts[0].getIntValue(), counts[1].getIntValue() });
    }

    return pairs;
}

juce::AudioProcessor::BusesProperties VexoFrame::makeBuses()
{
    BusesProperties buses;
    const auto pairs = parseChannelConfiguration (channelConfiguration);

    if (pairs.isEmpty())
        return buses;

    for (int i = 0; i < pairs[0].first / 2; ++i)
        buses.addBus (true, "input" + juce::String (i + 1), juce::AudioChannelSet::stereo(), i == 0);

    for (int i = 0; i < pairs[0].second / 2; ++i)
        buses.addBus (false, "output" + juce::String (i + 1), juce::AudioChannelSet::stereo(), i == 0);

    return buses;
}

namespace
{
juce::CriticalSection& liveFramesLock()
{
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

juce::Array<VexoFrame*>& liveFrames()
{
    static juce::Array<VexoFrame*> frames;
    return frames;
}
} // namespace

VexoFrame::VexoFrame()
    : AudioProcessorLight (makeBuses())
{
    {
        const juce::ScopedLock sl (liveFramesLock());
        liveFrames().add (this);
    }

    history = std::make_unique<VexoHistory> (&processLock);

    power = std::make_unique<OnOffParameter> ("power", true);
    power->setIconName ("power");
    showHelp = std::make_unique<OnOffParameter> ("showHelp", false);
    showHelp->setIconName ("help");
    showHelp->setHostName ("show help pop-ups");
    translateTexts();

    AudioFormatManagerEx::ensureBasicFormats();
    setApplicationCommandManagerToWatch (this);
    history->clearHistory();
}

VexoFrame::~VexoFrame()
{
    // Hosts delete instances on their own threads: nothing here waits for the message
    // thread to become free, and nothing of this instance runs there once it is gone.
    const juce::ScopedLock wiring (::AnyThreadUpdater::modelWiringLock());
    stopApplyingHostWrites();

    {
        const juce::ScopedLock sl (liveFramesLock());
        liveFrames().removeAllInstancesOf (this);
    }

    attachments.clear();

    // The pointer is cleared before the product goes, so that code reached from the
    // product's destructor sees no product.
    std::unique_ptr<Product> old (product.release());
    old.reset();

    // The host list refers to parameters of the product's element, gone by now.
    getHostParameters().resetCount();
    masterReference.clear();
    setApplicationCommandManagerToWatch (nullptr);
    history.reset();
}

void VexoFrame::translateTexts()
{
    power->setHelpText (Translate::textOr ({}, "14", "Switches the plug-in on or off. While off, the signal passes unchanged."));
}

//==============================================================================
const juce::String VexoFrame::getName() const
{
    if (product != nullptr)
        return product->getName();

    return AudioProcessorLight::getName();
}

const juce::String VexoFrame::getProgramName (int)
{
    return getName();
}

void VexoFrame::prepareToPlay (double sampleRate, int maxBlockSize)
{
    if (product != nullptr)
        product->prepare (sampleRate, maxBlockSize);

    notePrepared (true);
}

void VexoFrame::reset()
{
    if (product != nullptr)
        product->clearProcessingState();
}

void VexoFrame::releaseResources()
{
    // The builder's thread may be switching the rendering mode for this instance:
    // nothing is released under it.
    notePrepared (false);
    waitForBackgroundPass();

    if (product != nullptr)
        product->release();
}

juce::AudioProcessorEditor* VexoFrame::createEditor()
{
    if (auto& factory = editorFactory())
        return factory (*this);

    return new juce::GenericAudioProcessorEditor (*this);
}

FrameAttachment& VexoFrame::getAttachment (const juce::String& key, const std::function<std::unique_ptr<FrameAttachment>()>& make)
{
    auto& slot = attachments[key];

    if (slot == nullptr)
        slot = make();

    jassert (slot != nullptr);
    return *slot;
}

void VexoFrame::setEditorFactory (EditorFactory factory)
{
    editorFactory() = std::move (factory);
}

bool VexoFrame::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const int numIn = layouts.inputBuses.isEmpty() ? 0 : layouts.inputBuses.getReference (0).size();
    const int numOut = layouts.outputBuses.isEmpty() ? 0 : layouts.outputBuses.getReference (0).size();
    const auto pairs = parseChannelConfiguration (channelConfiguration);

    for (int i = pairs.size(); --i >= 0;)
        if (pairs[i].first == numIn && pairs[i].second == numOut)
            return true;

    return false;
}

//==============================================================================
juce::StringArray VexoFrame::getMenuBarNames()
{
    return getCommandCategories();
}

juce::PopupMenu VexoFrame::getMenuForIndex (int, const juce::String& name)
{
    juce::PopupMenu menu;

    for (auto id : getCommandsInCategory (name))
        menu.addCommandItem (this, id);

    return menu;
}

//==============================================================================
void VexoFrame::setProduct (Product* newProduct)
{
    if (newProduct == product.get())
        return;

    std::unique_ptr<Product> old (product.release());
    product.reset (newProduct);
}

void VexoFrame::setBypassed (bool shouldBeBypassed)
{
    if (isBypassed() == shouldBeBypassed)
        return;

    power->setValue (nullptr, {}, true, shouldBeBypassed ? 0.0 : 1.0);
    sendChangeMessage();
}

bool VexoFrame::resetState()
{
    resetting = true;
    sendSynchronousChangeMessage();

    if (product != nullptr)
        product->reset();

    history->clearHistory();
    resetting = false;
    sendSynchronousChangeMessage();
    return true;
}

void VexoFrame::notifyHostParameterChanged (int index, float value)
{
    // A bound target reports its changes to the host, except the one the host makes.
    if (! isApplyingHostWrite (index))
        announceHostValue (index, value);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
void VexoFrame::restoreFromOtherData (const juce::MemoryBlock& data)
{
    // Only a user hands the program a file this way (the stand-alone application's
    // "Load a saved state..." runs on the message thread); bytes a plug-in's host gives
    // that are not a state of this program change nothing and tell the user nothing.
    auto* list = product != nullptr ? product->getStatePresets() : nullptr;
    const bool chosenByAUser = wrapperType == wrapperType_Standalone || wrapperType == wrapperType_Undefined;

    if (list == nullptr || ! chosenByAUser || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // A preset the program saved (Ctrl+S, the preset bar) loads as the preset bar loads it.
    if (auto* preset = list->readPresetData (data))
    {
        history->beginNewTransaction ("change preset");
        list->setCurrentPreset (preset, history.get(), 1);
        return;
    }

    UserMessage::warn ("state not loaded",
                       "The file is neither a state saved with \"Save current state...\" nor a preset of "
                           + list->getKind() + " (saved with Ctrl+S or the preset bar).");
}

bool VexoFrame::isIdUsedByAnotherFrame (const juce::Uuid& id) const
{
    const juce::ScopedLock sl (liveFramesLock());

    for (auto* f : liveFrames())
        if (f != this && f->getId() == id)
            return true;

    return false;
}

juce::XmlElement* VexoFrame::createXml()
{
    auto root = std::make_unique<juce::XmlElement> (getName().isNotEmpty() ? getName() : juce::String ("Orbalinde"));

    if (auto mappings = getKeyMappings()->createXml (true))
        root->addChildElement (mappings.release());

    root->setAttribute ("instanceid", getId().toString());
    root->setAttribute ("guiw", getEditorWidth());
    root->setAttribute ("guih", getEditorHeight());
    root->setAttribute ("bypassed", isBypassed() ? 1 : 0);
    showHelp->addToParametersXml (*root, 0, {});

    if (product != nullptr)
    {
        product->getHelpDelayParameter().addToParametersXml (*root, 0, {});
        XmlAble::setDoubleAttribute (*root, "version", (double) product->getVersion());

        if (auto* state = product->getStateObject())
        {
            // The state preset in the preset list holds the product's whole state, and
            // it is what a restore applies: beside it the root keeps only what the
            // product keeps beside its state preset (a second copy of the state would
            // double the document, and no restore reads it).
            state->addToXml (*root, 0);
            writeHostValues (*root);

            // What the restore reads beside the state preset (Product::readSession).
            product->writeSession (*root);
        }
        else
        {
            getHostParameters().createXml (*root, 0);
            writeHostValues (*root);
            product->toXml (*root, 0);
        }
    }

    return root.release();
}

void VexoFrame::restoreFromXml (const juce::XmlElement& xml)
{
    // The root's name is not compared: a document of any name is read, and whatever it
    // lacks stays as it is. A state the product cannot hold is refused whole, before
    // any of it is applied.
    if (product != nullptr)
    {
        if (const auto refusal = product->describeStateRefusal (xml); refusal.isNotEmpty())
        {
            UserMessage::warn ("state not loaded", refusal);
            return;
        }
    }

    // A restore is not undone: the records of what came before go first, so that the
    // objects they held (bands parked for an undo) are reused by the restore.
    history->clearHistory();

    setEditorSize (xml.getIntAttribute ("guiw", getEditorWidth()), xml.getIntAttribute ("guih", getEditorHeight()));

    showHelp->loadFromParametersXml (xml, 0, nullptr, {});

    if (product != nullptr)
        product->getHelpDelayParameter().loadFromParametersXml (xml, 0, nullptr, {});

    const bool bypassed = xml.getBoolAttribute ("bypassed", isBypassed());

    if (bypassed != isBypassed())
    {
        power->setValue (nullptr, {}, true, bypassed ? 0.0 : 1.0);
        sendChangeMessage();
    }

    // Two instances restored from one project must not share an id.
    const juce::Uuid storedId (xml.getStringAttribute ("instanceid", getId().toString()));

    if (isIdUsedByAnotherFrame (storedId))
        regenerateId();
    else
        setId (storedId);

    // The blocks run on: the scene's plan of the state before plays until the restored
    // one is published, and no band that plan names is reset or read into meanwhile.
    if (auto* first = xml.getFirstChildElement())
        getKeyMappings()->restoreFromXml (*first);

    if (product != nullptr)
    {
        if (auto* state = product->getStateObject())
        {
            state->loadFromParent (xml, 0, nullptr);
            product->readSession (xml);
        }
        else
        {
            getHostParameters().restoreFromXml (xml, 0, nullptr);
            product->fromXml (xml, 0, nullptr);
        }
    }

    restoreHostValues (xml);
    history->clearHistory();
    sendChangeMessage();
}
