#pragma once

#include "core/ComponentServices.h"
#include "core/NamedObject.h"
#include "core/XmlAble.h"
#include "params/ParameterKinds.h"
#include "params/ParameterList.h"
#include "core/Preset.h"

#include <atomic>
#include <functional>

class VexoFrame;
class StatusNotice;

/** The product of one plug-in instance: name, version, frame link, help delay, OpenGL
    switch, editor UI state, global settings, data folders, default state and state
    presets. Folders: "Vexo" under the system's common and user application data; the
    product data in common/product name, the default state in user/product
    name/"default.xml", the global settings (with "uistate") in common/"config.xml". */
class Product : public virtual XmlAble,
                public ParameterSource,
                public juce::MouseListener,
                public PresetSource,
                public virtual PropertySource,
                public SimpleNamableObject,
                public PresetListListener
{
public:
    /** One row of the global settings panel (the model side of the panel). */
    struct SettingsRow
    {
        enum class Kind { parameter, saveDefaultButton };

        Kind kind;
        Parameter* parameter; // null for the button
        juce::String componentId;
    };

    /** The settings panel's button that saves the current state as the default. */
    class SafeDefaultButton : public juce::ButtonPropertyComponent
    {
    public:
        explicit SafeDefaultButton (Product& product);

        void buttonClicked() override;
        juce::String getButtonText() const override { return "save"; }

    private:
        juce::WeakReference<Product> product;
    };

    /** frame may be null. */
    Product (VexoFrame* frame, const juce::String& name);
    ~Product() override;

    //==============================================================================
    virtual float getVersion() { return (float) getVersionString(); }

    /** The editor's content; the GUI layers supply it (null here). */
    virtual juce::Component* createContentComponent() { return nullptr; }

    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void release() = 0;

    /** The host's reset (AudioProcessor::reset): the processing forgets the audio it
        holds in delay lines and rings. Any thread; no allocation, no lock the audio
        thread waits on. */
    virtual void clearProcessingState() {}

    /** The frame's reset calls it; nothing here. */
    virtual void reset() {}

    virtual bool hasSkinFile() { return false; }

    /** Changes whenever the editor's content must be made again (another skin, or
        none); an open editor compares it with the one its content was made at. */
    virtual int getEditorContentVersion() { return 0; }
    virtual juce::Rectangle<int> getSkinBounds() { return {}; }

    /** 900 wide, the height 900 divided by the golden ratio. */
    virtual juce::Rectangle<float> getMinimumBounds() { return { 0.0f, 0.0f, 900.0f, 556.2305908203125f }; }

    /** The editor's status bar and toolbar; the GUI layers supply them (null here). */
    virtual juce::Component* createStatusBar() { return nullptr; }
    virtual juce::Component* createToolbar() { return nullptr; }

    /** The rows of the global settings panel: "power", the save-default button,
        "showHelp", "helpDelay" and "openGL" (left out when the global settings turn
        OpenGL off). */
    virtual juce::Array<SettingsRow> getGlobalSettingsRows();

    /** New components for the rows; the caller owns them. Parameter rows are made by
        the factory the GUI toolkit registers (see Parameter::setPropertyComponentFactory). */
    virtual juce::Array<juce::PropertyComponent*> createGlobalSettingsPanel();
    virtual juce::String getGlobalSettingsTitle() { return "global settings"; }

    /** The product's own property list is its global settings: the settings panel's
        first section. */
    juce::String getPropertiesTitle() override { return getGlobalSettingsTitle(); }
    juce::Array<juce::PropertyComponent*> getPropertyComponents() override { return createGlobalSettingsPanel(); }

    Preset* createPreset (PresetListBase* list, int flags) override;

    /** The state presets hold the whole state, and with it every recorded edit. */
    bool holdsEverythingRecorded (const PresetListBase* list) override { return list != nullptr && list == getStatePresets(); }
    virtual void restoreState (PresetListBase* list, const juce::XmlElement& xml, VexoHistory* history, int flags);

    /** Applies every preset its list makes current. */
    void presetChanged (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags) override;

    VexoFrame* getFrame() const { return frame.get(); }

    /** The object whose XML stands for the product in the processor state, or null. */
    virtual XmlAble* getStateObject() { return nullptr; }

    /** The list through which the user saves and opens the product's state as files
        (the window's preset bar): the state object when it is a list, else null. */
    virtual PresetListBase* getStatePresets();

    /** Why the product could not take a state document or preset as a whole, for the
        user to read; empty when it can. Asked before anything of it is applied. */
    virtual juce::String describeStateRefusal (const juce::XmlElement&) { return {}; }

    /** What the product keeps beside the state preset (its elements' preset names and
        snapshots): written into the state document's root, and read back after a whole
        state document was applied through the state object. */
    virtual void writeSession (juce::XmlElement&) {}
    virtual void readSession (const juce::XmlElement&) {}

    /** Notes for the editor's status line, or null when the product has none. */
    virtual StatusNotice* getStatusNotice() { return nullptr; }

    /** Saves the current state as the default state. When the file exists, the user is
        asked first (askToOverwrite). Answers true when the file was written during this
        call; a failed write is reported to the user and leaves any previous file as it
        was. */
    virtual bool saveAsDefault();

    /** Applies the default state file when it parses; answers whether it did. The
        first call that finds no default state applied yet also keeps the state the
        product has then (its built-in state) for resetToDefaultState. */
    virtual bool loadDefault();

    /** The state a new instance starts with: the default state file when it parses,
        else the built-in state; without its user-interface layout ("uistate"). Null
        before the product has looked for its default state. */
    std::unique_ptr<Preset> createDefaultStatePreset();

    /** Makes the live state the default state (see createDefaultStatePreset) through
        the product's preset list, as one undo step of the history when given. Answers
        whether there was a state to apply. */
    bool resetToDefaultState (VexoHistory* history);

    /** Every preset list of the product forgets its current preset (the live state is
        a new, unnamed one) and its snapshots, in the history's transaction when given. */
    virtual void forgetCurrentPresets (VexoHistory* history);

    /** Writes the current UI state as "uistate" into the global settings, keeping the
        rest (the user's file where the common folder is read-only); whether one was
        written. Also done when the product goes, if the UI state changed. */
    bool saveGlobalSettings();

    //==============================================================================
    /** The parameters of the frame's host list. */
    int getNumParameters() override;
    Parameter* getParameter (int index) override;

    SimpleParameter& getHelpDelayParameter() { return helpDelay; }
    OnOffParameter& getOpenGLParameter() { return openGL; }
    juce::XmlElement& getUIState() { return *uiState; }

    /** Replaces the UI state with a restored one (any thread): the generation counts on
        and the frame tells its listeners, so that an open editor shows the new state's
        layout (see getUIStateGeneration). */
    void replaceUIState (const juce::XmlElement& state);

    /** Counts the UI states a restore put in place: an open editor that read an older
        one takes the new one's layout on the message thread, and writes nothing into it
        before. */
    int getUIStateGeneration() const noexcept { return uiStateGeneration.load(); }
    const juce::XmlElement* getGlobalSettings() const { return globalSettings.get(); }

    juce::File getDataFolder();
    /** The product's folder in the user's own data folder (written without root). */
    juce::File getUserDataFolder();
    juce::File getDefaultStateFile();
    static juce::File getCommonMakerFolder();
    static juce::File getUserMakerFolder();
    static juce::File getGlobalSettingsFile();
    /** The user's own "config.xml", holding the UI state where the common one cannot be written. */
    static juce::File getUserSettingsFile();
    static double getVersionString();
    static juce::String getBuildDescription();

    /** What the program brings along of the common maker folder's content (the factory
        presets, the example skin: "<product>/presets", "<product>/skins"), read-only and
        found by every user who can run it: the folder "Resources" beside the program's
        binary (the stand-alone application's) or beside the binary's folder (a VST3
        bundle's "Contents/Resources"). An empty file when neither exists. The common
        maker folder's own files win over these. */
    static juce::File getShippedMakerFolder();
    /** The binary running the program (the plug-in's inside a host), unless set. */
    static juce::File getProgramFile();

    /** Replaces the system's common and user application-data folders and the program's
        binary (tests, portable set-ups); empty files restore the system's own. */
    static void setSystemFolders (const juce::File& common, const juce::File& user, const juce::File& program = {});

    /** Where the help database and the GUI toolkit plug in. */
    static void setHelpLoader (std::function<void (Product&)> loader);

protected:
    /** Shows the question "overwrite current settings?" and calls onConfirmed when the
        user picks it. */
    virtual void askToOverwrite (std::function<void()> onConfirmed);

    /** Writes the state preset to the default state file; reports a failure. */
    bool writeDefaultState();

private:
    SimpleParameter helpDelay { "helpDelay", 0.0, 2.0, 0.2 };
    OnOffParameter openGL { "openGL", false };
    std::unique_ptr<juce::XmlElement> uiState;
    std::atomic<int> uiStateGeneration { 0 };
    std::unique_ptr<juce::XmlElement> globalSettings;
    std::unique_ptr<juce::XmlElement> savedUIState;
    std::unique_ptr<juce::XmlElement> builtInState;
    bool defaultStateApplied = false;
    juce::WeakReference<VexoFrame> frame;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Product)
    JUCE_DECLARE_NON_COPYABLE (Product)
};
