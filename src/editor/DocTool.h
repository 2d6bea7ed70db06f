#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Product;

/** The help database, from the maker's and the product's "help.txt" (the product's
    entries win), keyed by component ID or parameter label. Format: "@name" includes
    "name/help.txt" once (a single file name, so no path escapes the folder);
    "#key/title/options-json" starts an entry running to the next "#" line. */
class DocTool : private juce::DeletedAtShutdown
{
public:
    static DocTool* getInstance();
    static DocTool* getInstanceWithoutCreating();
    ~DocTool() override;

    /** Largest help file read; larger ones are ignored. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** Reads the maker folder's file (the parent of the data folder), then the
        product's own; for a product, the program's own texts are read first, standing
        in for every entry the files (missing, or from an older version) do not hold. */
    void loadHelp (Product* product);
    void loadHelpFrom (const juce::File& productDataFolder, bool builtInWhereMissing = false);

    void readHelpFile (const juce::File& file);

    /** Parses help text as read from a file; source names where it came from. */
    void readHelpText (const juce::String& text, const juce::String& source);

    /** Reads "name/help.txt" in the maker folder once; a name that is not a single
        plain file name is refused. */
    void includeHelpFile (const juce::String& name);

    juce::Component* findDocumentedComponent (juce::Component* component, bool force);
    juce::var getEntryForComponent (juce::Component* component);
    juce::var getEntry (const juce::String& key) const;

    juce::String getTitle (const juce::String& key) const;
    juce::String getText (const juce::String& key) const;
    juce::String getTextForComponent (juce::Component* component) const;

    /** Replaces "###key", "##key" and "#key" by the key's title, for every key. */
    juce::String renderHeadings (const juce::String& text) const;

    /** Title bold 16, "+" lines as bold 14 subheadings, other lines flowed as one
        paragraph in 12; empty for an undocumented component. */
    juce::AttributedString getHelpRichText (juce::Component* component) const;

    const juce::StringArray& getKeys() const { return keys; }
    const juce::StringArray& getIncludes() const { return includes; }

    /** Writes the program's own help files (the maker's and the product's) where they
        are missing, and over a file the program wrote before that nobody edited (an
        older version's texts); a file someone edited is left as it is. */
    static void installDefaultHelp (const juce::File& productDataFolder);

    /** A help file as the program installs it: a line with the fingerprint of the
        texts (ignored by the reader, being outside every entry), then the texts. */
    static juce::String installedText (const juce::String& text);

    /** Whether a help file's text is one the program installed and nobody edited: a
        fingerprint that matches the texts, or the text of an earlier version. */
    static bool isUneditedInstall (const juce::String& fileText);

    /** Makes every product load the help at construction (installing the default
        files first) and parameters take their help titles as host names. */
    static void registerWithProgram();

    /** The texts written by installDefaultHelp. */
    static juce::String getDefaultMakerHelp();
    static juce::String getDefaultProductHelp();

private:
    DocTool() = default;

    static bool isPlainFileName (const juce::String& name);

    juce::File dataFolder, helpFile;
    juce::StringArray includes;
    juce::WeakReference<Product> product;
    juce::DynamicObject::Ptr entries { new juce::DynamicObject() };
    juce::StringArray keys;

    static inline DocTool* instance = nullptr;
};
