#pragma once

/** Moves the display's pointer to (x, y) on the screen through a connection of the
    tests' own, and waits until the server has moved it: the motion that makes for the
    program's windows has been sent to the program by then (the program's own request
    would wait in its connection until something flushed it, and the motion could reach
    the program events later). False where no display can be opened. */
bool moveDisplayPointer (int x, int y);
