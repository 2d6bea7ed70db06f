// The program's own help texts must not rename what hosts already show: a help title
// of a parameter label is the parameter's host name.

#include "editor/DocTool.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"

#include <gtest/gtest.h>

namespace help_host_names_test
{

// Takes the names of the frame's, the scene's, one band's and the instance settings' parameters,
// installs and loads the default help, registers it, then takes the names again and compares them
// index by index. The help hooks are static, so the test clears them at the end.
TEST (ProgramHelp, KeepsEveryHostParameterName)
{
    auto frame = std::make_unique<MultiFxFrame>();
    auto* product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // the frame owns it
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
    ASSERT_NE (eq, nullptr);
    auto& scene = eq->getScene();
    auto* band = scene.createBand (nullptr, 0, 0.5, 0.0);
    ASSERT_NE (band, nullptr);

    auto hostNames = [&] {
        juce::StringArray names;

        for (auto* p : frame->getParameters())
            names.add (p->getName (512));

        // The host's list, the scene's and a band's parameters, and the instance
        // settings.
        for (int i = 0; i < scene.getNumParameters(); ++i)
            if (auto* p = scene.getParameter (i))
                names.add (p->getHostName());

        for (auto* p : band->getParameters())
            names.add (p->getHostName());

        // The casts give the braced list a single element type, which the loop needs to deduce it.
        for (auto* p : { static_cast<Parameter*> (&eq->getLinPhase()), static_cast<Parameter*> (&eq->getChooseOnCreate()),
                         static_cast<Parameter*> (&eq->getGainQInteraction()), static_cast<Parameter*> (&eq->getDotScale()),
                         static_cast<Parameter*> (&eq->getReferenceGroup()) })
            names.add (p->getHostName());

        return names;
    };

    const auto before = hostNames();
    ASSERT_GT (before.size(), 3);

    // createTempFile only picks an unused name, so the help lies two levels below it; the cleanup
    // climbs from Orbalinde past Vexo to delete that top folder.
    const auto folder = juce::File::createTempFile ("help").getChildFile ("Vexo").getChildFile ("Orbalinde");
    DocTool::installDefaultHelp (folder);
    DocTool::getInstance()->loadHelpFrom (folder);
    DocTool::registerWithProgram();

    const auto after = hostNames();
    ASSERT_EQ (after.size(), before.size());

    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i], before[i]);
    // Shows that help was really loaded: without any, the names above would match and prove
    // nothing.
    EXPECT_EQ (DocTool::getInstance()->getTitle ("Bypass"), "global enabled") << "documented, under its own name";

    // Cleared before the DocTool is deleted, so that no later lookup goes through a hook to a
    // deleted object.
    Product::setHelpLoader (nullptr);
    Parameter::setHelpTitleLookup (nullptr);
    delete DocTool::getInstanceWithoutCreating();
    folder.getParentDirectory().getParentDirectory().deleteRecursively();
}

} // namespace help_host_names_test
