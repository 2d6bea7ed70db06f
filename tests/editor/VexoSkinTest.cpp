// The product's skin: controls bound by name to parameters, the invisible parameter
// slider, and the product choosing, storing and drawing its skin.

#include "SkinTestSupport.h"
#include "../ui/ItemTestObjects.h"
#include "editor/SkinGUI.h"
#include "editor/VexoSkin.h"
#include "core/VexoHistory.h"
#include "params/SimpleParameter.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PluginTestSupport.h"

namespace vexo_skin_test
{

using skintest::document;

namespace
{

/** A host that offers a history and a lock to the controls below it. */
struct Host : juce::Component,
              HistorySource,
              LockSource
{
    VexoHistory* getHistory() override { return &history; }
    juce::CriticalSection& getLock() override { return lock; }

    VexoHistory history;
    juce::CriticalSection lock;
};

struct ProductSkinBinding : uitest::LookFixture
{
    skintest::TempFolder folder;
    VexoSkin skin;
    SimpleParameter gain { "gain", -24.0, 24.0, 0.0 };
    SimpleParameter upperGain { "Gain", 0.0, 1.0, 0.0 };
    SimpleParameter power { "power", 0.0, 1.0, 1.0 };
    SimpleParameter meter { "meter", 0.0, 1.0, 0.0 };

    void loadDemo()
    {
        skin.loadFromFile (folder.writeDemo());
        ASSERT_TRUE (skintest::waitForLoad (skin));
        gain.setValue (nullptr, {}, true, 0.0);
        power.setValue (nullptr, {}, true, 1.0);
        meter.setValue (nullptr, {}, true, 0.0);
        skin.bindSkinComps ({ &gain, &upperGain, &power, &meter });
    }

    VexoSkinComp& comp (const juce::String& id) { return *dynamic_cast<VexoSkinComp*> (skin.findComp (id)); }
};

} // namespace

TEST_F (ProductSkinBinding, ControlsBindByExactNameAndExchangeTexts)
{
    skin.loadFromFile (folder.writeSkin ("s", document ("0,0,100,100",
                                                        "<c id=\"gain\" title=\"Level\" help=\"\"/>"
                                                        "<c id=\"power\" help=\"switches it\"/>"
                                                        "<c id=\"nothing\"/>")));
    EXPECT_FALSE (skin.showsReadouts());
    gain.setHelpText ("old help");
    skin.bindSkinComps ({ &gain, &upperGain, &power });

    EXPECT_EQ (comp ("gain").getParameter(), &gain); // not the one named "Gain"
    EXPECT_EQ (gain.getHelpText(), "old help");      // an empty help keeps the parameter's own
    EXPECT_EQ (gain.getHostName(), "Level");
    EXPECT_EQ (comp ("gain").getTitle(), "Level");

    EXPECT_EQ (comp ("power").getParameter(), &power);
    EXPECT_EQ (power.getHelpText(), "switches it");
    EXPECT_EQ (comp ("power").getTitle(), power.getHostName());

    // Unbound: its display value, no interactive component.
    EXPECT_EQ (comp ("nothing").getParameter(), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::Component> (comp ("nothing").createComponent()), nullptr);
}

TEST_F (ProductSkinBinding, ValuesFlowBetweenParameterAndPicture)
{
    loadDemo();
    auto& g = comp ("gain");

    gain.setValue (nullptr, {}, true, 12.0);
    EXPECT_DOUBLE_EQ (g.getDisplayValue(), 0.75);
    EXPECT_DOUBLE_EQ (g.getDefaultValue(), 0.5);

    g.setDisplayValue (0.25); // a default knob or any caller: the parameter, no undo step
    EXPECT_DOUBLE_EQ (gain.getValue(), -12.0);

    SkinGUI gui (&skin, 1.0);
    uitest::runMessages (30);
    const auto before = uitest::snapshot (gui);
    gain.setValue (nullptr, {}, true, 24.0); // as host automation would
    uitest::runMessages (30);
    const auto after = uitest::snapshot (gui);
    EXPECT_NE (before.getPixelAt (114, 144), after.getPixelAt (114, 144));

    // A parameter that goes leaves the control on its display value.
    {
        SimpleParameter temporary { "meter", 0.0, 1.0, 0.0 };
        temporary.setValue (nullptr, {}, true, 0.9);
        skin.bindSkinComps ({ &temporary });
        EXPECT_DOUBLE_EQ (comp ("meter").getDisplayValue(), 0.9);
    }

    EXPECT_EQ (comp ("meter").getParameter(), nullptr);
    EXPECT_DOUBLE_EQ (comp ("meter").getDisplayValue(), 0.0);
    EXPECT_EQ (std::unique_ptr<juce::Component> (comp ("meter").createComponent()), nullptr);
}

TEST_F (ProductSkinBinding, DraggingTheInvisibleSliderIsOneUndoStep)
{
    loadDemo();
    Host host;
    host.setSize (400, 300);
    SkinGUI gui (&skin, 1.0);
    host.addAndMakeVisible (gui);
    uitest::runMessages (30);

    VexoSkinCompParameterSlider* slider = nullptr;

    for (int i = 0; i < gui.getNumControls(); ++i)
        if (auto* s = dynamic_cast<VexoSkinCompParameterSlider*> (gui.getControl (i)->getChild()))
            if (gui.getCompGUI (i)->getComponentID() == "Gain")
                slider = s;

    ASSERT_NE (slider, nullptr);
    EXPECT_TRUE (slider->isVisible());
    EXPECT_EQ (slider->getAlpha(), 0.0f);

    // The program's parameter slider: the value follows the total distance from the
    // press (1/500 of the range per pixel), one undo step for the gesture.
    const auto start = juce::Point<float> (40.0f, 60.0f);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    slider->mouseDown (itemtest::dragEvent (*slider, start, start, left));

    for (int dy = 25; dy <= 125; dy += 25)
        slider->mouseDrag (itemtest::dragEvent (*slider, start, start.translated (0.0f, (float) -dy), left));

    slider->mouseUp (itemtest::dragEvent (*slider, start, start.translated (0.0f, -125.0f), left));

    EXPECT_NEAR (gain.getValue(), 12.0, 1e-9) << "125 px of 500 over 48 dB";
    EXPECT_NE (dynamic_cast<HelpCompSource*> (slider), nullptr) << "its help row goes to the status bar";
    EXPECT_TRUE (host.history.canUndo());
    host.history.undo();
    EXPECT_DOUBLE_EQ (gain.getValue(), 0.0);
    EXPECT_FALSE (host.history.canUndo());

    // Readouts follow the skin's setting; the meter (display only) has no visible slider.
    EXPECT_FALSE (slider->canShowPopup());
    skin.getReadouts() = true;
    EXPECT_TRUE (slider->canShowPopup());
    EXPECT_TRUE (gui.showParameterReadouts());

    for (int i = 0; i < gui.getNumControls(); ++i)
    {
        if (gui.getCompGUI (i)->getComponentID() == "Meter")
        {
            EXPECT_FALSE (gui.getControl (i)->getChild()->isVisible());
        }
    }
}

//==============================================================================
namespace
{

/** An element with the parameters the demo skin's controls are named after. */
class SkinnedElement : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (SkinnedElement)

    SkinnedElement()
    {
        parameters.addParameter (&gain);
        parameters.addParameter (&power);
    }

    SimpleParameter gain { "gain", -24.0, 24.0, 0.0 };
    OnOffParameter power { "power", true };
};

struct SkinnedFactory : MultiFXChainElementFactory, SimpleNamableObject
{
    SkinnedFactory() { SimpleNamableObject::setName ("Orbalinde"); }
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new SkinnedElement(); }
};

} // namespace

TEST_F (ProductSkinBinding, ProductDrawsItsChosenSkinAndFallsBackWithoutOne)
{
    ScopedDataFolders folders;
    DemoSkin::writeTo (folders.commonMaker().getChildFile ("Orbalinde/skins/demo"));
    folders.writeCommon ("Orbalinde/skins/flat/skin.vexoskin", "<skin bounds=\"0, 0, 600, 400\"/>");

    MultiFxFrame frame;
    auto* product = new MultiFxProduct (frame, new SkinnedFactory());
    auto& element = *dynamic_cast<SkinnedElement*> (product->getMainElement());

    // No "default" skin: the standard editor, and a scale of 1 in the state.
    EXPECT_FALSE (product->hasSkinFile());
    {
        juce::XmlElement unskinned ("Orbalinde");
        product->toXml (unskinned, 0);
        EXPECT_DOUBLE_EQ (unskinned.getDoubleAttribute ("uiscale"), 1.0);
    }

    EXPECT_EQ (dynamic_cast<SkinGUI*> (std::unique_ptr<juce::Component> (product->createContentComponent()).get()), nullptr);

    ASSERT_TRUE (product->selectSkin ("demo"));
    ASSERT_TRUE (product->hasSkinFile());
    auto* chosen = dynamic_cast<VexoSkin*> (product->getSkin());
    ASSERT_NE (chosen, nullptr);
    EXPECT_EQ (dynamic_cast<VexoSkinComp*> (chosen->findComp ("gain"))->getParameter(), &element.gain);
    EXPECT_EQ (dynamic_cast<VexoSkinComp*> (chosen->findComp ("power"))->getParameter(), &element.power);

    chosen->setScale (1.5, true);
    EXPECT_EQ (product->getSkinBounds(), juce::Rectangle<int> (0, 0, 600, 450));
    std::unique_ptr<juce::Component> content (product->createContentComponent());
    ASSERT_NE (dynamic_cast<SkinGUI*> (content.get()), nullptr);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 600, 450)); // created with −1: keeps the scale

    // The state keeps the folder name, the scale and the readouts, and brings them back.
    chosen->getReadouts() = true;
    juce::XmlElement state ("Orbalinde");
    product->toXml (state, 0);
    EXPECT_EQ (state.getStringAttribute ("skin"), "demo");
    EXPECT_DOUBLE_EQ (state.getDoubleAttribute ("uiscale"), 1.5);
    EXPECT_TRUE (state.getBoolAttribute ("showPopups"));

    ASSERT_TRUE (product->selectSkin ("flat")); // a skin without a size counts as none
    EXPECT_FALSE (product->hasSkinFile());
    EXPECT_EQ (dynamic_cast<SkinGUI*> (std::unique_ptr<juce::Component> (product->createContentComponent()).get()), nullptr);

    product->fromXml (state, 0, nullptr);
    EXPECT_EQ (product->getSkinFile().getParentDirectory().getFileName(), "demo");
    EXPECT_TRUE (product->hasSkinFile());
    EXPECT_DOUBLE_EQ (chosen->getScale(), 1.5);
    EXPECT_TRUE (chosen->showsReadouts());

    state.removeAttribute ("uiscale");
    state.removeAttribute ("showPopups");
    product->fromXml (state, 0, nullptr);
    EXPECT_DOUBLE_EQ (chosen->getScale(), 1.0);
    EXPECT_FALSE (chosen->showsReadouts());

    content.reset();
}

} // namespace vexo_skin_test
