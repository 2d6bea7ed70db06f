#include "../params/ModulationTestObjects.h"
#include "core/VexoHistory.h"
#include "plugin/MultiFXChainElement.h"

#include <gtest/gtest.h>

namespace multi_fx_chain_element_history_test
{

namespace
{
class Element : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (Element)
    Element()
    {
        parameters.addParameter (&gain);
        modulationTargets.add (&gain);
    }

    void process (SSE2Buffer&, StereoFrame*) override {}
    SimpleParameter gain { "gain", 0.0, 1.0, 0.5 };
};

class Elements : public TypedAudioItemList<MultiFXChainElement>
{
public:
    VEXO_XMLABLE (Elements)
    AudioItem* createItem (const juce::XmlElement*) override { return nullptr; }
};
} // namespace

TEST (MultiFXChainElementHistory, RemovalTakesTheConnectionsAlongThroughUndoAndRedo)
{
    VexoHistory history;
    TestModulationGraph graph;
    Elements elements;

    auto* lfo = new TestSource ("lfo");
    lfo->moveTo (&graph.sources);
    auto* element = new Element();
    element->copyFrom (graph.info);
    element->moveTo (&elements);
    auto* c = element->gain.connectSource (lfo, 0, nullptr);
    ASSERT_NE (c, nullptr);

    history.beginNewTransaction ("remove element");
    element->moveToTrash (&history);
    ASSERT_EQ (element->getList(), &history.getTrashList());
    ASSERT_EQ (c->getList(), &history.getTrashList());

    // Replays record nothing new (a hook performing into the history would trip
    // JUCE's assertion) and keep the connection with its element.
    const int units = history.getNumberOfUnitsTakenUpByStoredCommands();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (history.undo());
        EXPECT_EQ (element->getList(), &elements);
        EXPECT_EQ (c->getList(), &graph.connections);
        EXPECT_TRUE (element->gain.hasConnections());

        ASSERT_TRUE (history.redo());
        EXPECT_EQ (element->getList(), &history.getTrashList());
        EXPECT_EQ (c->getList(), &history.getTrashList());
        EXPECT_FALSE (element->gain.hasConnections());
        EXPECT_EQ (history.getNumberOfUnitsTakenUpByStoredCommands(), units);
    }

    // Undoing the addition of an element whose connections were made outside the
    // history (a load): the replay puts the element into the trash and may not record
    // anything; the connections go with it for good.
    history.clearHistory();
    auto* added = new Element();
    added->copyFrom (graph.info);
    history.beginNewTransaction ("add element");
    added->moveTo (&elements, -1, &history);
    ASSERT_NE (added->gain.connectSource (lfo, 0, nullptr), nullptr);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (added->getList(), &history.getTrashList());
    EXPECT_FALSE (added->gain.hasConnections());
    EXPECT_FALSE (lfo->hasConnections());
    EXPECT_EQ (graph.connections.size(), 0);

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (added->getList(), &elements);
    history.clearHistory();
}

} // namespace multi_fx_chain_element_history_test
