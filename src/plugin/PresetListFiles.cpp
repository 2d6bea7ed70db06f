// The presets' folders and files: where they are, reading them (older saves and saved
// states included), the browser menu, next and previous, and saving.

#include "plugin/PresetList.h"

#include <algorithm>
#include "core/BoundedFile.h"
#include "core/RepaintBeforeWork.h"
#include "core/UserMessage.h"
#include "core/VexoHistory.h"
#include "plugin/AudioProcessorLight.h"
#include "plugin/PresetChanges.h"
#include "plugin/Product.h"

namespace
{
PresetListBase::SaveFileChooser& saveChooser()
{
    static PresetListBase::SaveFileChooser chooser;
    return chooser;
}

PresetListBase::MenuIconMaker& menuIconMaker()
{
    static PresetListBase::MenuIconMaker maker;
    return maker;
}

PresetListBase::BrowserMenuShower& browserMenuShower()
{
    static PresetListBase::BrowserMenuShower shower;
    return shower;
}

std::unique_ptr<juce::Drawable> menuIcon (const juce::String& id)
{
    auto& maker = menuIconMaker();
    return maker ? maker (id) : nullptr;
}

/** Parses only as much of a file as its outer element; folders are scanned quietly. */
std::unique_ptr<juce::XmlElement> outerElementOf (const juce::File& file)
{
    return BoundedFile::readXml (file, BoundedFile::Report::no, true);
}
} // namespace

//==============================================================================
juce::File PresetListBase::getFactoryFolder() const
{
    // The presets installed into the shared data folder (which takes root) win; while it
    // holds none, every user has the ones the program brings along.
    const auto shared = Product::getCommonMakerFolder().getChildFile (subFolder);

    if (holdsPresetFiles (shared))
        return shared;

    const auto shipped = Product::getShippedMakerFolder();

    if (shipped != juce::File() && holdsPresetFiles (shipped.getChildFile (subFolder)))
        return shipped.getChildFile (subFolder);

    return shared;
}

bool PresetListBase::holdsPresetFiles (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.xml", juce::File::findFiles))
        if (entry.getFile().existsAsFile())
            return true;

    return false;
}

juce::File PresetListBase::getUserFolder() const
{
    return Product::getUserMakerFolder().getChildFile (subFolder);
}

bool PresetListBase::isInsidePresetFolders (const juce::File& file) const
{
    return file.isAChildOf (getFactoryFolder()) || file.isAChildOf (getUserFolder());
}

void PresetListBase::writeLastFile (juce::XmlElement& element)
{
    // Inside a preset folder the file is stored relative to it ("lastfolder" says which),
    // so a project moved to another machine or user still finds its preset.
    const auto file = getLastFile();

    for (auto [folderName, folder] : { std::pair { "user", getUserFolder() }, std::pair { "factory", getFactoryFolder() } })
    {
        if (file.isAChildOf (folder))
        {
            element.setAttribute ("lastfile", file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
            element.setAttribute ("lastfolder", folderName);
            return;
        }
    }

    element.setAttribute ("lastfile", file.getFullPathName());
}

juce::File PresetListBase::readLastFile (const juce::XmlElement& element) const
{
    const auto stored = element.getStringAttribute ("lastfile");

    if (stored.isEmpty())
        return {};

    // Older states hold the full path; it counts only inside the list's own folders.
    if (juce::File::isAbsolutePath (stored))
    {
        const juce::File file (stored);
        return isInsidePresetFolders (file) ? file : juce::File();
    }

    const auto folderName = element.getStringAttribute ("lastfolder");
    const auto folder = folderName == "factory" ? getFactoryFolder() : getUserFolder();
    const auto file = folder.getChildFile (stored);

    // A relative path never reaches out of its folder.
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::File PresetListBase::getLastFile()
{
    if (lastFile == juce::File())
    {
        const auto init = getFactoryFolder().getChildFile ("init.xml");

        if (init.existsAsFile())
            lastFile = init;
    }

    return lastFile;
}

Preset* PresetListBase::unwrapOlderSave (Preset* loaded)
{
    if (loaded == nullptr || loaded->getTagName() != kind || loaded->getNumAttributes() != 0
        || loaded->getNumChildElements() != 1)
        return loaded;

    std::unique_ptr<Preset> wrapper (loaded);
    auto* unwrapped = createPresetFromXml (*wrapper->getFirstChildElement());
    unwrapped->setAttribute ("type", kind);
    unwrapped->setAttribute ("presetName", wrapper->getFile().getFileNameWithoutExtension());
    unwrapped->setFile (wrapper->getFile());
    return unwrapped;
}

const juce::XmlElement* PresetListBase::findStatePreset (const juce::XmlElement& document) const
{
    // As a restore reads it (XmlAble::loadFromParent, then fromXml): the list's own
    // element, of this kind, and its first child that is not the snapshots. Finding the
    // element changes nothing of the list.
    const auto* list = const_cast<PresetListBase*> (this)->findChildXml (document);

    if (list == nullptr || list->getStringAttribute ("type") != kind)
        return nullptr;

    for (auto* child : list->getChildIterator())
        if (! child->hasTagName ("snapshots"))
            return child;

    return nullptr;
}

Preset* PresetListBase::presetInSavedState (const juce::MemoryBlock& data)
{
    const auto document = AudioProcessorLight::readStateBlock (data.getData(), (int) data.getSize());
    const auto* preset = document != nullptr ? findStatePreset (*document) : nullptr;
    return preset != nullptr ? createPresetFromXml (*preset) : nullptr;
}

Preset* PresetListBase::readLoadedFile (Preset* loaded)
{
    if (loaded == nullptr || loaded->isValid())
        return unwrapOlderSave (loaded);

    const auto file = loaded->getFile();
    const auto data = BoundedFile::readData (file, BoundedFile::Report::no);
    auto* preset = data.has_value() ? presetInSavedState (*data) : nullptr;

    if (preset == nullptr)
        return loaded;

    delete loaded;
    preset->setAttribute ("presetName", file.getFileNameWithoutExtension());
    preset->setFile (file);
    return preset;
}

Preset* PresetListBase::readPresetData (const juce::MemoryBlock& data)
{
    std::unique_ptr<Preset> preset (presetInSavedState (data));

    if (preset == nullptr)
    {
        const auto* bytes = static_cast<const char*> (data.getData());

        if (data.isEmpty() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) data.getSize()))
            return nullptr;

        const auto text = juce::String::fromUTF8 (bytes, (int) data.getSize());
        const auto document = BoundedFile::isSafeXml (text) ? juce::parseXML (text) : nullptr;

        if (document == nullptr)
            return nullptr;

        preset.reset (unwrapOlderSave (createPresetFromXml (*document)));
    }

    return preset != nullptr && isPresetOfThisKind (*preset) ? preset.release() : nullptr;
}

bool PresetListBase::isPresetOfThisKind (const juce::XmlElement& element) const
{
    return element.getStringAttribute ("type").equalsIgnoreCase (kind)
        || element.getStringAttribute ("typename").equalsIgnoreCase (kind)
        || element.getTagName().equalsIgnoreCase (kind);
}

bool PresetListBase::isPresetFileOfThisKind (const juce::File& file) const
{
    if (auto outer = outerElementOf (file))
        return isPresetOfThisKind (*outer);

    // No XML: a state the stand-alone application saved holds one of this kind.
    const auto data = BoundedFile::readData (file, BoundedFile::Report::no);
    const auto document = data.has_value() ? AudioProcessorLight::readStateBlock (data->getData(), (int) data->getSize()) : nullptr;
    const auto* preset = document != nullptr ? findStatePreset (*document) : nullptr;
    return preset != nullptr && isPresetOfThisKind (*preset);
}

Preset* PresetListBase::loadValidPresetFile (const juce::File& file)
{
    std::unique_ptr<Preset> preset (loadPresetFile (file));

    if (preset == nullptr || ! preset->isValid() || ! isPresetOfThisKind (*preset))
    {
        UserMessage::warn ("Preset not loaded",
                           "\"" + file.getFileName() + "\" is not a readable " + kind + " preset.");
        return nullptr;
    }

    return preset.release();
}

int PresetListBase::createPresetMenu (juce::PopupMenu& menu, juce::StringArray& files, int baseId)
{
    juce::PopupMenu user, factory;
    addPresetsToMenu (user, files, getUserFolder(), baseId);
    addPresetsToMenu (factory, files, getFactoryFolder(), baseId);

    menu.addSubMenu ("factory", factory, true, menuIcon ("logo"));
    menu.addSubMenu ("user", user, true, menuIcon ("user"));
    return baseId + files.size() + 1;
}

void PresetListBase::addPresetsToMenu (juce::PopupMenu& menu, juce::StringArray& files, const juce::File& folder, int baseId)
{
    if (! folder.isDirectory())
        return;

    // The folders first, then the presets, each in the order of their names as the menu
    // shows them (numbers counted as numbers, case ignored): the file system's own
    // order is no order a user can find a preset by.
    juce::Array<juce::File> folders;
    std::vector<std::pair<juce::String, juce::File>> presets;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();

        if (entry.isDirectory())
        {
            folders.add (file);
            continue;
        }

        if (! file.hasFileExtension ("xml"))
            continue;

        auto outer = outerElementOf (file);

        if (outer == nullptr || ! isPresetOfThisKind (*outer))
            continue;

        auto name = outer->hasAttribute ("presetName") ? outer->getStringAttribute ("presetName")
                                                       : outer->getStringAttribute ("name");

        if (name.isEmpty())
            name = file.getFileNameWithoutExtension();

        presets.emplace_back (name, file);
    }

    const auto byName = [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; };
    std::sort (folders.begin(), folders.end(), [&] (const juce::File& a, const juce::File& b) { return byName (a.getFileName(), b.getFileName()); });
    std::stable_sort (presets.begin(), presets.end(), [&] (const auto& a, const auto& b) { return byName (a.first, b.first); });

    for (const auto& sub : folders)
    {
        juce::PopupMenu items;
        addPresetsToMenu (items, files, sub, baseId);

        if (items.getNumItems() > 0)
            menu.addSubMenu (sub.getFileName(), items, true);
    }

    for (const auto& [name, file] : presets)
    {
        juce::PopupMenu::Item item (name);
        item.itemID = baseId + files.size();
        item.isEnabled = true;

        if (currentPreset != nullptr && file == getLastFile())
        {
            item.image = menuIcon (isCurrentPresetUnmodified() ? "checked" : "semiChecked");
            item.isTicked = item.image == nullptr;
        }

        files.add (file.getFullPathName());
        menu.addItem (std::move (item));
    }
}

juce::StringArray PresetListBase::getAllPresetFiles()
{
    juce::PopupMenu menu;
    juce::StringArray files;
    createPresetMenu (menu, files, 1);
    return files;
}

bool PresetListBase::hasNext()
{
    const auto files = getAllPresetFiles();
    const int i = files.indexOf (getLastFile().getFullPathName());
    return i >= 0 && i + 1 < files.size();
}

bool PresetListBase::hasPrevious()
{
    const auto files = getAllPresetFiles();
    return files.indexOf (getLastFile().getFullPathName()) > 0;
}

Preset* PresetListBase::loadNeighbour (int offset, VexoHistory* history)
{
    const auto files = getAllPresetFiles();
    const int i = files.indexOf (getLastFile().getFullPathName());

    if (i < 0 || ! juce::isPositiveAndBelow (i + offset, files.size()))
        return nullptr;

    auto* preset = loadValidPresetFile (juce::File (files[i + offset]));

    if (preset != nullptr)
        setCurrentPreset (preset, history, 1);

    return preset;
}

Preset* PresetListBase::loadNext (VexoHistory* history) { return loadNeighbour (1, history); }
Preset* PresetListBase::loadPrevious (VexoHistory* history) { return loadNeighbour (-1, history); }

Preset* PresetListBase::handleBrowseResult (int result, const juce::StringArray& files, VexoHistory* history)
{
    if (result <= 0 || result > files.size())
        return nullptr;

    // A refused file changes nothing, the history included: no transaction is open
    // here, so there is nothing of this choice to take back.
    auto* preset = loadValidPresetFile (juce::File (files[result - 1]));

    if (preset == nullptr)
        return nullptr;

    sendChangeMessage();

    if (history != nullptr)
        history->beginNewTransaction ("change preset");

    setCurrentPreset (preset, history, 1);
    return preset;
}

void PresetListBase::browse (VexoHistory* history, juce::Component* shownOver)
{
    juce::PopupMenu menu;
    auto files = std::make_shared<juce::StringArray>();
    createPresetMenu (menu, *files, 1);

    juce::WeakReference<PresetListBase> self (this);
    juce::WeakReference<VexoHistory> weakHistory (history);
    const bool hadHistory = history != nullptr;

    juce::Component::SafePointer<juce::Component> over (shownOver);

    std::function<void (int)> chosen = [self, files, weakHistory, hadHistory, over] (int result)
    {
        const auto load = [self, files, weakHistory, hadHistory, result]
        {
            if (auto* list = self.get(); list != nullptr && (! hadHistory || weakHistory.get() != nullptr))
                list->handleBrowseResult (result, *files, weakHistory.get());
        };

        // A large preset keeps the thread busy while it loads: the window shows again
        // what the menu covered first.
        if (result != 0 && over != nullptr)
            RepaintBeforeWork::run (*over, load);
        else
            load();
    };

    if (auto& shower = browserMenuShower())
        shower (menu, std::move (chosen));
    else
        menu.showMenuAsync ({}, std::move (chosen));
}

Preset* PresetListBase::save (const juce::File& target)
{
    auto* source = getPresetSource();

    if (source == nullptr)
        return nullptr;

    std::unique_ptr<Preset> preset (source->createPreset (this, 1));

    if (preset == nullptr)
        return nullptr;

    const auto file = target.withFileExtension ("xml");
    preset->setFile (file);
    preset->setAttribute ("presetName", file.getFileNameWithoutExtension());

    // Written beside the target first, then moved over it, so a failed write never
    // damages an existing preset.
    bool written = file.getParentDirectory().createDirectory().wasOk();

    if (written)
    {
        juce::TemporaryFile temporary (file);
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        written = preset->writeTo (temporary.getFile(), format) && temporary.overwriteTargetFileWithTemporary();
    }

    if (! written)
    {
        UserMessage::warn ("Preset not saved", "Could not write \"" + file.getFullPathName() + "\".");
        return nullptr;
    }

    // The saved state is the reference from now on.
    markUnmodified (std::make_unique<Preset> (*preset));
    currentPreset = std::move (preset);
    lastFile = file;
    sendChangeMessage();
    return currentPreset.get();
}

Preset* PresetListBase::saveNamed (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty() || trimmed.containsAnyOf ("/\\") || trimmed.contains ("..") || trimmed.containsChar (0))
    {
        UserMessage::warn ("Preset not saved", "\"" + name + "\" is not a valid preset name.");
        return nullptr;
    }

    return save (getUserFolder().getChildFile (trimmed + ".xml"));
}

void PresetListBase::setSaveFileChooser (SaveFileChooser chooser)
{
    saveChooser() = std::move (chooser);
}

void PresetListBase::setBrowserMenuShower (BrowserMenuShower shower)
{
    browserMenuShower() = std::move (shower);
}

void PresetListBase::setMenuIconMaker (MenuIconMaker maker)
{
    menuIconMaker() = std::move (maker);
}

void PresetListBase::saveAs (std::function<void (Preset*)> onSaved)
{
    auto done = [onSaved] (Preset* saved) { if (onSaved) onSaved (saved); };

    if (getPresetSource() == nullptr || ! saveChooser())
        return done (nullptr);

    // The user folder (with the kind's sub-folder) exists before the chooser opens:
    // a chooser shown a missing folder opens at an existing parent, and a preset saved
    // there is never seen by the browser or by previous and next.
    getUserFolder().createDirectory();

    const auto start = currentPreset != nullptr && currentPreset->getFile().existsAsFile() ? currentPreset->getFile()
                                                                                            : getUserFolder();
    juce::WeakReference<PresetListBase> self (this);

    saveChooser() (start, RepaintBeforeWork::choice<juce::File> (nullptr, [self, done] (const juce::File& chosen)
    {
        auto* list = self.get();
        done (list != nullptr && chosen != juce::File() ? list->save (chosen) : nullptr);
    }));
}
