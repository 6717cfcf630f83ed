#pragma once
// The handlers of the three pages that have no tab in the running window
// (face search, face registration, text recognition) and the remote picture
// receiver that feeds the face search.
#include <QString>

#include "workflows/PictureReceiver.h"

namespace velmora {

struct WorkflowContext;

// Connects the buttons of the three pages to their handlers and the data of
// pictureReceiver to the face search. When pictureReceiver cannot listen (its port taken), the
// status line says that remote pictures cannot be received; the rest of the
// window works as ever. The context's window, state and prompts must outlive
// the window's controls.
void installRecognitionPages(WorkflowContext& context);

// The status line text for a frame the receiver refused: a remote peer's
// mistakes are a line in the status, never a message box.
QString refusedFrameText(PictureReceiver::Refusal refusal);

// The status line text shown when the receiver's port cannot be listened on.
QString receiverUnavailableText(quint16 port);

}  // namespace velmora
