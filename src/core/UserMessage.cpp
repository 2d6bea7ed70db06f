/*
 * Routes a warning to the installed handler, or else to the log and, where a display exists, an
 * alert box.
 */
#include "core/UserMessage.h"

namespace
{
UserMessage::Handler& handler()
{
    // Built on first use, so code running during static initialisation already finds it.
    static UserMessage::Handler h;
    return h;
}
} // namespace

void UserMessage::warn (const juce::String& title, const juce::String& text)
{
    if (auto& h = handler())
    {
        h (title, text);
        return;
    }

    juce::Logger::writeToLog (title + ": " + text);

    // Asks for an existing message manager only, so a run without one does not create it here.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
}

void UserMessage::setHandler (Handler h)
{
    handler() = std::move (h);
}
