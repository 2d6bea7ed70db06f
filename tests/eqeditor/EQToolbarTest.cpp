// The equaliser's toolbar, with two instances in one process: the product's own and
// another one.

#include "EQEditorTestSupport.h"
#include "plugin/PluginTestSupport.h"

#include "eqeditor/EQToolbar.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"

namespace eq_toolbar_test
{

using namespace graphtest;
using namespace eqeditortest;

namespace
{
// Fixture for a toolbar bound to the product's main element, with a second instance alive beside
// it. The toolbar is built last, after both instances exist and settle() has run, so the second
// one can be offered in its references menu.
struct EQToolbarGUI : uitest::LookFixture
{
    EQToolbarGUI()
    {
        ParameterSlider::registerAsParameterControl();
        product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
        own = dynamic_cast<EQScenes*> (product->getMainElement());
        TwoInstances::settle();

        host.setBounds (0, 0, 1000, 300);
        toolbar = std::make_unique<EQToolbar> (own, product);
        host.addAndMakeVisible (*toolbar);
        // The cell positions expected below hold for this size, 1000 x 28.
        toolbar->setBounds (0, 0, 1000, 28);
    }

    // The toolbar goes first, while the host, the instances and the product it refers to still
    // exist.
    ~EQToolbarGUI() override { toolbar.reset(); }

    /** Chooses the first entry of a sub-menu of the references menu. */
    void choose (const juce::String& subMenu)
    {
        // The menu is built anew for each choice, so it reflects the instances of that moment. As
        // other is the only instance besides the product's own, the first entry of a sub-menu
        // stands for it.
        juce::PopupMenu menu;
        toolbar->buildReferencesMenu (menu);

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == subMenu && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
                {
                    // Applies the id through the toolbar's own result handler, as a click in the
                    // menu would, and stops at the first entry.
                    toolbar->applyReferencesMenuResult (inner.getItem().itemID);
                    TwoInstances::settle();
                    return;
                }

        ADD_FAILURE() << "no entry in " << subMenu;
    }

    juce::Component& child (const juce::String& id)
    {
        // A missing child is reported as a failure, but the toolbar itself is returned in its
        // place, so the caller gets a valid reference and the test can go on to its other checks.
        auto* found = UIController::findComponentByID (toolbar.get(), id);
        EXPECT_NE (found, nullptr) << id;
        return found != nullptr ? *found : *toolbar;
    }

    ScopedDataFolders folders;
    ScopedEQEditor makers;
    MultiFxFrame frame;
    MultiFxProduct* product = nullptr;
    EQScenes* own = nullptr;
    // A member, so it is constructed before the constructor's body creates the product and its own
    // instance.
    EQScenes other;
    Host host;
    std::unique_ptr<EQToolbar> toolbar;
};
} // namespace

TEST_F (EQToolbarGUI, CellsRunFromTheSettingsButtonToTheHelpSwitchWithThePresetsAtFourTenths)
{
    EXPECT_EQ (toolbar->getComponentID(), "GlobalMenu");

    struct Cell { const char* id; juce::Rectangle<int> bounds; const char* icon; };
    // The cells join without gaps around the presets: the clear button ends at 84 + 28 = 112,
    // where the presets start, and these end at 112 + 400 = 512, where the band list button
    // starts. A null icon marks a cell that is not checked as a button.
    const Cell cells[] = {
        { "GlobalSettings", { 0, 0, 28, 28 }, "gear" },      { "DryControl", { 28, 0, 28, 28 }, nullptr },
        { "WetControl", { 56, 0, 28, 28 }, nullptr },        { "EQClearButton", { 84, 0, 28, 28 }, "clear" },
        { "BandListButton", { 512, 0, 28, 28 }, "eqlist" },  { "ContextEditorButton", { 540, 0, 28, 28 }, "eye" },
        { "EQGraphToggle", { 568, 0, 28, 28 }, "eqgraph" },  { "AnalyserToggle", { 596, 0, 28, 28 }, "graph" },
        { "ReferenceButton", { 624, 0, 28, 28 }, "references" }, { "History", { 680, 0, 264, 28 }, nullptr },
    };

    for (const auto& c : cells)
    {
        auto& component = child (c.id);
        EXPECT_EQ (component.getBounds(), c.bounds) << c.id;

        if (c.icon != nullptr)
        {
            // A cell is either an icon button itself or a toggle that wraps one. The second cast
            // unwraps the toggle; if neither fits, button stays null and the assertion names the
            // cell.
            auto* button = dynamic_cast<IconButton*> (&component);
            if (auto* toggle = dynamic_cast<UIControllButton*> (&component))
                button = &toggle->getButton();
            ASSERT_NE (button, nullptr) << c.id;
            EXPECT_EQ (button->getIconName(), c.icon) << c.id;
        }
    }

    // Four tenths of 1000 is 400; at the width of 1500 set below it is 600.
    EXPECT_EQ (toolbar->getPresetBar()->getBounds(), juce::Rectangle<int> (112, 0, 400, 28));
    EXPECT_EQ (toolbar->getLinearPhaseSwitch().getBounds(), juce::Rectangle<int> (652, 0, 28, 28));
    EXPECT_EQ (toolbar->getLinearPhaseSwitch().getMainParameter(), &own->getLinPhase());
    EXPECT_EQ (toolbar->getHelpSlider()->getBounds(), juce::Rectangle<int> (944, 0, 28, 28));
    // The power control takes no room in the toolbar but exists and is bound to the scene's power
    // parameter.
    EXPECT_EQ (child ("EQPower").getWidth(), 0);
    EXPECT_EQ (dynamic_cast<ParameterSlider&> (child ("EQPower")).getMainParameter(), &own->getScene().getPowerParameter());

    // Start states of the toggles.
    EXPECT_FALSE (toolbar->getBandListToggle().getButton().getToggleState());
    EXPECT_TRUE (toolbar->getEditorToggle().getButton().getToggleState());
    EXPECT_TRUE (toolbar->getGraphToggle().getButton().getToggleState());
    EXPECT_TRUE (toolbar->getAnalyserToggle().getButton().getToggleState());
    EXPECT_FALSE (toolbar->getReferencesToggle().getButton().getToggleState());

    // The presets keep four tenths of a wider toolbar.
    toolbar->setSize (1500, 28);
    EXPECT_EQ (toolbar->getPresetBar()->getWidth(), 600);
}

TEST_F (EQToolbarGUI, EditOtherRebindsDryWetAndPresetsAndFramesTheToolbarUntilDone)
{
    // Blue and red are far apart in the two channels that the pixel check compares, so the frame's
    // colour shows which instance it belongs to.
    own->setColour (juce::Colours::blue);
    other.setColour (juce::Colours::red);
    const auto plain = uitest::snapshot (*toolbar);

    // The window's presets are the session's while the own instance is edited; the
    // equaliser's own ones (named after it) are its editor's.
    EXPECT_EQ (toolbar->getPresetBar()->getPresetList(), &product->getPresetList());
    EXPECT_EQ (product->getPresetList().getDisplayName(), "(select Orbalinde preset)");
    auto* ownPresets = own->getPresetList();
    ASSERT_NE (ownPresets, nullptr);
    const auto ownName = own->getName();
    EXPECT_EQ (ownPresets->getDisplayName(), "(select " + ownName + " preset)");
    own->SimpleNamableObject::setName ("Drums", false);
    EXPECT_EQ (ownPresets->getDisplayName(), "(select Drums preset)") << "a rename renames the bar";
    // The old name is put back, so the rename does not reach into the rest of the test.
    own->SimpleNamableObject::setName (ownName, false);

    choose ("edit other");
    EXPECT_EQ (toolbar->getCurrentInstance(), &other);
    EXPECT_EQ (toolbar->getDryView()->getMainParameter(), &other.getDry());
    EXPECT_EQ (toolbar->getWetView()->getMainParameter(), &other.getWet());
    EXPECT_EQ (toolbar->getPresetBar()->getPresetList(), other.getPresetList());

    // The frame lies over the left part in the other instance's colour.
    const auto framed = uitest::snapshot (*toolbar);
    // The point (200, 1) lies on the top edge within the presets, which span 112 to 512. The point
    // at 990 is right of the help switch, which ends at 972, and must not change.
    const auto before = plain.getPixelAt (200, 1), after = framed.getPixelAt (200, 1);
    // Compares red minus blue before and after, so the toolbar's own background colour does not
    // matter, only the shift towards red.
    EXPECT_GT (after.getRed() - after.getBlue(), before.getRed() - before.getBlue());
    EXPECT_EQ (framed.getPixelAt (990, 1), plain.getPixelAt (990, 1));

    auto& children = own->getChildren();
    // Editing another instance selects one curve but two analysers and two list entries, so the
    // own instance stays visible for comparison.
    EXPECT_EQ (children.getCurveSelection().getNumSelected(), 1);
    EXPECT_EQ (children.getAnalyserSelectionSet().getNumSelected(), 2);
    EXPECT_EQ (children.getSelection().getNumSelected(), 2);

    // Done empties all three selections, and with no curve selected the toolbar is bound to its
    // own instance and the session's presets again.
    toolbar->applyReferencesMenuResult (EQToolbar::doneId);
    TwoInstances::settle();
    EXPECT_EQ (children.getCurveSelection().getNumSelected(), 0);
    EXPECT_EQ (children.getAnalyserSelectionSet().getNumSelected(), 0);
    EXPECT_EQ (children.getSelection().getNumSelected(), 0);
    EXPECT_EQ (toolbar->getCurrentInstance(), own);
    EXPECT_EQ (toolbar->getDryView()->getMainParameter(), &own->getDry());
    EXPECT_EQ (toolbar->getPresetBar()->getPresetList(), &product->getPresetList());
    EXPECT_EQ (uitest::snapshot (*toolbar).getPixelAt (200, 1), plain.getPixelAt (200, 1));
}

TEST_F (EQToolbarGUI, ShowOtherShowsBothAnalysersButKeepsEditingTheOwnInstance)
{
    choose ("show other");
    auto& children = own->getChildren();
    EXPECT_EQ (children.getAnalyserSelectionSet().getNumSelected(), 2);
    ASSERT_EQ (children.getCurveSelection().getNumSelected(), 1);
    // The one selected curve is the own reference and not the other's, which is why the toolbar
    // keeps editing its own instance while both analysers show.
    EXPECT_EQ (children.getCurveSelection().getSelectedItem (0), children.getOwnReference());
    EXPECT_EQ (toolbar->getCurrentInstance(), own);
}

// The own instance has a band too, so a clear that went to the wrong instance would show up in
// both counts.
TEST_F (EQToolbarGUI, ClearWhileEditingAnotherInstanceRemovesItsBandsInOneClearListStep)
{
    TwoInstances::addBand (other, 0, 0.3, 0.0);
    TwoInstances::addBand (other, 0, 0.6, 0.0);
    TwoInstances::addBand (*own, 0, 0.5, 0.0);
    choose ("edit other");

    uitest::click (toolbar->getClearButton(), { 5.0f, 5.0f });
    uitest::runMessages (20);

    EXPECT_EQ (TwoInstances::numBands (other), 0);
    EXPECT_EQ (TwoInstances::numBands (*own), 1);
    EXPECT_EQ (host.history.getUndoDescription(), "clear list");
    // One undo restores both bands, so their removal was a single step.
    host.history.undo();
    EXPECT_EQ (TwoInstances::numBands (other), 2);
}

TEST_F (EQToolbarGUI, ClearKeepsLockedBands)
{
    auto* locked = TwoInstances::addBand (*own, 0, 0.3, 0.0);
    TwoInstances::addBand (*own, 0, 0.6, 0.0);
    locked->getLockParameter().setValue (nullptr, {}, true, 1.0);

    // Calls the handler directly instead of clicking, so the result can be checked at once without
    // running messages.
    toolbar->buttonClicked (&toolbar->getClearButton());
    ASSERT_EQ (TwoInstances::numBands (*own), 1);
    // Checks the band's identity; a count of 1 would also fit if the locked band had been removed
    // and the other one kept.
    EXPECT_EQ (TwoInstances::bandAt (*own, 0), locked);
}

TEST_F (EQToolbarGUI, SwitchingTheReferencesToggleOffEmptiesTheListSelection)
{
    auto& children = own->getChildren();
    // The own reference is selected beforehand so that there is something to lose: switching on
    // must leave it selected, and only switching off empties the list.
    children.getSelection().addToSelection (children.getOwnReference());
    auto& button = toolbar->getReferencesToggle().getButton();

    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (children.getSelection().getNumSelected(), 1);
    button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (children.getSelection().getNumSelected(), 0);
}

//==============================================================================
namespace
{
// The same surroundings as above but without a second instance, so the references menu has nobody
// to offer.
struct EQToolbarAlone : uitest::LookFixture
{
    ScopedDataFolders folders;
    ScopedEQEditor makers;
    MultiFxFrame frame;
};
} // namespace

TEST_F (EQToolbarAlone, ShowOtherAndEditOtherAreEmptyAndDoneStillClears)
{
    auto* product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
    auto* own = dynamic_cast<EQScenes*> (product->getMainElement());
    TwoInstances::settle();
    EQToolbar toolbar (own, product);

    juce::PopupMenu menu;
    toolbar.buildReferencesMenu (menu);
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
        {
            EXPECT_EQ (item.subMenu->getNumItems(), 0) << item.text;
        }

        // Entries without text, such as separators, are skipped. An id is added only when it is
        // not 0, so the two sub-menus appear by name alone and the last entry as done=10000.
        if (item.text.isNotEmpty())
            entries.add (item.text + (item.itemID != 0 ? "=" + juce::String (item.itemID) : juce::String()));
    }

    EXPECT_EQ (entries.joinIntoString (" "), "show other edit other done=10000");

    // A selection is made by hand, since the empty sub-menus offer no way to make one, and done
    // must still clear it.
    own->getChildren().getAnalyserSelectionSet().addToSelection (own->getChildren().getOwnReference());
    toolbar.applyReferencesMenuResult (EQToolbar::doneId);
    EXPECT_EQ (own->getChildren().getAnalyserSelectionSet().getNumSelected(), 0);
}

} // namespace eq_toolbar_test
