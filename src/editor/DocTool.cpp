/*
 * Holds the help entries in one shared object, parsed from plain text, and answers titles, texts
 * and styled text for keys and components. registerWithProgram hooks it in: for a product, the
 * default files are installed or updated first, then loadHelp feeds the built-in texts and the
 * files to readHelpText, where a later entry replaces an earlier one of the same key. Lookups go
 * through getEntry, and "#key" references are turned into titles only when a text is asked for.
 * The creation lock covers the instance pointer, not the entries.
 */
#include "editor/DocTool.h"
#include "core/BoundedFile.h"
#include "params/Parameter.h"
#include "plugin/Product.h"
#include "ui/look/ShottyLook.h"

namespace
{
juce::CriticalSection& creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// True while the constructor runs. The lock can be entered again by the same thread, so this flag
// is what stops a nested getInstance from making a second object; that call gets null.
bool constructing = false;

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    return lines;
}
} // namespace

DocTool* DocTool::getInstance()
{
    const juce::ScopedLock sl (creationLock());

    if (instance == nullptr && ! constructing)
    {
        const juce::ScopedValueSetter<bool> guard (constructing, true);
        instance = new DocTool();
    }

    return instance;
}

DocTool* DocTool::getInstanceWithoutCreating()
{
    const juce::ScopedLock sl (creationLock());
    return instance;
}

DocTool::~DocTool()
{
    const juce::ScopedLock sl (creationLock());

    // Clears the pointer so that a later getInstance makes a new object instead of returning a
    // deleted one.
    if (instance == this)
        instance = nullptr;
}

//==============================================================================
void DocTool::loadHelp (Product* p)
{
    product = p;

    // A null product only clears the reference; the entries read before stay.
    if (p != nullptr)
        loadHelpFrom (p->getDataFolder(), true);
}

void DocTool::loadHelpFrom (const juce::File& productDataFolder, bool builtInWhereMissing)
{
    entries = new juce::DynamicObject();
    dataFolder = productDataFolder;
    helpFile = dataFolder.getChildFile ("help.txt");

    const auto makerFile = dataFolder.getParentDirectory().getChildFile ("help.txt");

    // A user who cannot write the data folders finds no help files there (the program
    // installs them only where it may write), and a file an older version installed
    // lacks the newer controls: the program's own texts are read first, so that they
    // stand in for every entry the files do not have, and what a file says wins.
    if (builtInWhereMissing)
    {
        readHelpText (getDefaultMakerHelp(), "built-in maker help");
        readHelpText (getDefaultProductHelp(), "built-in product help");
    }

    // The order is the precedence, since readHelpText overwrites by key: built-in texts, then the
    // maker's file, then the product's.
    readHelpFile (makerFile);
    readHelpFile (helpFile);
}

bool DocTool::isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\")
           && ! juce::File::isAbsolutePath (name) && ! name.containsChar (0);
}

// The name is looked up in the maker folder, whichever file asked for it. Repeats are stopped by
// readHelpText, not here.
void DocTool::includeHelpFile (const juce::String& name)
{
    if (! isPlainFileName (name))
        return;

    readHelpFile (dataFolder.getParentDirectory().getChildFile (name).getChildFile ("help.txt"));
}

void DocTool::readHelpFile (const juce::File& file)
{
    const auto text = BoundedFile::readText (file, BoundedFile::Report::no, maxFileBytes);

    // A file that yields no text adds nothing and leaves the entries as they were.
    if (text.has_value())
        readHelpText (*text, file.getFullPathName());
}

// A line parser with one state: entry is null until the first "#" line. Before that, "@" lines are
// includes and others are ignored; after it, whatever does not start with "#" is entry text, even
// a line starting with "@".
void DocTool::readHelpText (const juce::String& text, const juce::String& source)
{
    if (text.isEmpty())
        return;

    const auto lines = splitLines (text);
    juce::DynamicObject::Ptr entry;
    juce::String entryText;

    auto finishEntry = [&] {
        if (entry != nullptr)
            entry->setProperty ("text", entryText);

        entry = nullptr;
        entryText.clear();
    };

    for (const auto& line : lines)
    {
        if (line.startsWithChar ('#'))
        {
            finishEntry();

            // "#gain/Gain/{"multi":true}" gives the key "gain", the title "Gain" and an options
            // object; "#gain" alone takes its key as title and has void options. A slash always
            // ends a field, so neither titles nor options can contain one.
            const auto fields = juce::StringArray::fromTokens (line.removeCharacters ("#"), "/", "");
            const auto key = fields[0];
            const auto title = fields.size() > 1 ? fields[1] : key;
            const auto options = fields.size() > 2 ? juce::JSON::parse (fields[2]) : juce::var();

            entry = new juce::DynamicObject();
            entry->setProperty ("key", key);
            entry->setProperty ("title", title);
            entry->setProperty ("text", juce::String());
            entry->setProperty ("options", options);
            entry->setProperty ("multi", options.getProperty ("multi", {}));
            entry->setProperty ("source", source);

            // The table and the local pointer share one object, so the text that finishEntry sets
            // later shows up in the table as well.
            entries->setProperty (key, juce::var (entry.get()));
            keys.addIfNotAlreadyThere (key);
        }
        else if (entry != nullptr)
        {
            entryText << line << "\n";
        }
        else if (line.startsWithChar ('@'))
        {
            const auto name = line.removeCharacters ("@").trim();

            if (! includes.contains (name))
            {
                // Recorded before reading, so two files that include each other do not recurse
                // forever. The included file is parsed completely before the next line here, so
                // this file's own entries override its entries.
                includes.add (name);
                includeHelpFile (name);
            }
        }
    }

    // The last entry has no "#" line after it to store its text.
    finishEntry();
}

//==============================================================================
juce::var DocTool::getEntry (const juce::String& key) const
{
    // Unknown and empty keys give a void var, whose getProperty returns the default; getTitle and
    // getText therefore answer an empty string without checking.
    if (key.isEmpty() || ! entries->hasProperty (key))
        return {};

    return entries->getProperty (key);
}

// Walks from the component up through its parents to the first with a documented ID; with force,
// any non-empty ID will do. Null when none is found.
juce::Component* DocTool::findDocumentedComponent (juce::Component* component, bool force)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        const auto id = c->getComponentID();

        if (id.isNotEmpty() && (force || getEntry (id).isObject()))
            return c;
    }

    return nullptr;
}

juce::var DocTool::getEntryForComponent (juce::Component* component)
{
    if (auto* documented = findDocumentedComponent (component, false))
        return getEntry (documented->getComponentID());

    return {};
}

juce::String DocTool::getTitle (const juce::String& key) const
{
    return getEntry (key).getProperty ("title", {}).toString();
}

juce::String DocTool::getText (const juce::String& key) const
{
    return renderHeadings (getEntry (key).getProperty ("text", {}).toString());
}

juce::String DocTool::getTextForComponent (juce::Component* component) const
{
    return component != nullptr ? getText (component->getComponentID()) : juce::String();
}

juce::String DocTool::renderHeadings (const juce::String& text) const
{
    auto result = text;

    for (const auto& key : keys)
    {
        const auto title = getTitle (key);
        // The longest marker goes first: replacing "#gain" first would turn "###gain" into
        // "##Gain".
        result = result.replace ("###" + key, title).replace ("##" + key, title).replace ("#" + key, title);
    }

    return result;
}

juce::AttributedString DocTool::getHelpRichText (juce::Component* component) const
{
    juce::AttributedString result;
    juce::var entry;

    for (auto* c = component; c != nullptr && ! entry.isObject(); c = c->getParentComponent())
        entry = getEntry (c->getComponentID());

    if (! entry.isObject())
        return result;

    const auto title = entry.getProperty ("title", {}).toString();
    const auto text = renderHeadings (entry.getProperty ("text", {}).toString());

    if (title.isNotEmpty())
    {
        result.append (title, juce::Font (16.0f, juce::Font::bold));
        result.append ("\n");
    }

    for (const auto& line : splitLines (text))
    {
        if (line.startsWithChar ('+'))
        {
            result.append ("\n\n");
            result.append (line.removeCharacters ("+").trim(), juce::Font (14.0f, juce::Font::bold));
            result.append ("\n");
            continue;
        }

        // Lines are joined by one space unless the text is empty or already ends in whitespace, as
        // after a heading. "Turns the" and "level up" become "Turns the level up", and a blank
        // line starts no new paragraph.
        const auto built = result.getText();

        if (built.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (built.getLastCharacter()))
            result.append (" ");

        result.append (line, juce::Font (12.0f));
    }

    // Colours the text present at this moment, so it must follow the last append.
    result.setColour (ShottyLook::getInstance()->textColour);
    return result;
}

//==============================================================================
namespace
{
// Must not start with "#" or "@", or the reader would act on the line. If the wording changes,
// files written with the old one count as edited and are no longer updated.
constexpr const char* fingerprintPrefix = "Orbalinde's own help texts, as it installs them (an edited file is kept): ";

/** The texts earlier versions installed, without a fingerprint line: such a file holds
    nobody's edits and is replaced by the program's texts of today. */
constexpr juce::uint64 earlierInstalledTexts[] = {
    0xdf2241a80565ea7cull, 0x276c2eb047084cbull,  0xf41987244be53584ull, 0xf1f2f217b0ebc863ull, // maker
    0x421ab30d1d4a0a3bull, 0xa218427e6d91d68bull, 0x43947d975e1d9194ull, 0xfbb8a03531beda07ull, // product
    0x1d38b3ce87acedaaull, 0x38ca04ae09d814d6ull, 0x83270f5b966cd1ddull, 0xc3b3a2402cc3a8faull,
};

juce::String fingerprintOf (const juce::String& text)
{
    return juce::String::toHexString ((juce::int64) text.hashCode64());
}
} // namespace

juce::String DocTool::installedText (const juce::String& text)
{
    return fingerprintPrefix + fingerprintOf (text) + "\n\n" + text;
}

bool DocTool::isUneditedInstall (const juce::String& fileText)
{
    // A file this version or a later one wrote starts with the fingerprint of the rest.
    if (fileText.startsWith (fingerprintPrefix))
    {
        const auto firstLine = fileText.upToFirstOccurrenceOf ("\n", false, false);
        // The first blank line is the one installedText puts after the fingerprint, so blank lines
        // within the texts stay part of what is hashed.
        const auto rest = fileText.fromFirstOccurrenceOf ("\n\n", false, false);
        return firstLine.fromFirstOccurrenceOf (fingerprintPrefix, false, false) == fingerprintOf (rest);
    }

    const auto hash = (juce::uint64) fileText.hashCode64();

    for (auto earlier : earlierInstalledTexts)
        if (hash == earlier)
            return true;

    return false;
}

void DocTool::installDefaultHelp (const juce::File& productDataFolder)
{
    // Missing files are written; a file the program wrote earlier and nobody edited is
    // brought up to date (its texts may be wrong or lack controls); an edited file stays.
    auto install = [] (const juce::File& file, const juce::String& text) {
        const auto wanted = installedText (text);

        if (file.exists())
        {
            const auto current = BoundedFile::readText (file, BoundedFile::Report::no, maxFileBytes);

            // Left alone are a file that cannot be read, one already up to date, which saves a
            // rewrite at every start, and one somebody edited.
            if (! current.has_value() || *current == wanted || ! isUneditedInstall (*current))
                return;
        }
        else if (! file.getParentDirectory().createDirectory())
        {
            return;
        }

        // The "\n" endings matter: isUneditedInstall looks for "\n\n" and hashes the text as
        // installed, so other endings could make an untouched file look edited.
        file.replaceWithText (wanted, false, false, "\n");
    };

    install (productDataFolder.getParentDirectory().getChildFile ("help.txt"), getDefaultMakerHelp());
    install (productDataFolder.getChildFile ("help.txt"), getDefaultProductHelp());
}

void DocTool::registerWithProgram()
{
    // Installing comes first so that loading reads the updated files. The object is shared, so its
    // entries are those of the product loaded last.
    Product::setHelpLoader ([] (Product& p) {
        installDefaultHelp (p.getDataFolder());
        getInstance()->loadHelp (&p);
    });

    Parameter::setHelpTitleLookup ([] (const juce::String& key) {
        // Asking for a title does not create the help object; until one exists the title is empty.
        if (auto* help = getInstanceWithoutCreating())
            return help->getTitle (key);

        return juce::String();
    });
}
