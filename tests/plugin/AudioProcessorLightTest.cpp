/*
 * Checks the processor base class as a host uses it: default answers, channel names, parameters
 * addressed by index with values from 0 to 1, and saved state. A small processor with one integer
 * in its document stands for a real plug-in, so a state block can be followed from createXml
 * through the binary form to restoreFromXml. The last test sends a parameter change from the frame
 * to a listener attached in the host's place.
 */
#include "PluginTestSupport.h"
#include "params/ParameterKinds.h"

#include <gtest/gtest.h>

namespace audio_processor_light_test
{

// The tests call parameter functions by index that the framework marks as deprecated. The matching
// end macro after the last test turns the warnings on again.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{

/** A processor whose state document is one element with an attribute. */
class DocumentProcessor : public AudioProcessorLight
{
public:
    DocumentProcessor()
        : AudioProcessorLight (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                                 .withOutput ("out", juce::AudioChannelSet::stereo()))
    {
    }

    juce::XmlElement* createXml() override
    {
        auto* e = new juce::XmlElement ("Orbalinde");
        e->setAttribute ("guiw", width);
        return e;
    }

    // A document without the attribute leaves the width as it is, because the current value serves
    // as the fallback.
    void restoreFromXml (const juce::XmlElement& xml) override { width = xml.getIntAttribute ("guiw", width); }

    int width = 900;
};

struct ValueListener : ParameterListener
{
    void parameterChanged (Parameter*, VexoHistory* h) override
    {
        ++calls;
        history = h;
    }

    int calls = 0;
    // Starts as a marker that is not null and is not dereferenced. A null found later was
    // therefore passed by the callback and is not merely the initial value.
    VexoHistory* history = reinterpret_cast<VexoHistory*> (1);
};

} // namespace

TEST (AudioProcessorLight, FreshProcessorDefaults)
{
    DocumentProcessor p;

    EXPECT_EQ (p.getNumParameters(), 0);
    EXPECT_EQ (p.getName(), "unnamed");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // The two answers are independent: the processor says it has an editor, yet creating one gives
    // null.
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.createEditor(), nullptr);
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getProgramName (3), "getProgramName(3)");
    EXPECT_TRUE (p.isInputChannelStereoPair (1));
}

TEST (AudioProcessorLight, ChannelNamesCountPairsFromOne)
{
    DocumentProcessor p;
    struct Case { bool input; int index; const char* name; };
    // The pair number is the index divided by 2 plus 1, and even indexes are left. Index 5 gives 5
    // / 2 + 1 = 3 and is odd, hence "In 3 R".
    const Case cases[] = { { true, 0, "In 1 L" }, { true, 1, "In 1 R" }, { true, 2, "In 2 L" }, { true, 5, "In 3 R" },
                           { false, 0, "Out 1 L" }, { false, 3, "Out 2 R" } };

    for (const auto& c : cases)
        EXPECT_EQ (c.input ? p.getInputChannelName (c.index) : p.getOutputChannelName (c.index), c.name);
}

TEST (AudioProcessorLight, HostListAnswersFromTheSystemsParameters)
{
    DocumentProcessor p;
    auto* gain = new SimpleParameter ("gain", 0.0, 2.0, 0.5);
    auto* on = new OnOffParameter ("active", false);
    on->setHostName ("active switch");
    p.getHostParameters().addParameter (gain);
    p.getHostParameters().addParameter (on);

    ASSERT_EQ (p.getNumParameters(), 2);
    EXPECT_EQ (p.getParameterName (0), "gain");
    EXPECT_EQ (p.getParameterName (1), "active switch");
    EXPECT_EQ (p.getParameterName (1, 3), "act");
    // The host sees the position in the range and not the value: 0.5 in 0..2 is 0.25.
    EXPECT_FLOAT_EQ (p.getParameter (0), 0.25f);
    EXPECT_FLOAT_EQ (p.getParameterDefaultValue (0), 0.25f);
    EXPECT_EQ (p.getParameterText (1), "off");
    EXPECT_TRUE (p.isParameterForHost (0));

    ValueListener listener;
    gain->addListener (&listener);
    // The conversion also runs the other way: position 0.5 in 0..2 sets the value 1.
    p.setParameter (0, 0.5f);
    EXPECT_DOUBLE_EQ (gain->getValue(), 1.0);
    EXPECT_EQ (listener.calls, 1);
    // A change that comes from the host carries no history, so it does not become an undo step.
    EXPECT_EQ (listener.history, nullptr);
    gain->removeListener (&listener);

    p.setParameter (1, 1.0f);
    EXPECT_EQ (p.getParameterText (1), "on");
}

TEST (AudioProcessorLight, StateBlockWrapsTheDocument)
{
    DocumentProcessor p;
    p.width = 1234;

    juce::MemoryBlock state, programState;
    p.getStateInformation (state);
    p.getCurrentProgramStateInformation (programState);
    // Both save functions must give the same bytes, which allows the block to be loaded through
    // either restore function below.
    EXPECT_EQ (state, programState);

    const auto* bytes = static_cast<const juce::uint8*> (state.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (bytes[state.getSize() - 1], 0);

    DocumentProcessor q;
    q.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (q.width, 1234);

    // A damaged magic number is ignored.
    auto broken = state;
    // Flipping all the bits of the first byte guarantees that it differs, while the document
    // behind it stays intact.
    static_cast<juce::uint8*> (broken.getData())[0] ^= 0xff;
    DocumentProcessor r;
    r.setCurrentProgramStateInformation (broken.getData(), (int) broken.getSize());
    // The width is still the initial 900 and not 1234, so the block was refused as a whole.
    EXPECT_EQ (r.width, 900);
}

TEST (AudioProcessorLight, FrameForwardsHostNotifications)
{
    ScopedDataFolders folders;
    MultiFxFrame frame;
    frame.getHostParameters().addParameter (new SimpleParameter ("a", 0.0, 1.0, 0.0));
    frame.getHostParameters().addParameter (new SimpleParameter ("b", 0.0, 1.0, 0.0));

    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override
        {
            index = i;
            value = v;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Neither -1 is sent by the test, so both values show whether the callback ran.
        int index = -1;
        float value = -1.0f;
    } listener;

    // The qualified name selects the framework's own listener list, whatever the frame declares
    // under the same name.
    frame.juce::AudioProcessor::addListener (&listener);
    frame.notifyHostParameterChanged (1, 0.75f);
    frame.juce::AudioProcessor::removeListener (&listener);

    EXPECT_EQ (listener.index, 1);
    EXPECT_FLOAT_EQ (listener.value, 0.75f);

    // The frame's list refers to parameters owned elsewhere; these two are the test's.
    auto params = frame.getHostParameters().getParameters();
    // The pointers are copied before the list is emptied, since they could not be reached through
    // it afterwards. Emptying it first also means that the list holds no pointer to a parameter
    // deleted below.
    frame.getHostParameters().resetCount();

    for (auto* param : params)
        delete param;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace audio_processor_light_test
