#pragma once

/** Plugs the curve sources' editors into their models: the editor panels and list
    rows of drawn envelopes, LFOs and envelope followers, and the rows of an
    envelope's segment list. */
struct CurveEditors
{
    static void registerWithProgram();
};
