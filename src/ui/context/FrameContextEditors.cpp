/*
 * Finds a frame's context editor manager in the frame's attachment, which is made on first
 * request.
 */
#include "ui/context/FrameContextEditors.h"

ContextEditorManager& FrameContextEditors::forFrame (VexoFrame& frame)
{
    auto& attachment = frame.getAttachment ("contextEditors", [] { return std::make_unique<FrameContextEditors>(); });
    return static_cast<FrameContextEditors&> (attachment).manager;
}
