#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** The process-wide help and tooltip texts: a JSON object of categories, each of key ->
    text, replaced by a product's own file (fileName) when it is made. Message thread;
    only the creation of the instance is locked. */
class Translate : public juce::DeletedAtShutdown
{
public:
    /** The table file's name inside the product data folder. */
    static constexpr const char* fileName = "translation.json";

    /** The category used when a lookup names none. */
    static constexpr const char* defaultCategory = "default";

    Translate() = default;
    ~Translate() override;

    /** The text of key in category (the default category when empty), with every
        "$name$" replaced by its value. Without a table: "$key$"; without the entry:
        "!! category.key !!". */
    juce::String text (const juce::String& category, const juce::String& key,
                       const juce::StringPairArray& replacements = {}) const;

    /** Shorthand for getInstance()->text (...), answering "$key$" when there is no
        instance. */
    static juce::String lookup (const juce::String& category, const juce::String& key,
                                const juce::StringPairArray& replacements = {});

    /** The table's text of key in category when the table has one, else the plain
        text given: what callers show, so a missing or partial table never shows its
        placeholders to the user. */
    static juce::String textOr (const juce::String& category, const juce::String& key, const juce::String& plainText);

    /** Replaces the table with the parsed file; a missing or unparsable file, or one
        whose top level is not an object, leaves no table. */
    void loadFrom (const juce::File& file);

    /** Replaces the table (void for none). */
    void setTable (const juce::var& newTable) { table = newTable; }
    bool hasTable() const { return ! table.isVoid(); }

    /** getInstance(): the instance, created on first use under a process-wide lock;
        a call made while the instance is being created gets null. */
    JUCE_DECLARE_SINGLETON (Translate, false)

private:
    juce::var table;

    JUCE_DECLARE_NON_COPYABLE (Translate)
};
