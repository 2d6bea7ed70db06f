/*
 * Looks up display texts in a two-level JSON table, category then key, held by one shared
 * instance. loadFrom fills the table; text marks a failed lookup visibly, while textOr falls back
 * to the caller's wording.
 */
#include "plugin/Translate.h"
#include "core/BoundedFile.h"

JUCE_IMPLEMENT_SINGLETON (Translate)

Translate::~Translate()
{
    // Otherwise the singleton holder would keep pointing at the deleted object.
    clearSingletonInstance();
}

juce::String Translate::text (const juce::String& category, const juce::String& key,
                              const juce::StringPairArray& replacements) const
{
    if (table.isVoid())
        return "$" + key + "$";

    const auto usedCategory = category.isEmpty() ? juce::String (defaultCategory) : category;
    // An Identifier must not be empty, so an empty key becomes one space; a missing category
    // yields void, hence an empty string.
    auto result = table[juce::Identifier (usedCategory)][juce::Identifier (key.isEmpty() ? " " : key)].toString();

    if (result.isEmpty())
        return "!! " + category + "." + key + " !!";

    // Replacements run in turn over the whole result, so a value containing "$b$" is expanded too
    // if b comes later.
    for (const auto& name : replacements.getAllKeys())
        result = result.replace ("$" + name + "$", replacements[name]);

    return result;
}

juce::String Translate::lookup (const juce::String& category, const juce::String& key,
                                const juce::StringPairArray& replacements)
{
    if (auto* instance = getInstance())
        return instance->text (category, key, replacements);

    return "$" + key + "$";
}

juce::String Translate::textOr (const juce::String& category, const juce::String& key, const juce::String& plainText)
{
    auto* instance = getInstance();

    if (instance == nullptr || ! instance->hasTable())
        return plainText;

    const auto usedCategory = category.isEmpty() ? juce::String (defaultCategory) : category;
    const auto found = instance->table[juce::Identifier (usedCategory)][juce::Identifier (key.isEmpty() ? " " : key)].toString();
    return found.isNotEmpty() ? found : plainText;
}

void Translate::loadFrom (const juce::File& file)
{
    // Dropped first, so a failed load cannot leave earlier texts in force.
    table = juce::var();

    auto parsed = BoundedFile::readJson (file);

    if (parsed.getDynamicObject() != nullptr)
        table = parsed;
}
