#pragma once

#include "core/UserMessage.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/Product.h"
#include "plugin/Translate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

/** Points the product's common and user data folders, and the program's binary (the
    file "program/Orbalinde": nothing shipped beside it), at a fresh temporary folder for
    the lifetime of the object, empties the translation table, and collects user
    warnings instead of showing them. */
struct ScopedDataFolders
{
    ScopedDataFolders()
        : root (juce::File::createTempFile ("orbalinde-folders"))
    {
        root.createDirectory();
        common = root.getChildFile ("common");
        user = root.getChildFile ("user");
        program = root.getChildFile ("program").getChildFile ("Orbalinde");
        common.createDirectory();
        user.createDirectory();
        Product::setSystemFolders (common, user, program);
        Translate::getInstance()->setTable (juce::var());
        UserMessage::setHandler ([this] (const juce::String& title, const juce::String& text)
                                 { warnings.add (title + ": " + text); });
    }

    ~ScopedDataFolders()
    {
        UserMessage::setHandler (nullptr);
        Translate::getInstance()->setTable (juce::var());
        Product::setSystemFolders ({}, {});
        root.deleteRecursively();
    }

    juce::File commonMaker() const { return common.getChildFile ("Vexo"); }
    juce::File userMaker() const { return user.getChildFile ("Vexo"); }

    void writeCommon (const juce::String& relativePath, const juce::String& text) const
    {
        auto f = commonMaker().getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }

    juce::File root, common, user, program;
    juce::StringArray warnings;
};

/** How a saved state's size changed from before to after, as a user comparing the two
    files would say it ("grew by 534 bytes"). */
inline juce::String sizeChangeOf (const juce::MemoryBlock& before, const juce::MemoryBlock& after)
{
    const auto change = (juce::int64) after.getSize() - (juce::int64) before.getSize();
    return change >= 0 ? "grew by " + juce::String (change) + " bytes" : "shrank by " + juce::String (-change) + " bytes";
}

/** Closes an editor as a host closes the plug-in's window: the processor hears of it,
    then the editor goes. */
inline void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

/** A host's call on a plug-in's window, named by its word in a host's run: "edit" makes
    the editor, as a host opening the window does; "close" closes it. False (nothing
    done) for any other word. */
inline bool callOnWindow (const juce::String& call, juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    if (call == "close")
    {
        closeEditor (processor, editor);
        return true;
    }

    if (call != "edit")
        return false;

    editor.reset (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr) << "the host could not make the plug-in's editor";
    return true;
}

/** A product that records what the frame asks of it. Its process halves every sample,
    so a block it ran is told apart from the input; onProcess runs first. */
class ProbeProduct : public Product,
                     public MultiFxFrame::AudioClient
{
public:
    VEXO_XMLABLE (ProbeProduct)

    explicit ProbeProduct (MultiFxFrame& owner, const juce::String& name = "Orbalinde")
        : Product (&owner, name)
    {
        owner.setProduct (static_cast<MultiFxFrame::AudioClient*> (this));
    }

    void prepare (double, int) override { ++prepared; }
    void release() override {}

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++processed;
        denormalsOff = juce::FloatVectorOperations::areDenormalsDisabled();

        if (onProcess)
            onProcess();

        buffer.applyGain (0.5f);
    }

    /** With idle set, every block is handed back as it came, as an instance with
        nothing to do hands it; passesSeen counts the blocks so passed. */
    bool passIfIdle (juce::AudioBuffer<float>&, const juce::MidiBuffer&) override
    {
        if (! idle.load())
            return false;

        ++passesSeen;
        return true;
    }

    /** With refusing set, every block is left alone, as by a model in mid-change. */
    bool processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (refusing.load())
            return false;

        process (buffer, midi);
        return true;
    }

    void setChannelCounts (int in, int out) override
    {
        numInputs = in;
        numOutputs = out;
    }

    void setNonRealtime (bool) override {}

    void toXml (juce::XmlElement& e, int) override { e.setAttribute ("probe", marker); }
    void fromXml (const juce::XmlElement& e, int, VexoHistory*) override { marker = e.getIntAttribute ("probe", marker); }

    /** Answers the overwrite question at once with the stored answer. */
    void askToOverwrite (std::function<void()> onConfirmed) override
    {
        ++questions;

        if (confirmOverwrite)
            onConfirmed();
    }

    std::atomic<int> processed { 0 };
    std::atomic<bool> refusing { false };
    std::atomic<bool> idle { false };
    std::atomic<int> passesSeen { 0 };
    std::atomic<bool> denormalsOff { false };
    std::function<void()> onProcess;
    int prepared = 0, numInputs = -1, numOutputs = -1;
    int questions = 0;
    bool confirmOverwrite = false;
    int marker = 0;
};
