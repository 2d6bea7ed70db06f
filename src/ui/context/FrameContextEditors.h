#pragma once

#include "core/ContextEditorManager.h"
#include "plugin/VexoFrame.h"

/** What a frame keeps for its editor windows' context editors: the manager and its one
    scene, made current. */
struct FrameContextEditors : FrameAttachment
{
    FrameContextEditors() { manager.setCurrentScene (&scene); }

    /** The manager the frame keeps, made on first use. */
    static ContextEditorManager& forFrame (VexoFrame& frame);

    ContextEditorManager manager;
    ContextEditorManagerScene scene { &manager };
};
