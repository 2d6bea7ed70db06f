#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** Reads the files trusted least (states, presets, settings, texts in user-writable
    folders): only regular files within a size limit, parsed only when their nesting
    stays within what the parsers take. Anything else is refused (and reported when
    asked); the file is never touched. */
struct BoundedFile
{
    static constexpr juce::int64 maxBytes = 16 * 1024 * 1024;
    static constexpr int maxDepth = 200;

    enum class Report { no, yes };

    /** The whole content of the file, or nothing when it is missing, not a regular
        file, larger than the limit or unreadable. */
    static std::optional<juce::MemoryBlock> readData (const juce::File& file, Report report = Report::yes,
                                                      juce::int64 limit = maxBytes);

    /** The whole text of the file, or nothing when it is missing, not a regular file,
        larger than the limit, unreadable or not text (UTF-8 or UTF-16). */
    static std::optional<juce::String> readText (const juce::File& file, Report report = Report::yes,
                                                 juce::int64 limit = maxBytes);

    /** The parsed document, or null (missing, refused, declaring a document type, too
        deep or malformed; all but a missing file reported when asked). With
        outerElementOnly only the root element and its attributes are read. */
    static std::unique_ptr<juce::XmlElement> readXml (const juce::File& file, Report report = Report::yes,
                                                      bool outerElementOnly = false);

    /** The parsed JSON, or void (missing, refused, too deeply nested or malformed). */
    static juce::var readJson (const juce::File& file, Report report = Report::yes);

    /** True when the text declares a document type or entities (the parser expands
        them without bound): such documents are refused. */
    static bool declaresDocumentType (const juce::String& text);

    /** Whether an XML text may be handed to the parser: no document type and no
        element nesting deeper than the limit. */
    static bool isSafeXml (const juce::String& text, int depthLimit = maxDepth);

    /** The deepest element nesting of an XML text (comments, declarations and CDATA
        are skipped; a self-closing element does not nest). */
    static int xmlNestingDepth (const juce::String& text);

    /** The deepest nesting of arrays and objects of a JSON text (strings skipped). */
    static int jsonNestingDepth (const juce::String& text);
};
