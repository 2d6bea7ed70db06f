#include "plugin/MultiFxProduct.h"

#include "core/UserMessage.h"

#include <algorithm>

MultiFxProduct::MultiFxProduct (MultiFxFrame& owner, MultiFXChainElementFactory* elementFactory)
    : MultiFxProduct (owner, elementFactory, DefaultState::applied)
{
}

MultiFxProduct::MultiFxProduct (MultiFxFrame& owner, MultiFXChainElementFactory* elementFactory, DefaultState defaultState)
    : SimpleProduct<Preset> (&owner, elementFactory->getName()),
      factory (elementFactory)
{
    owner.setProduct (static_cast<MultiFxFrame::AudioClient*> (this));

    mainElement.reset (dynamic_cast<MultiFXChainElement*> (factory->createInstance (nullptr)));
    jassert (mainElement != nullptr); // an element factory always makes its element

    auto& hostList = owner.getHostParameters();

    if (! mainElement->getModulationTargets().isEmpty())
        hostList.insertParameter (0, mainElement->getModulationTargets().getFirst());

    mainElement->addListener (this);
    mainElement->setFactory (factory.get());
    mainElement->attachToOverSamplers (this);

    // An element that changes once for a whole undo or redo hears of the history's steps.
    if (auto* stepping = dynamic_cast<VexoHistory::StepListener*> (mainElement.get()); stepping != nullptr && owner.getHistory() != nullptr)
    {
        steppedHistory = owner.getHistory();
        steppedHistory->addStepListener (stepping);
    }

    // The element's presets are made and applied here, so that they hold the modulation
    // sources the element's settings are connected to, and a file of the session (saved
    // with Ctrl+S) loads through the element's preset bar too.
    if (auto* list = mainElement->getPresetList())
    {
        list->removeListener (mainElement.get());
        list->setPresetSource (this);
        list->addListener (this);
    }

    const auto elementParameters = mainElement->getParameters();

    for (int i = elementParameters.size(); --i >= 0;)
        if (! elementParameters.getUnchecked (i)->isHiddenFromHost())
            hostList.addParameter (elementParameters.getUnchecked (i));

    skin = ProductSkin::make();

    if (auto* named = mainElement->getNamedParametersBroadcaster())
        named->addChangeListener (this);

    selectSkin ("default");

    if (defaultState == DefaultState::applied)
        loadDefault();
}

MultiFxProduct::~MultiFxProduct()
{
    masterReference.clear();

    if (mainElement != nullptr)
    {
        if (auto* history = steppedHistory.get())
            history->removeStepListener (dynamic_cast<VexoHistory::StepListener*> (mainElement.get()));

        if (auto* list = mainElement->getPresetList())
        {
            list->removeListener (this);
            list->setPresetSource (nullptr);
        }

        if (auto* named = mainElement->getNamedParametersBroadcaster())
            named->removeChangeListener (this);

        mainElement->getRealtimeOverSampler().removeListener (this);
        mainElement->getOfflineOverSampler().removeListener (this);
        mainElement->removeListener (this);
    }

    if (skinChooser != nullptr)
        skinChooser->removeListener (this);
}

MultiFxFrame* MultiFxProduct::getMultiFxFrame() const
{
    return dynamic_cast<MultiFxFrame*> (getFrame());
}

//==============================================================================
void MultiFxProduct::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processIfReady (buffer, midi);
}

bool MultiFxProduct::processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    return mainElement->processIfReady (buffer, midi);
}

bool MultiFxProduct::passIfIdle (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    return mainElement->passIfIdleAndReady (buffer, midi);
}

void MultiFxProduct::setChannelCounts (int numInputs, int numOutputs)
{
    mainElement->setChannelCounts (numInputs, numOutputs);
}

void MultiFxProduct::setNonRealtime (bool isNonRealtime)
{
    mainElement->setNonRealtime (isNonRealtime);
}

bool MultiFxProduct::completeToldMode()
{
    return mainElement->completeToldMode();
}

void MultiFxProduct::awaitToldModeOffline()
{
    mainElement->awaitToldModeOffline();
}

void MultiFxProduct::prepare (double sampleRate, int blockSize)
{
    // Hosts prepare on a thread of their own while the message thread may restore a
    // state, load a preset or edit: the preparation is one model change of the element,
    // so that it never interleaves with another. No block comes beside it (the host's
    // contract), and none ever waits for it.
    mainElement->prepareWhileProcessingHeld ([&]
    {
        mainElement->prepareToPlay (sampleRate, blockSize);
        mainElement->updateModulationStates();
    });

    updateLatency();
}

void MultiFxProduct::clearProcessingState()
{
    mainElement->clearProcessingState();
}

void MultiFxProduct::release()
{
    mainElement->releaseResources();
}

void MultiFxProduct::updateLatency()
{
    if (mainElement == nullptr)
        return;

    if (auto* f = getMultiFxFrame())
        f->setLatency (mainElement->getOverSamplerLatency());
}

void MultiFxProduct::parameterChanged (Parameter* parameter, VexoHistory*)
{
    if (parameter != nullptr && parameter == skinChooser.get())
    {
        if (auto* option = skinChooser->getSelectedOption())
        {
            if (option->getValue() == 0.0)
                selectStandardEditor();
            else
                selectSkin (option->getName());
        }

        return;
    }

    processingRateChanged (0.0);
}

//==============================================================================
bool MultiFxProduct::isValidSkinName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && ! name.contains ("..") && name.trim() == name;
}

bool MultiFxProduct::selectSkin (const juce::String& name)
{
    if (! isValidSkinName (name))
        return false;

    const auto before = skinFile;
    const bool skinnedBefore = hasSkinFile();
    const auto roots = getSkinRoots();
    skinFile = roots.getFirst().getChildFile (name).getChildFile ("skin.vexoskin");

    for (const auto& root : roots)
        if (auto file = root.getChildFile (name).getChildFile ("skin.vexoskin"); file.existsAsFile())
        {
            skinFile = file;
            break;
        }

    applySkin();
    noteSkinChange (before, skinnedBefore);
    return true;
}

void MultiFxProduct::selectStandardEditor()
{
    const auto before = skinFile;
    const bool skinnedBefore = hasSkinFile();
    skinFile = juce::File();

    // The parameters get back the names and help the skin's controls gave them.
    if (skin != nullptr)
        skin->bindParameters ({});

    noteSkinChange (before, skinnedBefore);
}

void MultiFxProduct::noteSkinChange (const juce::File& skinBefore, bool skinnedBefore)
{
    const bool skinned = hasSkinFile();

    if (skinned == skinnedBefore && (! skinned || skinFile == skinBefore))
        return;

    ++editorContentVersion;

    // The open editor hears it from the frame and makes its content again.
    if (auto* f = getFrame())
        f->sendChangeMessage();
}

void MultiFxProduct::applySkin()
{
    if (! skinFile.existsAsFile() || skin == nullptr)
        return;

    if (skin->getLoadedSkinFile() != skinFile)
        skin->loadSkinFile (skinFile);

    // Chosen again after the standard editor: its controls were unbound then.
    bindSkinParameters();
}

void MultiFxProduct::bindSkinParameters()
{
    // Only the chosen skin is bound: one shown from another document, or kept while the
    // standard editor is chosen, leaves the parameters alone.
    if (skin == nullptr || mainElement == nullptr || ! skinFile.existsAsFile() || skin->getLoadedSkinFile() != skinFile)
        return;

    auto named = mainElement->getNamedParameters();

    if (auto* f = getFrame())
        for (auto* p : { &f->getPowerParameter(), &f->getShowHelpParameter() })
            named.add ({ p->getName(), p });

    skin->bindParameters (named);
}

bool MultiFxProduct::hasSkinFile()
{
    return skin != nullptr && skinFile.existsAsFile() && skin->getLoadedSkinFile() == skinFile && skin->hasSkinSize();
}

juce::Rectangle<int> MultiFxProduct::getSkinBounds()
{
    if (skin == nullptr)
        return {};

    return skin->getScaledSkinBounds();
}

juce::Array<juce::File> MultiFxProduct::getSkinRoots()
{
    juce::Array<juce::File> roots { getDataFolder().getChildFile ("skins") };

    if (const auto shipped = getShippedMakerFolder(); shipped != juce::File())
        roots.add (shipped.getChildFile (getName()).getChildFile ("skins"));

    roots.add (getUserDataFolder().getChildFile ("skins"));
    return roots;
}

juce::Array<juce::File> MultiFxProduct::getSkinFolders()
{
    juce::Array<juce::File> folders;
    juce::StringArray names;

    for (const auto& root : getSkinRoots())
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*"))
            if (! names.contains (folder.getFileName()))
            {
                names.add (folder.getFileName());
                folders.add (folder);
            }

    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural (b.getFileName()) < 0;
    });
    return folders;
}

juce::Array<juce::PropertyComponent*> MultiFxProduct::createGlobalSettingsPanel()
{
    auto components = Product::createGlobalSettingsPanel();

    if (auto* f = getMultiFxFrame())
        if (auto* c = f->getCompensateParameter().createPropertyComponent())
            components.add (c);

    return components;
}

void MultiFxProduct::addPropertiesTo (juce::PropertyPanel& panel)
{
    PropertySource::addPropertiesTo (panel);

    if (skin != nullptr)
    {
        const bool skinned = hasSkinFile();
        auto components = skinned ? skin->getSkinPropertyComponents() : juce::Array<juce::PropertyComponent*>();
        const auto folders = getSkinFolders();

        // One installed skin is a choice already: the standard editor is the other.
        if (! folders.isEmpty())
        {
            if (skinChooser != nullptr)
                skinChooser->removeListener (this);

            skinChooser = std::make_unique<SimpleParameter> ("skins", 0.0, (double) folders.size(), 0.0);
            skinChooser->setOptionMenuEnabled (false);
            skinChooser->setHostName ("skin");
            skinChooser->addOption (new ParameterOption (standardEditorChoice, 0));

            for (int i = 0; i < folders.size(); ++i)
                skinChooser->addOption (new ParameterOption (folders[i].getFileName(), i + 1));

            for (int i = 0; i < folders.size(); ++i)
                if (skinned && folders[i] == skinFile.getParentDirectory())
                    skinChooser->setValue (nullptr, {}, true, i + 1);

            skinChooser->addListener (this);

            if (auto* c = skinChooser->createPropertyComponent())
                components.add (c);
        }

        if (! folders.isEmpty() || skinned)
            PropertySource::addSection (panel, skin->getSkinPropertiesTitle(), components);
    }

    if (mainElement != nullptr)
        mainElement->addPropertiesTo (panel);
}

juce::Component* MultiFxProduct::createContentComponent()
{
    if (mainElement == nullptr)
        return nullptr;

    if (hasSkinFile())
        return skin->createSkinEditor();

    if (auto* editor = mainElement->createElementEditor (nullptr))
        return editor;

    return mainElement->createGUI (nullptr);
}

juce::Component* MultiFxProduct::createToolbar()
{
    return mainElement != nullptr ? mainElement->createToolbar (*this) : nullptr;
}

//==============================================================================
void MultiFxProduct::toXml (juce::XmlElement& element, int flags)
{
    mainElement->toXml (element, flags);
    element.setAttribute ("skin", skinFile == juce::File() ? juce::String() : skinFile.getParentDirectory().getFileName());

    if (skin != nullptr)
    {
        // A skin that never had a scale is saved at 1, not as its "unset" −1, which a
        // restore would clamp to the smallest scale.
        setDoubleAttribute (element, "uiscale", skin->getSkinScale() > 0.0 ? skin->getSkinScale() : 1.0);
        element.setAttribute ("showPopups", skin->showsSkinReadouts() ? 1 : 0);
    }
}

void MultiFxProduct::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    mainElement->fromXml (element, flags, history);

    if (flags != 0)
        return;

    // Older states hold the skin file's full path: only its folder's name is used.
    auto stored = element.getStringAttribute ("skin");

    if (stored.containsAnyOf ("/\\"))
        stored = juce::File::createFileWithoutCheckingPath (stored.replaceCharacter ('\\', '/'))
                     .getParentDirectory().getFileName();

    if (stored.isNotEmpty())
        selectSkin (stored);
    else if (element.hasAttribute ("skin"))
        selectStandardEditor(); // saved while the standard editor was chosen

    if (skin != nullptr)
    {
        skin->setSkinScale (readDoubleAttribute (element, "uiscale", 1.0), true);
        skin->setShowSkinReadouts (element.getBoolAttribute ("showPopups", false));
    }
}

PresetListBase* MultiFxProduct::getStatePresets()
{
    // The session's list, which the window's top preset bar shows: Ctrl+S saves what
    // that bar loads, names and marks.
    return &getPresetList();
}

bool MultiFxProduct::isElementPresetList (const PresetListBase* list) const
{
    return list != nullptr && mainElement != nullptr && list == mainElement->getPresetList();
}

Preset* MultiFxProduct::createPreset (PresetListBase* list, int flags)
{
    auto* preset = SimpleProduct<Preset>::createPreset (list, flags);
    toXml (*preset, flags);

    if (isElementPresetList (list))
        return preset;

    getOpenGLParameter().addToParametersXml (*preset, flags, {});
    preset->addChildElement (new juce::XmlElement (getUIState()));
    return preset;
}

juce::String MultiFxProduct::describeStateRefusal (const juce::XmlElement& xml)
{
    return mainElement->describeStateRefusal (xml);
}

StatusNotice* MultiFxProduct::getStatusNotice()
{
    return mainElement != nullptr ? &mainElement->getStatusNotice() : nullptr;
}

void MultiFxProduct::writeSession (juce::XmlElement& document)
{
    if (auto* list = mainElement != nullptr ? mainElement->getPresetList() : nullptr)
        list->writeSession (document);

    // The frame's setting in this product's settings panel: kept with the instance,
    // not with its presets.
    if (auto* f = getMultiFxFrame())
        f->getCompensateParameter().addToParametersXml (document, 0, {});
}

void MultiFxProduct::readSession (const juce::XmlElement& document)
{
    if (auto* list = mainElement != nullptr ? mainElement->getPresetList() : nullptr)
        list->readSession (document);

    // A state without it (an older one) leaves the setting as it is.
    if (auto* f = getMultiFxFrame())
        f->getCompensateParameter().loadFromParametersXml (document, 0, nullptr, {});
}

void MultiFxProduct::forgetCurrentPresets (VexoHistory* history)
{
    SimpleProduct<Preset>::forgetCurrentPresets (history);

    if (auto* list = mainElement != nullptr ? mainElement->getPresetList() : nullptr)
    {
        list->forgetCurrentPreset (history);
        list->forgetSnapshots (history);
    }
}

void MultiFxProduct::restoreState (PresetListBase* list, const juce::XmlElement& xml, VexoHistory* history, int flags)
{
    // A preset the element cannot hold is refused before any of it is applied.
    if (const auto refusal = describeStateRefusal (xml); refusal.isNotEmpty())
    {
        UserMessage::warn ("preset not loaded", refusal);
        return;
    }

    // A preset of the element's list leaves the window as it is.
    if (! isElementPresetList (list))
    {
        if (auto* state = xml.getChildByName ("uistate"))
            replaceUIState (*state);

        getOpenGLParameter().loadFromParametersXml (xml, flags, history, {});
    }

    fromXml (xml, flags, history);
}
