#pragma once

#include "params/AudioItem.h"
#include "params/DeZipper.h"
#include "params/ModulationNode.h"
#include "params/WiringRegistry.h"

#include <atomic>

class ModulationSource;
class ModulationTarget;

/** A link from a modulation source to a target (depth, lag, poly and voice-constant
    choices), saved inside its target's element. Wired exactly while it is in a list
    other than the trash, audible, of non-zero depth, with both ends alive and an
    audible source. */
class ModulationConnection : public AudioItem,
                             public juce::ChangeListener
{
public:
    VEXO_XMLABLE (ModulationConnection)

    ModulationConnection (ModulationSource* source, ModulationTarget* target);
    ~ModulationConnection() override;

    ModulationSource* getSource() const;
    ModulationTarget* getTarget() const;

    void audibilityChanged() override { update(); }
    void setList (List* newList) override;

    /** Before the trash: detaches, and takes an owned source along. */
    void notifyClients (VexoHistory* history) override;

    /** Sets the lag's sample rate and re-wires. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Detaches from both ends and leaves their registries, and returns once no block
        reads the connection any more. */
    void releaseResources() override;

    juce::Component* createContextEditor() override { return createConnectionGUI(); }

    /** Reads the item, the lag and depth parameters, the flags and "active". */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;
    void toXml (juce::XmlElement& element, int flags) override;

    /** The connection's element "modulationconnection"; the caller owns it. */
    virtual juce::XmlElement* createXml (int flags);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    virtual bool isVoiceConstant() { return voiceConstant; }

    /** The connection's editor row, made by the GUI toolkit (see setEditorFactory). */
    virtual juce::Component* createConnectionGUI();

    /** Called by the target parameter after each value change; nothing here. */
    virtual void targetValueChanged() {}

    virtual void disconnectBuffers();
    virtual void connectBuffers();
    virtual void buffersConnected() {}
    virtual void buffersDisconnected() {}

    //==============================================================================
    bool isPoly() const { return poly; }
    void setPoly (bool shouldBePoly);
    void setVoiceConstant (bool shouldBeConstant);

    bool isHighlighted() const { return highlighted; }

    /** Announced on the source, the target and the connection. */
    void setHighlighted (bool shouldBeHighlighted);

    /** Whether the connection stands in a registry of its target and of its source. */
    bool isRegistered() const;

    /** Re-evaluates the wiring: the registries of both ends publish the new wiring in
        one pass (see WiringRegistry). */
    void update();

    /** Whether every condition for being wired holds. */
    bool isWanted() const;

    PercentageParameter& getDepth() { return *depth; }
    DeZipper& getLag() { return lag; }
    int getTargetIndex() const { return targetIndex; }
    void setTargetIndex (int index) { targetIndex = index; }
    float getStepping() const { return stepping; }
    /** The connection's value for voice-constant targets: written by the source on any
        thread (a MIDI source on the blocks' thread), read whole by the blocks. */
    float getScalarValue() const noexcept { return scalarValue.load (std::memory_order_relaxed); }
    void setScalarValue (float v) noexcept { scalarValue.store (v, std::memory_order_relaxed); }

    const ModulationBuffer* getInputBuffer() const { return inputBuffer; }
    const ModulationBuffer* getOutputBuffer() const { return outputBuffer; }

    ModulationBuffer& getOwnBuffer() { return ownBuffer; }

    static void setEditorFactory (std::function<juce::Component* (ModulationConnection&)> factory);

private:
    bool listedOutsideTrash() const;

    /** Enters the registries of both ends the connection belongs in (none unless
        wanted) and leaves the others, publishing each that changed; answers whether
        it is wired. */
    bool rewire (bool wanted);
    void announceDisconnected();
    juce::Array<WiringRegistry*> endRegistries() const;
    bool isWiredAnywhere() const;
    void waitUntilUnread() const;

    /** Room for n values in the own buffer, never reallocated while a block can read it. */
    void growOwnBuffer (int n);

    int targetIndex = 0;
    bool sourceUsesOwnBuffer = false;
    bool voiceConstant = false;
    std::unique_ptr<PercentageParameter> depth;
    float stepping = 1.0f;
    std::atomic<float> scalarValue { 0.0f };
    ModulationBuffer* inputBuffer = nullptr;
    ModulationBuffer ownBuffer;
    DeZipper lag;
    bool poly = false;
    bool highlighted = false;
    ModulationBuffer* outputBuffer = nullptr;
    juce::WeakReference<ModulationTarget> target;
    juce::WeakReference<ModulationSource> source;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationConnection)
};

/** An undoable change of a connection's poly or voice-constant switch; it re-wires the
    connection as the setters do. Does nothing once the connection is gone. */
class UndoableConnectionSwitch : public juce::UndoableAction
{
public:
    enum class Switch
    {
        poly,
        voiceConstant
    };

    UndoableConnectionSwitch (ModulationConnection* connection, Switch which, bool newState);

    bool perform() override { return apply (newState); }
    bool undo() override { return apply (oldState); }
    int getSizeInUnits() override { return 10; }

private:
    bool apply (bool state);

    juce::WeakReference<ModulationConnection> connection;
    Switch which;
    bool oldState = false, newState;
};
