/*
 * Checks a lookup table that a map computes from one of two sources: a node curve in mode 0 or a
 * list of drawn steps in mode 1, while the other modes tried here give a flat 1.0. Many cases
 * change a source or the mode, then compare a copy of the table with values worked out by hand.
 * Others follow the map outwards, into XML and preset files, to clients told of its changes, and
 * to a reader on a second thread. Folders and handlers set for the whole process are put back by
 * the test that changed them.
 */
#include "CurveTestSupport.h"
#include "core/UserMessage.h"
#include "curves/VeloMap.h"
#include "plugin/Product.h"

#include <atomic>
#include <thread>

namespace velo_map_test
{

using namespace curvetest;

namespace
{

// Copies the entries out, so that a result taken before a change can still be compared with the
// table after it.
std::vector<double> tableOf (VeloMap& map)
{
    const double* t = map.getTable();
    return std::vector<double> (t, t + map.getNumSteps());
}

std::vector<double> stepsOf (DrawableMap& drawn)
{
    std::vector<double> result;

    for (int i = 0; i < drawn.getNumSteps(); ++i)
        result.push_back (drawn.getStep (i));

    return result;
}

/** A client that records what it was told and the table at that moment. */
struct RecordingClient : public VeloMapClient
{
    // The base class handles the change first, then the table is copied while the call is still
    // running. This is what lets a test tell a notification sent too early from one sent at the
    // right time. A null map is recorded as an empty table.
    void veloMapChanged (VeloMap* changed) override
    {
        VeloMapClient::veloMapChanged (changed);
        ++calls;
        lastMap = changed;
        tableWhenTold = changed != nullptr ? tableOf (*changed) : std::vector<double>();
    }

    int calls = 0;
    VeloMap* lastMap = nullptr;
    std::vector<double> tableWhenTold;
};

TEST (VeloMap, StartsAsARampAndAFallingCurve)
{
    VeloMap map ("velocity", 128, 1.0);

    EXPECT_EQ (map.getName(), "velocity");
    EXPECT_EQ (map.getMode(), 0);
    ASSERT_EQ (map.getDrawn().getNumSteps(), 128);

    // The drawn ramp divides by 127, one less than the number of steps, so that the last step
    // reaches exactly 1.0.
    for (int i : { 0, 1, 64, 127 })
        EXPECT_DOUBLE_EQ (map.getDrawn().getStep (i), i / 127.0) << i;

    auto& curve = map.getCurve();
    ASSERT_EQ (curve.getNumNodes(), 2);
    EXPECT_EQ (curve.getNode (0)->getPosition(), 0.0);
    EXPECT_EQ (curve.getNode (0)->getValue(), 1.0);
    EXPECT_TRUE (curve.getNode (0)->isFixed());
    EXPECT_EQ (curve.getNode (1)->getPosition(), 1.0);
    EXPECT_EQ (curve.getNode (1)->getValue(), 0.0);
    // A lowest allowed position of 1.0, equal to where the node already stands, leaves it no room
    // to the left.
    EXPECT_EQ (curve.getNode (1)->getMinimum(), 1.0) << "the end node cannot be moved";

    // The curve falls from the top to the bottom of the editor, so the table (1 - value)
    // rises along the straight default segment.
    const auto table = tableOf (map);
    // Unlike the drawn ramp, the curve is sampled at i / 128. Entry 64 is therefore exactly
    // halfway, and the last entry stops at 127 / 128, just short of 1.0.
    EXPECT_DOUBLE_EQ (table[0], 0.0);
    EXPECT_NEAR (table[64], 0.5, 1e-12);
    EXPECT_NEAR (table[127], 127.0 / 128.0, 1e-12);
}

TEST (VeloMap, AnInitialValueBendsTheRamp)
{
    // With five steps, step 2 lies at 2 / 4 = 0.5 and becomes 0.5 to the power 0.25, about 0.841.
    // The last step is 1.0 raised to a power, so its end stays put whatever the bend.
    VeloMap map ("m", 5, 0.5); // exponent 0.25
    EXPECT_DOUBLE_EQ (map.getShapeValue(), 0.25);
    EXPECT_NEAR (map.getDrawn().getStep (2), std::pow (0.5, 0.25), 1e-12);
    EXPECT_EQ (map.getDrawn().getStep (4), 1.0);
}

TEST (VeloMap, DrawnStepsAreInterpolatedAndWrapped)
{
    VeloMap map ("m", 128, 1.0);
    std::vector<double> steps (64);

    // 37 and 64 share no factor, so the pattern visits each of the 64 levels once: 0, 37, 10, 47
    // and so on, over 64. An entry read from the wrong step would show up.
    for (int j = 0; j < 64; ++j)
        steps[(size_t) j] = (j * 37 % 64) / 64.0; // an irregular pattern

    // Half as many steps as table entries: entry i reads the steps at position i / 2. Entry 4 is
    // step 2 itself (10/64), and entry 5 is the mean of steps 2 and 3, (10 + 47) / 128.
    map.getDrawn().setSteps (steps.data(), 64);
    map.setMode (1);
    const auto table = tableOf (map);

    for (int j = 0; j < 63; ++j)
    {
        EXPECT_DOUBLE_EQ (table[(size_t) (2 * j)], steps[(size_t) j]) << j;
        EXPECT_DOUBLE_EQ (table[(size_t) (2 * j + 1)], 0.5 * (steps[(size_t) j] + steps[(size_t) j + 1])) << j;
    }

    // Position 63.5 has no step 64 to lean on, so the steps are treated as a cycle: (27/64 + 0) /
    // 2 = 13.5/64.
    EXPECT_DOUBLE_EQ (table[127], 0.5 * (steps[63] + steps[0])) << "the last entry leans towards the first step";
}

TEST (VeloMap, OtherModesAreFlat)
{
    for (int mode : { 2, 5, -1 })
    {
        VeloMap map ("m", 16, 1.0);
        map.setMode (mode);

        for (double v : tableOf (map))
            EXPECT_EQ (v, 1.0) << "mode " << mode;
    }

    VeloMap empty ("m", 16, 1.0);
    // A null pointer is accepted together with a count of zero and empties the list, leaving mode
    // 1 nothing to interpolate.
    empty.getDrawn().setSteps (nullptr, 0);
    empty.setMode (1);

    for (double v : tableOf (empty))
        EXPECT_EQ (v, 1.0) << "drawn mode without steps is flat";
}

TEST (VeloMap, DrawnStepsAreWrittenAsJuceBase64OfLittleEndianDoubles)
{
    DrawableMap drawn;
    const double steps[] = { 0.0, 1.0 };
    drawn.setSteps (steps, 2);

    std::unique_ptr<juce::XmlElement> xml (drawn.createXml());
    EXPECT_EQ (xml->getTagName(), "drawablemap");
    EXPECT_EQ (xml->getIntAttribute ("numsteps"), 2);

    // 1.0 is 00 00 00 00 00 00 F0 3F: sixteen bytes give 22 six-bit groups, taken
    // from the lowest bit up: 19 zero groups, then 111100 (60, '7'), 111111 (63, '+')
    // and the two remaining zero bits.
    EXPECT_EQ (xml->getAllSubText(), "16." + juce::String::repeatedString (".", 19) + "7+.");

    DrawableMap back;
    // The text holds the raw bytes of each double, not decimal figures, so the values can be
    // compared exactly after reading them back.
    EXPECT_TRUE (back.restoreFromXml (xml.get()));
    EXPECT_EQ (stepsOf (back), std::vector<double> ({ 0.0, 1.0 }));
}

TEST (VeloMap, BrokenDrawnStepsKeepTheOldOnes)
{
    // The text carries its own byte count, taken from the values given here. The numsteps
    // attribute is written separately below, so the two can be made to disagree.
    auto blockOf = [] (std::vector<double> values)
    {
        juce::MemoryBlock block (values.data(), values.size() * sizeof (double));
        return block.toBase64Encoding();
    };

    struct Case
    {
        const char* description;
        juce::String xml;
    };

    // A step takes eight bytes. "Short block" promises 24 bytes and brings 16, "oversized block"
    // promises 8 and brings 16, and the huge count would ask for 16 GB. None of these may be
    // accepted in part: a block that does not fit its count is refused as a whole.
    const Case cases[] = {
        { "no steps", "<drawablemap numsteps=\"0\">" + blockOf ({ 0.5 }) + "</drawablemap>" },
        { "no count", "<drawablemap>" + blockOf ({ 0.5 }) + "</drawablemap>" },
        { "short block", "<drawablemap numsteps=\"3\">" + blockOf ({ 0.5, 0.5 }) + "</drawablemap>" },
        { "oversized block", "<drawablemap numsteps=\"1\">" + blockOf ({ 0.5, 0.5 }) + "</drawablemap>" },
        { "huge count", "<drawablemap numsteps=\"2000000000\">" + blockOf ({ 0.5 }) + "</drawablemap>" },
        { "not a number", "<drawablemap numsteps=\"1\">" + blockOf ({ std::nan ("") }) + "</drawablemap>" },
        { "not base 64", "<drawablemap numsteps=\"1\">garbage</drawablemap>" },
        { "element child", "<drawablemap numsteps=\"1\"><x/></drawablemap>" },
        { "empty", "<drawablemap numsteps=\"1\"/>" },
    };

    for (const auto& c : cases)
    {
        // A fresh map for each case, so that one case cannot hide the damage of another. Its four
        // default steps are 0, 1/3, 2/3 and 1.
        VeloMap map ("m", 4, 1.0);
        // Drawn mode is on before and after the load, so the table depends on the steps and would
        // give away a change to them.
        map.setMode (1);
        const auto before = tableOf (map);

        auto xml = juce::parseXML ("<velomap mode=\"1\">" + c.xml + "</velomap>");
        ASSERT_NE (xml, nullptr) << c.description;
        map.restoreFromXml (xml.get(), 0, nullptr);

        EXPECT_EQ (stepsOf (map.getDrawn()), std::vector<double> ({ 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 })) << c.description;
        EXPECT_EQ (tableOf (map), before) << c.description;
    }
}

TEST (VeloMap, XmlRoundTripOfTheWholeMap)
{
    VeloMap source ("shape", 8, 1.0);
    const double steps[] = { 0.1, 0.9, 0.3, 0.7 };
    source.getDrawn().setSteps (steps, 4);
    source.getCurve().getNode (0)->setMode (SegmentShape::Exponential);
    // The added node makes three with the two fixed ends, which is the child count expected of the
    // curve element below. Both figures are exact as floats, so nothing is lost before the map is
    // written.
    source.getCurve().addNode (false, nullptr, 0.25f, 0.5f);
    source.setMode (1);

    std::unique_ptr<juce::XmlElement> xml (source.createXml (0));
    EXPECT_EQ (xml->getTagName(), "velomap");
    EXPECT_EQ (xml->getDoubleAttribute ("x"), 1.0);
    EXPECT_EQ (xml->getIntAttribute ("mode"), 1);
    EXPECT_EQ (xml->getStringAttribute ("name"), "shape");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "drawablemap");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "automationloop");
    EXPECT_EQ (xml->getChildElement (1)->getNumChildElements(), 3);

    // The copy starts with another name, the default ramp and the default curve, so whatever
    // matches afterwards must have come from the XML.
    VeloMap copy ("other", 8, 1.0);
    copy.restoreFromXml (xml.get(), 0, nullptr);
    EXPECT_EQ (copy.getName(), "shape");
    EXPECT_EQ (copy.getMode(), 1);
    EXPECT_EQ (stepsOf (copy.getDrawn()), stepsOf (source.getDrawn()));
    EXPECT_EQ (tableOf (copy), tableOf (source));

    // In drawn mode the table does not depend on the curve. Both maps have to be switched before
    // the comparison can say anything about the nodes.
    source.setMode (0);
    copy.setMode (0);
    EXPECT_EQ (tableOf (copy), tableOf (source)) << "the curve came back too";
}

TEST (VeloMap, ClientsAreToldOnceAfterEverythingWasRead)
{
    VeloMap source ("s", 16, 1.0);
    std::vector<double> steps (16, 0.25);
    source.getDrawn().setSteps (steps.data(), 16);
    source.setMode (1);
    std::unique_ptr<juce::XmlElement> xml (source.createXml (0));

    VeloMap map ("m", 16, 1.0);
    RecordingClient client;
    client.setVeloMap (&map);
    // Attaching to a map already tells the client once, so the count starts again here.
    client.calls = 0;

    map.restoreFromXml (xml.get(), 0, nullptr);
    EXPECT_EQ (client.calls, 1);
    // A call made after the mode was read but before the steps would have recorded the ramp
    // instead of sixteen times 0.25.
    EXPECT_EQ (client.tableWhenTold, std::vector<double> (16, 0.25)) << "told with the drawn steps already read";
}

TEST (VeloMap, MapChangesReachTheClientsNewestFirst)
{
    VeloMap map ("m", 4, 1.0);
    juce::StringArray order;

    // Adds its name to a shared log on each call, since the counters of separate clients cannot
    // show in which order they were reached. The log is held by reference and must outlive the
    // clients; it does here because it is declared before them.
    struct Named : public RecordingClient
    {
        Named (juce::StringArray& o, const char* n) : log (o), name (n) {}
        void veloMapChanged (VeloMap* m) override { RecordingClient::veloMapChanged (m); log.add (name); }
        juce::StringArray& log;
        juce::String name;
    };

    Named a (order, "a"), b (order, "b");
    a.setVeloMap (&map);
    b.setVeloMap (&map);
    // Attaching the two clients has logged entries of its own.
    order.clear();

    map.setMode (2);
    EXPECT_EQ (order.joinIntoString (","), "b,a");

    order.clear();
    map.getDrawn().setStep (0, 0.5);
    // A change to the steps is only queued, whereas setMode above reaches the clients directly. No
    // message loop runs between these lines, so the queue is emptied by hand.
    map.getDrawn().dispatchPendingMessages();
    EXPECT_EQ (order.joinIntoString (","), "b,a") << "drawing tells the clients";

    order.clear();
    map.getCurve().getNode (0)->setValue (0.5);
    // The node sends its own change message, so it is the node, not the curve or the map, that has
    // to be flushed.
    map.getCurve().getNode (0)->dispatchPendingMessages();
    EXPECT_EQ (order.joinIntoString (","), "b,a") << "editing the curve tells the clients";
}

TEST (VeloMap, ClientsSwitchMapsAndOutliveThem)
{
    // Held by pointer so that it can be destroyed while the client is still attached.
    auto first = std::make_unique<VeloMap> ("first", 4, 1.0);
    VeloMap second ("second", 4, 1.0);
    RecordingClient client;
    ChangeCounter changes (client);

    client.setVeloMap (first.get());
    EXPECT_EQ (client.calls, 1);
    client.setVeloMap (first.get());
    EXPECT_EQ (client.calls, 1) << "the current map again does nothing";
    // Two calls to setVeloMap, but one change: choosing the current map again must not send a
    // message either.
    EXPECT_EQ (changes.flush(), 1);

    client.setVeloMap (&second);
    EXPECT_EQ (client.calls, 2);
    EXPECT_EQ (client.lastMap, &second);

    first->setMode (2);
    EXPECT_EQ (client.calls, 2) << "the old map no longer tells it";

    client.setVeloMap (first.get());
    // The dying map has to clear the pointer its client holds, or getVeloMap would return a
    // dangling address.
    first.reset();
    EXPECT_EQ (client.getVeloMap(), nullptr);

    {
        RecordingClient shortLived;
        shortLived.setVeloMap (&second);
    }
    second.setMode (1); // would reach a dead client if it had not left
}

TEST (VeloMap, PresetsLiveInTheMultimapFolder)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orbalinde-velomap-presets");
    // Removes what an interrupted earlier run may have left, so that the existence check below
    // proves a new file was written.
    root.deleteRecursively();
    // Sends both preset folders to the temporary directory, so the test does not write among the
    // user's own presets.
    Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"));
    // A message to the user would mean that saving or loading went wrong, so it counts as a
    // failure.
    UserMessage::setHandler ([] (const juce::String& title, const juce::String& text) { ADD_FAILURE() << title << ": " << text; });

    {
        VeloMap map ("map", 8, 1.0);
        map.setMode (2);
        auto& presets = map.getPresets();
        EXPECT_EQ (presets.getUserFolder().getFileName(), "multimap");

        auto* saved = presets.saveNamed ("flat");
        ASSERT_NE (saved, nullptr);
        const auto file = presets.getUserFolder().getChildFile ("flat.xml");
        EXPECT_TRUE (file.existsAsFile());

        // Moves away from the saved mode first; otherwise the 2 expected after loading would prove
        // nothing.
        map.setMode (0);
        presets.setCurrentPreset (presets.loadPresetFile (file), nullptr, 0);
        EXPECT_EQ (map.getMode(), 2);
        // The preset is called "flat", but that name must not replace the map's own.
        EXPECT_EQ (map.getName(), "map");
    }

    UserMessage::setHandler (nullptr);
    Product::setSystemFolders ({}, {});
    root.deleteRecursively();
}

TEST (VeloMap, ReadersOnAnotherThreadAlwaysSeeAWholeTable)
{
    VeloMap map ("m", 512, 1.0);
    std::vector<double> quarter (512, 0.25);
    map.getDrawn().setSteps (quarter.data(), 512, false);
    map.setMode (1); // flat from the start: every table the reader can see is flat

    std::atomic<bool> running { true };
    // Counted on the reader's thread and, for reads, polled by the writer's loop, hence atomic.
    // GoogleTest's checks are left to the main thread after the join.
    std::atomic<int> torn { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        while (running.load())
        {
            // Made anew on each pass, so the reader holds one table while it compares and lets go
            // of it before the next. Data and size come from this same object.
            const VeloMap::ScopedRead table (map);
            const double firstValue = table.data()[0];

            // A whole table is all 0.25 or all 1.0. Two different values in one pass mean that
            // entries of two tables were mixed.
            for (int i = 1; i < table.size(); ++i)
                if (table.data()[i] != firstValue)
                {
                    ++torn;
                    break;
                }

            // The writer keeps switching until at least 100 passes are counted, so a thread that
            // starts late cannot let the test end without having read anything.
            ++reads;
        }
    });

    // Alternate between a flat 0.25 (drawn) and a flat 1.0, many times.
    for (int i = 0; i < 4000 || reads.load() < 100; ++i)
        map.setMode (i % 2 == 0 ? 1 : 2);

    // The flag must fall before the join, which would otherwise wait for a loop that does not end.
    running = false;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST (VeloMap, ScopedReadInterpolatesWithWrapping)
{
    VeloMap map ("m", 4, 1.0);
    const double steps[] = { 0.0, 0.4, 0.8, 1.0 };
    // As many steps as entries, so the table equals the steps and the results can be worked out
    // from them.
    map.getDrawn().setSteps (steps, 4);
    map.setMode (1);

    const VeloMap::ScopedRead table (map);
    // Halfway between entries 1 and 2: (0.4 + 0.8) / 2. Position 3.5 pairs entry 3 with entry 0,
    // -0.5 becomes 3.5, and 6.0 becomes 6 - 4 = 2.
    EXPECT_DOUBLE_EQ (table.interpolate (1.5), 0.6);
    EXPECT_DOUBLE_EQ (table.interpolate (3.5), 0.5) << "between the last and the first entry";
    EXPECT_DOUBLE_EQ (table.interpolate (-0.5), 0.5) << "negative positions wrap to the end";
    EXPECT_DOUBLE_EQ (table.interpolate (6.0), 0.8);
}

TEST (VeloMap, ContextEditorsComeFromTheRegisteredMaker)
{
    VeloMap map ("m", 4, 1.0);
    EXPECT_EQ (map.getContextEditorName(), "map");
    // Without a maker there is no editor, and callers must be ready for null.
    EXPECT_EQ (map.createContextEditor(), nullptr);

    VeloMap::setContextEditorMaker ([] (VeloMap& m) { auto* c = new juce::Component(); c->setName (m.getName()); return c; });
    std::unique_ptr<juce::Component> editor (map.createContextEditor());
    // The maker is shared by all maps. It is taken away before the checks, because a failing
    // ASSERT leaves the function at once.
    VeloMap::setContextEditorMaker (nullptr);

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "m");
}

} // namespace

} // namespace velo_map_test
