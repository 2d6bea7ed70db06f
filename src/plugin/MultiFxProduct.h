#pragma once

#include "plugin/MultiFXChainElement.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/ProductSkin.h"
#include "plugin/SimpleProduct.h"

/** A product whose audio work is one effect element: owns the factory and element, lists
    its parameters for the host, runs it, reports its latency and keeps the skin. The skin
    is saved by folder name and resolved only below a "skins" folder (shared, then the
    user's), so a saved state never makes the program load a file elsewhere. */
class MultiFxProduct : public SimpleProduct<Preset>,
                       public MultiFxFrame::AudioClient,
                       public MultiOverSampler::Listener,
                       public ParameterListener,
                       public MultiFXChainElement::Listener,
                       private juce::ChangeListener
{
public:
    VEXO_XMLABLE (MultiFxProduct)

    /** Whether the constructor applies the default state, or a product made of more
        parts applies it once they all exist (a state of many bands takes long to load). */
    enum class DefaultState
    {
        applied,
        appliedByDerived
    };

    /** Takes ownership of the factory; the product registers with the frame and applies
        the default state. */
    MultiFxProduct (MultiFxFrame& frame, MultiFXChainElementFactory* factory);
    ~MultiFxProduct() override;

protected:
    MultiFxProduct (MultiFxFrame& frame, MultiFXChainElementFactory* factory, DefaultState defaultState);

public:

    MultiFXChainElement* getMainElement() const { return mainElement.get(); }

    //==============================================================================
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool passIfIdle (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) override;
    void setChannelCounts (int numInputs, int numOutputs) override;
    void setNonRealtime (bool isNonRealtime) override;
    bool completeToldMode() override;
    void awaitToldModeOffline() override;
    void prepare (double sampleRate, int blockSize) override;
    void release() override;
    void clearProcessingState() override;

    /** Tells the frame the element's latency now. */
    void updateLatency();

    // Routed through the element, which holds the report until it leaves a locked change.
    void processingRateChanged (double) override { if (mainElement != nullptr) mainElement->latencyChanged(); }
    void elementLatencyChanged() override { updateLatency(); }

    /** From the element's block: the frame takes the latency at once and reports it from
        the message thread (updateLatency reads atomics alone). */
    void elementLatencyChangedInBlock() noexcept override { updateLatency(); }
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    //==============================================================================
    /** Chooses the skin folder of that name below the "skins" folders; names with a
        path separator or ".." are refused. */
    bool selectSkin (const juce::String& name);

    /** Chooses no skin: the editor shows the standard content. */
    void selectStandardEditor();

    /** The skin chooser's text for the standard editor. */
    static constexpr const char* standardEditorChoice = "standard editor";

    /** Changes whenever the kind of editor content changes (a skin chosen or left), so
        that an open editor builds its content again. */
    int getEditorContentVersion() override { return editorContentVersion; }
    void applySkin();

    /** Binds the skin's controls to the parameters of their names: the main element's
        named parameters, then the frame's. Runs again whenever that set changes. */
    void bindSkinParameters();
    juce::File getSkinFile() const { return skinFile; }
    /** The skin the installed maker made; null without a maker. */
    ProductSkin* getSkin() const { return skin.get(); }
    bool hasSkinFile() override;
    juce::Rectangle<int> getSkinBounds() override;

    /** The folders skins are looked for in: the shared data folder's "skins", then the
        one the program brings along (Product::getShippedMakerFolder), then the user data
        folder's. */
    juce::Array<juce::File> getSkinRoots();

    /** The skin folders below the "skins" folders, one per name (the shared one of a
        name the user's also has), sorted by name. */
    juce::Array<juce::File> getSkinFolders();

    juce::Array<juce::PropertyComponent*> createGlobalSettingsPanel() override;
    void addPropertiesTo (juce::PropertyPanel& panel) override;
    juce::Component* createContentComponent() override;

    /** The main element's own toolbar, or null (the editor then makes the standard one). */
    juce::Component* createToolbar() override;

    //==============================================================================
    /** The main element's content, then "skin" (its folder name), "uiscale" and
        "showPopups", all in the given element itself. */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** The session's list, which the window's top preset bar shows and Ctrl+S saves
        to: its presets hold the whole state, the window's layout and OpenGL switch
        included. The main element's list (the equaliser's own bar) holds the product's
        part of it (the element and the modulation sources) without the window's. */
    PresetListBase* getStatePresets() override;

    Preset* createPreset (PresetListBase* list, int flags) override;
    void restoreState (PresetListBase* list, const juce::XmlElement& xml, VexoHistory* history, int flags) override;
    juce::String describeStateRefusal (const juce::XmlElement& xml) override;
    StatusNotice* getStatusNotice() override;
    void writeSession (juce::XmlElement& document) override;
    void readSession (const juce::XmlElement& document) override;

    /** The product's list and the main element's. */
    void forgetCurrentPresets (VexoHistory* history) override;

    static bool isValidSkinName (const juce::String& name);

private:
    MultiFxFrame* getMultiFxFrame() const;

    /** Whether the list is the main element's own (whose presets leave the window as
        it is). */
    bool isElementPresetList (const PresetListBase* list) const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { bindSkinParameters(); }

    /** Counts a new editor content when the skin in use changed, and tells the frame. */
    void noteSkinChange (const juce::File& skinBefore, bool skinnedBefore);

    juce::File skinFile;
    int editorContentVersion = 0;
    std::unique_ptr<ProductSkin> skin;
    std::unique_ptr<MultiFXChainElementFactory> factory;
    std::unique_ptr<MultiFXChainElement> mainElement;
    juce::WeakReference<VexoHistory> steppedHistory; // the history the element hears the steps of
    std::unique_ptr<SimpleParameter> skinChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiFxProduct)
};
