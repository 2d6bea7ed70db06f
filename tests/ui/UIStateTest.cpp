// The UI state: element lookup, remembered visibility, the visibility toggles, and the
// state kept in the global settings file across a restart.

#include "UITestSupport.h"

#include "plugin/PluginTestSupport.h"
#include "ui/layout/SimpleStrecher.h"

namespace ui_state_test
{

using namespace uitest;

namespace
{

// The size must not be empty: a UIStateComponentManager records nothing for a component without an
// area, so a panel of size zero would make the checks on stored visibility fail.
struct Panel : juce::Component
{
    explicit Panel (const juce::String& id = {})
    {
        setComponentID (id);
        setSize (50, 50);
    }
};

} // namespace

TEST (UIStateSource, FindsTheSourceAboveAndMakesStateElementsOnDemand)
{
    StateHost host;
    juce::Component middle, leaf;
    host.addAndMakeVisible (middle);
    middle.addAndMakeVisible (leaf);

    // The lookup starts at the parent of the given component and climbs: it passes middle, which
    // is no UIStateSource, and stops at host. Asked about host itself it finds nothing, since host
    // has no parent.
    EXPECT_EQ (UIStateSource::findFor (&leaf), &host);
    EXPECT_EQ (UIStateSource::findFor (&host), nullptr) << "the component itself is not asked";

    auto* state = UIStateSource::getStateFor (&host, "Graph");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "state");
    // The same pointer and a child count of 1 show that the second call found the element by its
    // "id" instead of adding another.
    EXPECT_EQ (UIStateSource::getStateFor (&host, "Graph"), state);
    EXPECT_EQ (host.state.getNumChildElements(), 1);

    // Any tag counts once its "id" matches.
    host.state.createNewChildElement ("viewport")->setAttribute ("id", "Scroller");
    EXPECT_EQ (UIStateSource::getStateFor (&host, "Scroller")->getTagName(), "viewport");

    // A source may have no XML to offer. The lookup then has nowhere to create an element and
    // returns null, as it does for a null source, so callers have to check the result.
    struct NoState : UIStateSource
    {
        juce::XmlElement* getUIStateXml() override { return nullptr; }
    } none;
    EXPECT_EQ (UIStateSource::getStateFor (&none, "Graph"), nullptr);
    EXPECT_EQ (UIStateSource::getStateFor (nullptr, "Graph"), nullptr);
}

TEST (UIStateComponentManager, RestoresOnceAndRecordsEveryChange)
{
    StateHost host;
    // The entry has to exist before the panel enters the host, because the manager reads it at
    // that moment. addAndMakeVisible sets the visible flag first and adds the child afterwards, so
    // the stored 0 is applied last and wins.
    UIStateSource::getStateFor (&host, "Analyser")->setAttribute ("visible", 0);

    Panel panel ("Analyser");
    UIStateComponentManager manager (&panel);
    host.addAndMakeVisible (panel);

    EXPECT_FALSE (panel.isVisible()) << "restored from the state";
    EXPECT_TRUE (manager.isRestored());

    panel.setVisible (true);
    EXPECT_EQ (host.state.getChildByAttribute ("id", "Analyser")->getStringAttribute ("visible"), "1");

    // Restored once only: moving it under another parent keeps its visibility.
    UIStateSource::getStateFor (&host, "Analyser")->setAttribute ("visible", 0);
    juce::Component inner;
    host.addAndMakeVisible (inner);
    // The panel is visible already, so addAndMakeVisible changes no flag here and does not
    // overwrite the 0 stored above. A second restore would read that 0 and hide the panel.
    inner.addAndMakeVisible (panel);
    EXPECT_TRUE (panel.isVisible());
}

TEST (UIStateComponentManager, ComponentsWithoutIdOrSizeWriteNothing)
{
    StateHost host;
    Panel anonymous, empty ("Empty");
    // One side of zero is enough to make the component empty, whatever the other side is.
    empty.setSize (0, 10);
    UIStateComponentManager m1 (&anonymous), m2 (&empty);
    host.addAndMakeVisible (anonymous);
    host.addAndMakeVisible (empty);

    // Both panels were made visible when added, so hiding them is a real change, which a manager
    // with an ID and a size to go by would record.
    anonymous.setVisible (false);
    empty.setVisible (false);
    EXPECT_EQ (host.state.getNumChildElements(), 0) << "reading the state made an entry, or a component without an ID or a size recorded its visibility";
}

// A state replaced under a shown panel, with or without its toolbar toggle (a host's
// restore): they show what the new state holds, or their defaults where it holds nothing,
// and the reading writes nothing into it.
TEST_F (LookFixture, APanelAndItsToggleShowAReplacedState)
{
    /** A panel that reads its visibility again, as the graph's layers do. */
    struct Layer : Panel, UIStateReader
    {
        Layer() : Panel ("Analyser") {}
        // Reading again is separate from the manager's single restore: it takes the visibility
        // from the given source even though the panel was restored long before.
        void readUIStateAgain (UIStateSource& source) override { manager.readAgain (source); }
        UIStateComponentManager manager { this };
    };

    struct Replacement
    {
        const char* state;
        bool shown;
    };

    for (const bool withToggle : { false, true })
    {
        SCOPED_TRACE (withToggle ? "with the toolbar toggle" : "the panel alone");
        StateHost host;
        Layer panel;
        host.addAndMakeVisible (panel);
        // The toggle shares the panel's ID, which is the link between them. It is built in both
        // passes but joins the host only in the second, so the first shows that the panel needs no
        // toggle to follow the state.
        UIControllButton toggle ("Analyser", true, "graph");
        toggle.setSize (24, 24);

        if (withToggle)
            host.addAndMakeVisible (toggle);

        ASSERT_TRUE (panel.isVisible());
        EXPECT_EQ (host.state.getNumChildElements(), 0) << "the default visibility was written into the state";

        // The order matters: the empty state follows a hidden one, so the panel must return to its
        // default instead of keeping what it last showed. The third state hides it again, so that
        // the stored 1 also has something to change.
        for (const auto r : { Replacement { R"(<uistate><state id="Analyser" visible="0"/></uistate>)", false },
                              Replacement { "<uistate/>", true },
                              Replacement { R"(<uistate><state id="Analyser" visible="0"/></uistate>)", false },
                              Replacement { R"(<uistate><state id="Analyser" visible="1"/></uistate>)", true } })
        {
            SCOPED_TRACE (r.state);
            const auto replaced = juce::parseXML (r.state);
            // The assignment copies the parsed tree into the host's own element. The parsed tree
            // stays untouched and serves below as the reference for what the host's state should
            // still hold.
            host.state = *replaced;
            host.readAgain (host);

            EXPECT_EQ (panel.isVisible(), r.shown) << "the panel did not take the replaced state's visibility";

            if (withToggle)
            {
                EXPECT_EQ (toggle.getButton().getToggleState(), r.shown) << "the toolbar toggle did not follow the replaced state";
            }

            // The argument false makes the order of attributes count as well. With the empty
            // state, an entry created merely by looking it up would fail here.
            EXPECT_TRUE (host.state.isEquivalentTo (replaced.get(), false)) << "reading the replaced state changed it";
        }
    }
}

TEST (UIController, FindsTheRootFirstThenTheLastChildsSubtree)
{
    juce::Component root, first, last, grandchild;
    root.addAndMakeVisible (first);
    root.addAndMakeVisible (last);
    last.addAndMakeVisible (grandchild);
    first.setComponentID ("Target");
    grandchild.setComponentID ("Target");

    // Both first and grandchild carry the ID. The grandchild wins because children are searched
    // from the last to the first, each with its whole subtree, before the next sibling is looked
    // at.
    EXPECT_EQ (UIController::findComponentByID (&root, "Target"), &grandchild);
    root.setComponentID ("Target");
    EXPECT_EQ (UIController::findComponentByID (&root, "Target"), &root);
    EXPECT_EQ (UIController::findComponentByID (&root, "None"), nullptr);
    EXPECT_EQ (UIController::findComponentByID (nullptr, "Target"), nullptr);
}

TEST (UIController, ButtonListenerShowsOrHidesThePanel)
{
    juce::Component window;
    Panel panel ("BandList");
    juce::ToggleButton button;
    // The listener knows just an ID and the clicked button, so the panel has to be in the same
    // component tree as the button to be found.
    window.addAndMakeVisible (panel);
    window.addAndMakeVisible (button);

    struct Case { bool inverted, toggle, visible; };
    // The panel is shown when exactly one of inverted and toggle is true: a plain listener follows
    // the button, an inverted one does the opposite.
    for (const auto c : { Case { false, true, true }, Case { false, false, false },
                          Case { true, true, false }, Case { true, false, true } })
    {
        UIControllerButtonListener listener ("BandList", c.inverted);
        // Starting from the opposite visibility means that a listener that does nothing fails
        // every case.
        panel.setVisible (! c.visible);
        // The listener is not registered with the button and no notification is sent, so the
        // direct call below is the one thing that can change the panel.
        button.setToggleState (c.toggle, juce::dontSendNotification);
        listener.buttonClicked (&button);
        EXPECT_EQ (panel.isVisible(), c.visible) << "inverted " << c.inverted << ", on " << c.toggle;
        EXPECT_EQ (listener.getControlled (&button), &panel);
    }

    UIControllerButtonListener nowhere ("Missing", false);
    nowhere.buttonClicked (&button); // nothing found: nothing happens
}

TEST_F (LookFixture, ControllButtonFollowsAndTogglesThePanelsStoredVisibility)
{
    StateHost host;
    UIStateSource::getStateFor (&host, "References")->setAttribute ("visible", 0);

    Panel panel ("References");
    UIStateComponentManager manager (&panel);
    host.addAndMakeVisible (panel);

    UIControllButton toggle ("References", true, "references");
    toggle.setSize (24, 24);
    // Without a host the button is on. It takes the stored 0 when it is added to the host.
    EXPECT_TRUE (toggle.getButton().getToggleState());
    host.addAndMakeVisible (toggle);

    EXPECT_FALSE (toggle.getButton().getToggleState()) << "the button reads the panel's stored state";
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (toggle.getButton().getBounds(), toggle.getLocalBounds());
    // The inner button fills the whole control, yet the hit test yields the outer component, so
    // mouse events arrive at the control's own handlers and the inner button just displays the
    // state.
    EXPECT_EQ (toggle.getComponentAt (12, 12), &toggle) << "the button itself takes no clicks";

    click (toggle, { 12, 12 });
    // The change may arrive with a later message, so the loop runs until the panel shows, for
    // about a second at most.
    ASSERT_TRUE (runMessagesUntil ([&] { return panel.isVisible(); }));
    EXPECT_TRUE (toggle.getButton().getToggleState());
    EXPECT_EQ (host.state.getChildByAttribute ("id", "References")->getStringAttribute ("visible"), "1");

    click (toggle, { 12, 12 }, juce::ModifierKeys::rightButtonModifier);
    // There is no condition to wait for when nothing should happen, so a fixed time gives an
    // unwanted toggle the chance to appear.
    runMessages (30);
    EXPECT_TRUE (panel.isVisible()) << "only the left button toggles";

    click (toggle, { 12, 12 });
    ASSERT_TRUE (runMessagesUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_FALSE (toggle.getButton().getToggleState());
}

TEST_F (LookFixture, UIStateSurvivesARestartInTheGlobalSettings)
{
    for (const bool commonWritable : { true, false })
    {
        SCOPED_TRACE (commonWritable ? "common folder writable" : "common folder not writable");
        ScopedDataFolders folders;

        // The writable case starts with a settings file that has an unrelated attribute, openGL,
        // so that the check below can tell an updated file from one written anew.
        if (commonWritable)
            folders.writeCommon ("config.xml", R"(<config openGL="0"><uistate/></config>)");
        else
            folders.commonMaker().replaceWithText ("not a folder"); // nothing can be written below it

        /** An editor-like host over the product's UI state. */
        struct ProductHost : juce::Component, UIStateSource
        {
            explicit ProductHost (Product& p) : product (p) { setSize (300, 300); }
            juce::XmlElement* getUIStateXml() override { return &product.getUIState(); }
            Product& product;
        };

        // One call is one application run: it builds the frame, product, host and layout, hands
        // the layout to the callback and tears them down on return. Locals die in reverse order,
        // so the layout and the host, which holds a reference to the product, go before the frame.
        auto runApplication = [&] (std::function<void (SimpleStrecher&, juce::Component& row)> use)
        {
            auto frame = std::make_unique<MultiFxFrame>();
            auto& product = *new ProbeProduct (*frame);
            ProductHost host (product);

            SimpleStrecher strecher (true, false);
            // This ID names the layout's entry in the saved state. The rows have none, so a row's
            // visibility has to be kept in the layout's entry.
            strecher.setComponentID ("EQMainLayout");
            auto* row = new Panel();
            strecher.addRow (row, false, true, 10, 1000, 100);
            strecher.addRow (new Panel(), true, true, 10, 1000, -1.0);
            strecher.setSize (300, 300);
            host.addAndMakeVisible (strecher);

            use (strecher, *row);
        };

        runApplication ([] (SimpleStrecher&, juce::Component& row)
                        {
                            // The 100 is the last argument of the row's addRow call: nothing is
                            // stored yet, so the first run shows the default layout.
                            EXPECT_EQ (row.getHeight(), 100);
                            row.setVisible (false);
                        });

        // When the common folder cannot be written, the settings are expected in the user folder
        // under the same file name.
        auto saved = juce::parseXML (commonWritable ? folders.commonMaker().getChildFile ("config.xml")
                                                    : folders.userMaker().getChildFile ("config.xml"));
        ASSERT_NE (saved, nullptr);

        if (commonWritable)
        {
            EXPECT_EQ (saved->getStringAttribute ("openGL"), "0") << "the other settings are kept";
        }
        ASSERT_NE (saved->getChildByName ("uistate"), nullptr);
        EXPECT_NE (saved->getChildByName ("uistate")->getChildByAttribute ("id", "EQMainLayout"), nullptr);

        // This run builds its own objects, so the row can come up hidden only if the first run's
        // state was stored and read back.
        runApplication ([] (SimpleStrecher&, juce::Component& row) { EXPECT_FALSE (row.isVisible()); });
    }
}

} // namespace ui_state_test
