#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ComponentServices.h"
#include "core/IdObject.h"
#include "core/VexoHistory.h"
#include "params/ParameterKinds.h"
#include "plugin/AudioProcessorLight.h"

#include <atomic>
#include <functional>
#include <map>

class Product;

/** Something the editor leaves with the processor so that it outlives any one editor
    (an open panel, the context-editor scene). */
class FrameAttachment
{
public:
    virtual ~FrameAttachment() = default;
};

/** The product-independent processor: it owns the product, the host parameter list,
    the power switch, the undo history, the process lock, the editor's command manager
    and menu bar, and the window size.

    The process lock orders the model edits of the instance (the editor's LockSource
    and the undo history take it); the audio thread never takes it. Lock order: this
    lock first, then the locks of the product's element.
*/
class VexoFrame : public AudioProcessorLight,
                  public virtual AnyThreadBroadcaster,
                  public juce::ChangeListener,
                  public juce::ApplicationCommandManager,
                  public juce::MenuBarModel,
                  public virtual IdObject,
                  public PropertySource
{
public:
    /** Channel configuration: pairs of input and output counts, "__" between pairs. */
    static constexpr const char* channelConfiguration = "4_2__2_1__2_2__1_1";

    VexoFrame();
    ~VexoFrame() override;

    //==============================================================================
    const juce::String getName() const override;
    const juce::String getProgramName (int index) override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Does nothing. */
    virtual void frameHook() {}

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int, int) override {}

    /** Asked by the editor's toolbar while it builds itself. */
    virtual bool showsFrameControls() { return true; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    //==============================================================================
    /** Takes ownership of the product; a product held before is deleted. */
    void setProduct (Product* newProduct);
    Product* getProduct() const { return product.get(); }

    bool isBypassed() const { return power->getValue() == 0.0; }

    /** Sets "power" when it does not already say so (no undo, with notification) and
        sends a change message. */
    void setBypassed (bool shouldBeBypassed);

    /** Resets the product and clears the history, announcing the reset before and
        after with synchronous change messages. */
    bool resetState();
    bool isResetting() const { return resetting; }

    VexoHistory* getHistory() { return history.get(); }
    juce::CriticalSection& getProcessLock() { return processLock; }
    juce::CriticalSection& getModelLock() override { return processLock; }

    /** Tells the host of a host parameter's new normalised value. */
    void notifyHostParameterChanged (int index, float value);

    /** (Re)applies the help texts of the frame's own parameters from the translation
        table. The product calls it again after it has loaded the table, so the texts
        never stay at the placeholders a missing table answers. */
    virtual void translateTexts();

    OnOffParameter& getPowerParameter() { return *power; }
    OnOffParameter& getShowHelpParameter() { return *showHelp; }

    /** The window's size, as the editor last set it or a state gave it. Any thread: a
        host saves on its own thread while the window is resized. */
    int getEditorWidth() const { return editorWidth.load (std::memory_order_relaxed); }
    int getEditorHeight() const { return editorHeight.load (std::memory_order_relaxed); }
    void setEditorSize (int width, int height)
    {
        editorWidth.store (width, std::memory_order_relaxed);
        editorHeight.store (height, std::memory_order_relaxed);
    }

    bool isFullScreen() const { return fullScreen; }
    void setFullScreen (bool shouldBeFullScreen) { fullScreen = shouldBeFullScreen; }

    /** The attachment kept under the key, made by make() on the first request. The
        frame owns it; attachments go before the product when the frame is destroyed. */
    FrameAttachment& getAttachment (const juce::String& key, const std::function<std::unique_ptr<FrameAttachment>()>& make);

    /** The editor shell registers the maker of the frame's editor here; until one is
        registered the framework's generic editor is shown. */
    using EditorFactory = std::function<juce::AudioProcessorEditor* (VexoFrame&)>;
    static void setEditorFactory (EditorFactory factory);

    /** The whole instance as one document (window size, power, help settings, the
        product's preset list with its state preset, the product's part). */
    juce::XmlElement* createXml() override;

    /** Applies a state document: window size, help settings, power and id at once,
        then the key mappings and the product's state while the blocks run on; the
        undo history is cleared and a change message sent. A document whose root is
        not named after the product is refused. Missing parts keep their values. */
    void restoreFromXml (const juce::XmlElement& xml) override;

    /** A file's bytes that are no state block, from the stand-alone application's "Load
        a saved state...": a preset of the product's state preset list (as Ctrl+S and the
        preset bar save it) becomes current as one undo step "change preset", as the
        preset bar's load makes it; anything else is refused with a message saying what
        the file is not. In the stand-alone application (or a processor no plug-in
        wrapper made) on the message thread only; in a host, or elsewhere, nothing
        changes and nothing is said. */
    void restoreFromOtherData (const juce::MemoryBlock& data) override;

    /** Whether another live frame of this process carries the id. */
    bool isIdUsedByAnotherFrame (const juce::Uuid& id) const;

    /** The (input, output) channel-count pairs of a configuration string. */
    static juce::Array<std::pair<int, int>> parseChannelConfiguration (const juce::String& text);

private:
    static BusesProperties makeBuses();

    std::unique_ptr<Product> product;
    std::unique_ptr<OnOffParameter> power, showHelp;
    std::atomic<int> editorWidth { 900 }, editorHeight { 556 };
    bool resetting = false;
    bool fullScreen = false;
    juce::CriticalSection processLock;
    std::unique_ptr<VexoHistory> history;
    std::map<juce::String, std::unique_ptr<FrameAttachment>> attachments;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VexoFrame)
    JUCE_DECLARE_NON_COPYABLE (VexoFrame)
};
