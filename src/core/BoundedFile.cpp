/*
 * Loads a file as bytes, text, XML or JSON, turning away input that could block the reader, fill
 * memory or exhaust the stack of a recursive parser. Each reader builds on another: readData
 * bounds the bytes, readText checks the encoding on top of it, and readXml and readJson take that
 * text and measure its nesting before a full parse. A refusal comes back as an empty result, and
 * refuse() tells the user why only under Report::yes. Nothing is kept between calls.
 */
#include "core/BoundedFile.h"
#include "core/UserMessage.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void refuse (const juce::File& file, const juce::String& why, BoundedFile::Report report)
{
    if (report == BoundedFile::Report::yes)
        UserMessage::warn ("File not read", "\"" + file.getFullPathName() + "\" was not read: " + why + ".");
}

/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    // Runs on every return path of readData. A failed open leaves a negative descriptor, which
    // must not be closed.
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    int fd;
};

// Moves p just past the next terminator. Without one, p stops at the end of the text, so an
// unclosed comment or tag also ends the caller's scan.
bool skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    const auto length = (int) std::strlen (terminator);

    while (! p.isEmpty())
    {
        if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
        {
            p += length;
            return true;
        }

        ++p;
    }

    return false;
}
} // namespace

std::optional<juce::MemoryBlock> BoundedFile::readData (const juce::File& file, Report report, juce::int64 limit)
{
    // Returns before any call of refuse(), so a missing file goes unreported even under
    // Report::yes.
    if (file == juce::File() || ! file.exists())
        return std::nullopt;

    // Opened without blocking (a FIFO would wait for a writer forever), then checked on
    // the open descriptor, so the file read is the file tested.
    Descriptor d (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    if (d.fd < 0)
    {
        refuse (file, "it cannot be opened", report);
        return std::nullopt;
    }

    struct stat info {};

    // A directory can be opened for reading without an error, so it is turned away here, along
    // with FIFOs and devices.
    if (::fstat (d.fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        refuse (file, "it is not a regular file", report);
        return std::nullopt;
    }

    // Refuses early, before anything is read. A file of exactly limit bytes passes.
    if (info.st_size > limit)
    {
        refuse (file, "it is larger than " + juce::String (limit) + " bytes", report);
        return std::nullopt;
    }

    // The size may change under us: never read more than the limit.
    juce::MemoryBlock data;
    char chunk[65536];

    for (;;)
    {
        const auto n = ::read (d.fd, chunk, sizeof (chunk));

        if (n < 0)
        {
            refuse (file, "it cannot be read", report);
            return std::nullopt;
        }

        if (n == 0)
            break;

        // Tested before the append, so data never holds more than limit bytes: with a limit of
        // 100000, a first chunk of 65536 is kept, and a second full one would make 131072 and is
        // refused.
        if ((juce::int64) data.getSize() + n > limit)
        {
            refuse (file, "it is larger than " + juce::String (limit) + " bytes", report);
            return std::nullopt;
        }

        data.append (chunk, (size_t) n);
    }

    return data;
}

std::optional<juce::String> BoundedFile::readText (const juce::File& file, Report report, juce::int64 limit)
{
    const auto read = readData (file, report, limit);

    // readData has already reported its reason, so nothing is added here.
    if (! read.has_value())
        return std::nullopt;

    const auto& data = *read;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // A byte order mark of either order, FF FE or FE FF, marks UTF-16 and bypasses the UTF-8 check
    // below, which such bytes would fail.
    const bool utf16 = data.getSize() >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    if (! utf16 && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int) data.getSize()))
    {
        refuse (file, "it is not text", report);
        return std::nullopt;
    }

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}

std::unique_ptr<juce::XmlElement> BoundedFile::readXml (const juce::File& file, Report report, bool outerElementOnly)
{
    const auto text = readText (file, report);

    if (! text.has_value())
        return nullptr;

    // Entities a document type declares are expanded recursively and without bound.
    if (declaresDocumentType (*text))
    {
        refuse (file, "it declares a document type", report);
        return nullptr;
    }

    // Only the outer element is parsed then, which never recurses.
    if (outerElementOnly)
        return juce::XmlDocument (*text).getDocumentElement (true);

    // Measured before parsing, because the parser recurses for each nested element. A depth of
    // exactly maxDepth still passes.
    if (xmlNestingDepth (*text) > maxDepth)
    {
        refuse (file, "its elements nest too deeply", report);
        return nullptr;
    }

    auto document = juce::parseXML (*text);

    if (document == nullptr)
        refuse (file, "it is not a well-formed XML document", report);

    return document;
}

// Comments and CDATA are not told apart from markup, so a declaration merely quoted inside one
// also counts.
bool BoundedFile::declaresDocumentType (const juce::String& text)
{
    // Only where "<!" stands can a declaration begin: the keyword after it is compared
    // letter by letter, in ASCII as XML spells it (a preset of a thousand bands is
    // megabytes, and folding the case of every character took a tenth of its load).
    const auto startsWith = [] (const char* at, const char* keyword)
    {
        // Lower case is folded, so "doctype" matches too. The zero that ends the text differs from
        // every keyword letter, which stops the comparison within the text.
        for (; *keyword != 0; ++at, ++keyword)
            if ((*at >= 'a' && *at <= 'z' ? *at - ('a' - 'A') : *at) != *keyword)
                return false;

        return true;
    };

    for (const char* at = std::strstr (text.toRawUTF8(), "<!"); at != nullptr; at = std::strstr (at + 2, "<!"))
        if (startsWith (at + 2, "DOCTYPE") || startsWith (at + 2, "ENTITY"))
            return true;

    return false;
}

bool BoundedFile::isSafeXml (const juce::String& text, int depthLimit)
{
    // Applies the two checks of readXml to text already in memory.
    return ! declaresDocumentType (text) && xmlNestingDepth (text) <= depthLimit;
}

juce::var BoundedFile::readJson (const juce::File& file, Report report)
{
    const auto text = readText (file, report);

    if (! text.has_value())
        return {};

    if (jsonNestingDepth (*text) > maxDepth)
    {
        refuse (file, "its values nest too deeply", report);
        return {};
    }

    juce::var parsed;

    if (juce::JSON::parse (*text, parsed).failed())
        refuse (file, "it is not well-formed JSON", report);

    return parsed;
}

// Scans in a loop, without recursion, so deep input cannot exhaust the stack while it is measured.
// A root holding one self-closing child and one child with its own closing tag gives 2: the first
// child leaves depth at 1, the second raises it to 2.
int BoundedFile::xmlNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;

        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            skipPast (p, "-->");
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            skipPast (p, "]]>");
        }
        else if (*p == '?' || *p == '!')
        {
            skipPast (p, ">");
        }
        else if (*p == '/')
        {
            // Held at zero, so that stray closing tags cannot push the count below it and hide
            // nesting that follows.
            depth = juce::jmax (0, depth - 1);
            skipPast (p, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            juce::juce_wchar quote = 0, previous = 0;

            while (! p.isEmpty())
            {
                const auto c = p.getAndAdvance();

                // Inside quotes only the same quote character matters, so a '>' within an
                // attribute value does not end the tag.
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    // A slash just before the '>' marks a self-closing element, which adds no
                    // level.
                    if (previous != '/')
                        deepest = juce::jmax (deepest, ++depth);

                    break;
                }

                previous = c;
            }
        }
    }

    return deepest;
}

// Brackets and braces share one count and are not matched by kind, as JSON::parse judges the form
// afterwards. For {"a":[1,"]"]} the result is 2: the quoted bracket is passed over.
int BoundedFile::jsonNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string and an escaped backslash does not hide the quote after it.
            if (c == '\\' && ! p.isEmpty())
                ++p;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            deepest = juce::jmax (deepest, ++depth);
        }
        else if (c == ']' || c == '}')
        {
            // Held at zero for the same reason as in xmlNestingDepth.
            depth = juce::jmax (0, depth - 1);
        }
    }

    return deepest;
}
