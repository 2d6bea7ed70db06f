/*
 * Keeps the settings and state of one plug-in instance and moves them between memory and XML
 * files. Construction takes the UI state from the common or the user's config file, whichever is
 * newer, and destruction writes it back if it changed. createPreset() and restoreState() are the
 * two directions of the state format, and the default state file passes through both.
 * loadDefault() has to run before resetToDefaultState() can fall back on the built-in state. The
 * folder overrides and the help loader are shared by all instances and affect a product's
 * construction only when set before it.
 */
#include "plugin/Product.h"
#include "core/RepaintBeforeWork.h"

#include "core/BoundedFile.h"
#include "core/UserMessage.h"
#include "plugin/PresetList.h"
#include "plugin/Translate.h"
#include "plugin/VexoFrame.h"

#ifndef ORBALINDE_COMPANY_NAME
 // The folder name under both application-data roots; with another value, existing settings and
 // default states are no longer found.
 #define ORBALINDE_COMPANY_NAME "Vexo"
#endif

#ifndef ORBALINDE_VERSION_STRING
 // Must start with a number, since getVersionString() parses it as a double: "2.10" would give
 // 2.1.
 #define ORBALINDE_VERSION_STRING "2.2"
#endif

// The build's commit id; a build script may pass the real one.
#ifndef ORBALINDE_BUILD_COMMIT
 #define ORBALINDE_BUILD_COMMIT "0000000"
#endif

namespace
{
struct SystemFolders
{
    // An empty file means "not overridden": the getters then ask the system for the location.
    juce::File common, user, program;
};

SystemFolders& systemFolders()
{
    static SystemFolders folders;
    return folders;
}

std::function<void (Product&)>& helpLoader()
{
    // A static inside the function is built at the first call, so a loader can be registered
    // during static initialisation of another source file.
    static std::function<void (Product&)> loader;
    return loader;
}

/** The time this file was compiled, from the compiler's date and time texts. */
juce::Time buildTime()
{
    const juce::String date (__DATE__); // "Mmm dd yyyy"
    const juce::String time (__TIME__); // "hh:mm:ss"
    // The position in this list is the zero-based month that juce::Time expects: "Mar" is 2.
    const auto months = juce::StringArray::fromTokens ("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", false);
    const auto parts = juce::StringArray::fromTokens (date, " ", "");
    const auto clock = juce::StringArray::fromTokens (time, ":", "");

    if (parts.size() < 3 || clock.size() < 3)
        return {};

    return juce::Time (parts[2].getIntValue(), juce::jmax (0, months.indexOf (parts[0])), parts[1].getIntValue(),
                       clock[0].getIntValue(), clock[1].getIntValue(), clock[2].getIntValue(), 0, true);
}
} // namespace

//==============================================================================
Product::SafeDefaultButton::SafeDefaultButton (Product& p)
    : juce::ButtonPropertyComponent ("save current state as default", false), product (&p)
{
    setComponentID ("SaveDefault");
    // Puts getButtonText() on the button. The base constructor could not do it, because the
    // override is not reachable until this class is being constructed.
    refresh();
}

void Product::SafeDefaultButton::buttonClicked()
{
    // The panel can outlive the product; the weak reference is null by then and the click does
    // nothing.
    if (auto* p = product.get())
        p->saveAsDefault();
}

//==============================================================================
Product::Product (VexoFrame* frameToUse, const juce::String& name)
    : frame (frameToUse)
{
    // Comes first because the data folder paths below are built from getName().
    setName (name);

    // The loader sees a product whose uiState is still null, so it must not call getUIState().
    if (auto& loader = helpLoader())
        loader (*this);

    // An empty element stands in when no file has a stored state, so uiState is never null from
    // here on.
    uiState = std::make_unique<juce::XmlElement> ("uistate");

    globalSettings = BoundedFile::readXml (getGlobalSettingsFile());

    if (globalSettings != nullptr)
        if (auto* stored = globalSettings->getChildByName ("uistate"))
            uiState = std::make_unique<juce::XmlElement> (*stored);

    // Where the common folder cannot be written (an installation owned by another
    // user), the UI state lives in the user's own settings file; the newer one counts.
    const auto userFile = getUserSettingsFile();

    // A missing file has modification time 0, so without a user file the common state stays. A
    // newer user file that does not parse or has no "uistate" changes nothing either.
    if (userFile.getLastModificationTime() > getGlobalSettingsFile().getLastModificationTime())
        if (auto user = BoundedFile::readXml (userFile))
            if (auto* stored = user->getChildByName ("uistate"))
                uiState = std::make_unique<juce::XmlElement> (*stored);

    // The copy the destructor compares with, to see whether the UI state changed during this
    // product's life.
    savedUIState = std::make_unique<juce::XmlElement> (*uiState);

    // Without the attribute the switch keeps its own default, off.
    if (globalSettings != nullptr)
        openGL.setValue (nullptr, {}, true, globalSettings->getBoolAttribute ("openGL", openGL.isOn()) ? 1.0 : 0.0);

    // The derived class is not constructed yet, so setProduct() must not call prepare() or
    // release(), which are pure virtual at this point.
    if (frameToUse != nullptr)
        frameToUse->setProduct (this);

    // The table is loaded before anyone asks for this product's texts; the frame asked
    // for its own before the product existed, so it looks them up again.
    if (auto* translate = Translate::getInstance())
        translate->loadFrom (getDataFolder().getChildFile (Translate::fileName));

    if (frameToUse != nullptr)
        frameToUse->translateTexts();

    // The help texts are looked up only now because the translation table was loaded just above.
    helpDelay.setHostName ("help delay");
    helpDelay.setHelpText (Translate::textOr ("shared", "helpDelay", "How long, in seconds, the mouse rests on a control before its help appears."));
    openGL.setHostName ("openGL");
    openGL.setHelpText (Translate::textOr ("shared", "openGL", "Draws the editor with the graphics card."));
}

Product::~Product()
{
    // With false the order of attributes counts too: the same attributes in another order are a
    // change and cause a write.
    if (! uiState->isEquivalentTo (savedUIState.get(), false))
        saveGlobalSettings();

    // Makes the weak references held by settings buttons and pending overwrite questions null
    // before the members are destroyed.
    masterReference.clear();
}

//==============================================================================
juce::File Product::getCommonMakerFolder()
{
    auto base = systemFolders().common;

    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);

    return base.getChildFile (ORBALINDE_COMPANY_NAME);
}

juce::File Product::getUserMakerFolder()
{
    auto base = systemFolders().user;

    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    return base.getChildFile (ORBALINDE_COMPANY_NAME);
}

juce::File Product::getGlobalSettingsFile()
{
    return getCommonMakerFolder().getChildFile ("config.xml");
}

juce::File Product::getUserSettingsFile()
{
    return getUserMakerFolder().getChildFile ("config.xml");
}

juce::File Product::getDataFolder()
{
    return getCommonMakerFolder().getChildFile (getName());
}

juce::File Product::getUserDataFolder()
{
    return getUserMakerFolder().getChildFile (getName());
}

juce::File Product::getDefaultStateFile()
{
    return getUserDataFolder().getChildFile ("default.xml");
}

juce::File Product::getProgramFile()
{
    const auto program = systemFolders().program;
    return program != juce::File() ? program : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File Product::getShippedMakerFolder()
{
    // The stand-alone application has it beside itself; the plug-in's binary lies one
    // folder down in its bundle ("Contents/x86_64-linux"), beside "Contents/Resources".
    const auto binaryFolder = getProgramFile().getParentDirectory();

    // The folder beside the binary is tried first and wins when both exist.
    for (const auto& folder : { binaryFolder.getChildFile ("Resources"), binaryFolder.getSiblingFile ("Resources") })
        if (folder.isDirectory())
            return folder;

    return {};
}

void Product::setSystemFolders (const juce::File& common, const juce::File& user, const juce::File& program)
{
    // All three are replaced together, so leaving out the program clears an earlier program
    // override. Paths are worked out at each call, but products already made keep the settings
    // they have read.
    systemFolders() = { common, user, program };
}

double Product::getVersionString()
{
    return juce::String (ORBALINDE_VERSION_STRING).getDoubleValue();
}

juce::String Product::getBuildDescription()
{
    return juce::String (ORBALINDE_BUILD_COMMIT) + " built " + buildTime().formatted ("%A %d. %B %H:%M:%S");
}

void Product::setHelpLoader (std::function<void (Product&)> loader)
{
    helpLoader() = std::move (loader);
}

//==============================================================================
int Product::getNumParameters()
{
    // Without a frame, or once it is gone, the product has no parameters: the count is 0 and
    // getParameter() answers null.
    if (auto* f = getFrame())
        return f->getHostParameters().size();

    return 0;
}

Parameter* Product::getParameter (int index)
{
    if (auto* f = getFrame())
        return f->getHostParameters().getParameter (index);

    return nullptr;
}

//==============================================================================
juce::Array<Product::SettingsRow> Product::getGlobalSettingsRows()
{
    // The rows point to parameters owned by the frame and by this product, so they must not be
    // kept longer than either.
    juce::Array<SettingsRow> rows;
    auto* f = getFrame();

    if (f != nullptr)
        rows.add ({ SettingsRow::Kind::parameter, &f->getPowerParameter(), {} });

    rows.add ({ SettingsRow::Kind::saveDefaultButton, nullptr, "SaveDefault" });

    if (f != nullptr)
        rows.add ({ SettingsRow::Kind::parameter, &f->getShowHelpParameter(), {} });

    rows.add ({ SettingsRow::Kind::parameter, &helpDelay, {} });

    // The row is hidden only when the attribute is present and false. Without it the row shows,
    // although the switch itself starts off.
    if (globalSettings == nullptr || globalSettings->getBoolAttribute ("openGL", true))
        rows.add ({ SettingsRow::Kind::parameter, &openGL, {} });

    return rows;
}

juce::Array<juce::PropertyComponent*> Product::createGlobalSettingsPanel()
{
    juce::Array<juce::PropertyComponent*> components;
    for (const auto& row : getGlobalSettingsRows())
    {
        // Only the button row has a null parameter, so it has to be told apart before the
        // parameter is used. A parameter that yields no component is left out, so the panel can be
        // shorter than the row list.
        if (row.kind == SettingsRow::Kind::saveDefaultButton)
            components.add (new SafeDefaultButton (*this));
        else if (auto* c = row.parameter->createPropertyComponent())
            components.add (c);
    }

    return components;
}

//==============================================================================
Preset* Product::createPreset (PresetListBase*, int flags)
{
    // Held by a unique_ptr while it is filled, then released: the caller owns the result.
    auto preset = std::make_unique<Preset> (getName(), (double) getVersion());

    // The host parameters are written with 1 whatever the caller's flags are; the flags reach only
    // the OpenGL switch.
    if (auto* f = getFrame())
        f->getHostParameters().createXml (*preset, 1);

    openGL.addToXml (*preset, flags);
    preset->addChildElement (new juce::XmlElement (*uiState));
    return preset.release();
}

// Applies the parts in turn: host parameters, UI state, OpenGL switch, then the product's own
// content through fromXml(). XML without "uistate" leaves the editor layout alone, which
// createDefaultStatePreset() relies on.
void Product::restoreState (PresetListBase*, const juce::XmlElement& xml, VexoHistory* history, int flags)
{
    if (auto* f = getFrame())
        f->getHostParameters().restoreFromXml (xml, flags, history);

    if (auto* state = xml.getChildByName ("uistate"))
        replaceUIState (*state);

    openGL.loadFromParent (xml, flags, history);
    fromXml (xml, flags, history);
}

// Assigns into the existing element instead of replacing the pointer, so references from
// getUIState() stay valid.
void Product::replaceUIState (const juce::XmlElement& state)
{
    *uiState = state;
    // Counted after the new content is in place and before the message goes out, so a listener it
    // wakes finds the new number.
    ++uiStateGeneration;

    if (auto* f = getFrame())
        f->sendChangeMessage();
}

PresetListBase* Product::getStatePresets()
{
    return dynamic_cast<PresetListBase*> (getStateObject());
}

void Product::presetChanged (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags)
{
    // A null preset means there is nothing to apply, and the live state stays as it is.
    if (preset != nullptr)
        restoreState (list, *preset, history, flags);
}

//==============================================================================
bool Product::saveAsDefault()
{
    if (! getDefaultStateFile().exists())
        return writeDefaultState();

    // The answer may come later (an asynchronous menu); the flag tells whether the
    // write happened during this call.
    auto written = std::make_shared<bool> (false);
    // The user may answer after the product is gone; the callback then finds null and writes
    // nothing.
    juce::WeakReference<Product> self (this);

    askToOverwrite ([self, written]
                    {
                        if (auto* p = self.get())
                            *written = p->writeDefaultState();
                    });

    // showMenuAsync() returns at once, so with the menu of askToOverwrite() this is false even if
    // the user confirms later. It is true only when an override calls back before returning and
    // the write succeeds.
    return *written;
}

void Product::askToOverwrite (std::function<void()> onConfirmed)
{
    juce::PopupMenu menu;
    menu.addItem (1, "overwrite current settings?");
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        RepaintBeforeWork::choice<int> (nullptr, [onConfirmed] (int result)
                        {
                            // A menu dismissed without a choice gives 0, which counts as no.
                            if (result == 1 && onConfirmed)
                                onConfirmed();
                        }));
}

bool Product::writeDefaultState()
{
    const auto file = getDefaultStateFile();
    // Also creates missing parent folders, and succeeds when the folder already exists.
    const auto folder = file.getParentDirectory().createDirectory();
    bool ok = false;

    if (folder.wasOk())
    {
        // createPreset() supplies the parameters, UI state and OpenGL switch; addToXml() adds the
        // product's own content, which restoreState() reads back with fromXml().
        std::unique_ptr<Preset> preset { createPreset (nullptr, 1) };
        addToXml (*preset, 0);

        juce::XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.lineWrapLength = 60;

        // Written to a temporary file and then moved over the old one, so a failed
        // write leaves the previous default state as it was.
        ok = preset->writeTo (file, format);
    }

    // Covers both failures, but only a folder that could not be created has a system message to
    // add.
    if (! ok)
        UserMessage::warn ("save default state", "Could not write " + file.getFullPathName()
                                                     + (folder.failed() ? ": " + folder.getErrorMessage() : juce::String()));

    return ok;
}

bool Product::saveGlobalSettings()
{
    // The file as it is now (another instance may have written it), else what was read;
    // everything but the UI state is kept as it is.
    const auto writeUIStateInto = [this] (const juce::File& file, const juce::XmlElement* fallback)
    {
        auto settings = BoundedFile::readXml (file, BoundedFile::Report::no);

        if (settings == nullptr)
            settings = fallback != nullptr ? std::make_unique<juce::XmlElement> (*fallback)
                                           : std::make_unique<juce::XmlElement> ("config");

        // The old element goes first, otherwise each save would add another "uistate" and
        // getChildByName() would keep finding the oldest.
        if (auto* old = settings->getChildByName ("uistate"))
            settings->removeChildElement (old, true);

        settings->addChildElement (new juce::XmlElement (*uiState));
        return file.getParentDirectory().createDirectory().wasOk() && settings->writeTo (file);
    };

    // The user's file is tried only after the common one failed, and starts as an empty "config"
    // if it cannot be read.
    if (! writeUIStateInto (getGlobalSettingsFile(), globalSettings.get())
        && ! writeUIStateInto (getUserSettingsFile(), nullptr))
        return false;

    // Updated only after a successful write. After a failure the difference remains, and the
    // destructor tries again.
    savedUIState = std::make_unique<juce::XmlElement> (*uiState);
    return true;
}

// Each call before the first success captures the built-in state afresh, before the file is
// applied. If the first call finds no file and the second applies one, the second call's capture
// is the one that stays.
bool Product::loadDefault()
{
    // The built-in state, for "new": taken until a default state has been applied
    // (a product whose parts come in steps looks for its default state again once
    // they all exist).
    if (! defaultStateApplied)
        if (std::unique_ptr<Preset> preset { createPreset (nullptr, 1) })
            builtInState = std::make_unique<juce::XmlElement> (*preset);

    const auto file = getDefaultStateFile();

    if (! file.exists())
        return false;

    // A default state that cannot be read is reported and left as it is; the built-in
    // defaults stay in force.
    if (auto xml = BoundedFile::readXml (file))
    {
        // No history is passed, so applying the default state records no undo step here.
        restoreState (nullptr, *xml, nullptr, 0);
        // From now on the live state comes from the file and must not be captured as the built-in
        // one.
        defaultStateApplied = true;
        return true;
    }

    return false;
}

std::unique_ptr<Preset> Product::createDefaultStatePreset()
{
    std::unique_ptr<juce::XmlElement> state;
    const auto file = getDefaultStateFile();

    if (file.existsAsFile())
        state = BoundedFile::readXml (file, BoundedFile::Report::no);

    // Copied, so that removing the layout below leaves builtInState whole for the next reset.
    if (state == nullptr && builtInState != nullptr)
        state = std::make_unique<juce::XmlElement> (*builtInState);

    if (state == nullptr)
        return nullptr;

    // The editor's layout is not part of what "new" resets.
    while (auto* layout = state->getChildByName ("uistate"))
        state->removeChildElement (layout, true);

    return std::make_unique<Preset> (*state);
}

bool Product::resetToDefaultState (VexoHistory* history)
{
    auto* list = dynamic_cast<PresetListBase*> (getStateObject());
    auto preset = createDefaultStatePreset();

    // Both are checked before anything is touched, so answering false leaves the live state
    // unchanged.
    if (list == nullptr || preset == nullptr)
        return false;

    // Both calls get the same history, which lets one undo bring back the state together with its
    // preset name and snapshots.
    list->recallState (*preset, history);
    forgetCurrentPresets (history);
    return true;
}

void Product::forgetCurrentPresets (VexoHistory* history)
{
    // Reaches only the state object's list; a product with further preset lists has to override
    // this to clear them too.
    if (auto* list = dynamic_cast<PresetListBase*> (getStateObject()))
    {
        list->forgetCurrentPreset (history);
        list->forgetSnapshots (history);
    }
}
