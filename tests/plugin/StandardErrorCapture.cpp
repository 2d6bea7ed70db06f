/*
 * Works on the file descriptor rather than on a stream object, so text written through stdio,
 * iostreams or directly to the descriptor lands in the same temporary file. The constructor
 * redirects, and release() undoes it once and keeps the text for later calls.
 */
#include "StandardErrorCapture.h"

#include <iostream>

#include <unistd.h>

StandardErrorCapture::StandardErrorCapture()
{
    // Text still buffered from before must leave now, or it would end up in the capture.
    std::fflush (stderr);
    std::cerr.flush();
    saved = ::dup (STDERR_FILENO);
    ::dup2 (::fileno (file), STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture() { release(); }

juce::String StandardErrorCapture::release()
{
    // Already restored: the destructor's call after an explicit release() ends here and closes
    // nothing twice.
    if (saved < 0)
        return text;

    // Buffered text belongs to the capture, so it has to go out while the descriptor still points
    // at the file.
    std::fflush (stderr);
    std::cerr.flush();
    ::dup2 (saved, STDERR_FILENO);
    ::close (saved);
    saved = -1;

    // The redirected descriptor shares its position with the file, which therefore stands at the
    // end of the text.
    std::rewind (file);
    juce::MemoryOutputStream out;
    char buffer[4096];

    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
        out.write (buffer, n);

    std::fclose (file);
    text = out.toString();
    std::fputs (text.toRawUTF8(), stderr);
    return text;
}

juce::StringArray StandardErrorCapture::faultReports (const juce::String& text)
{
    juce::StringArray faults;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("JUCE Assertion failure") || line.contains ("WARNING: ThreadSanitizer")
            || line.contains ("ERROR: AddressSanitizer") || line.contains ("runtime error:"))
            faults.add (line);

    return faults;
}
