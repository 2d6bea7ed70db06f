#include "support/DisplayPointer.h"

#include <X11/Xlib.h>

bool moveDisplayPointer (int x, int y)
{
    // Opened once for the process; the display outlives every test.
    static Display* const display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XWarpPointer (display, 0L, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
    XSync (display, False);
    return true;
}
