// The stand-alone application's first step, before the framework's application object
// starts: its window needs an X display. The framework's window constructor does not
// survive a display it could not open (the process ends on a segmentation fault), so
// without one the application says so in plain words and exits with status 1 before
// any window is made. Compiled into the stand-alone application only: a plug-in never
// ends its host's process.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
/** Opens the display as the framework will (the one DISPLAY names) and closes it
    again; without one, tells why and ends the process. */
struct DisplayCheck
{
    DisplayCheck()
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
            return;
        }

        const char* name = std::getenv ("DISPLAY");
        const bool named = name != nullptr && *name != 0;
        std::fprintf (stderr,
                      "Orbalinde needs a graphical display, and %s%s%s.\n"
                      "Start it from a desktop session, or on a virtual display (xvfb-run -a Orbalinde).\n",
                      named ? "the X display \"" : "no X display is set (DISPLAY is empty)",
                      named ? name : "",
                      named ? "\" cannot be opened" : "");
        std::fflush (stderr);

        // Nothing of the program has started yet: no state to save, nothing to stop.
        std::_Exit (1);
    }
};

const DisplayCheck displayCheck;
} // namespace
