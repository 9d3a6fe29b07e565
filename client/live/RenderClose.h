// Closes a render taken out of its owner (under the owner's lock, so no
// frame reaches it any more): both decoders, the render, then the window.
#pragma once

#include <memory>

#include "components/render/CStreamPlayerCtrl.h"

inline void CloseRenderControl(std::unique_ptr<CStreamPlayerCtrl> render, int renderId) {
  if (!render) return;
  render->CloseDecoder(media::kKindVideo, renderId);
  render->CloseDecoder(media::kKindAudio, renderId);
  render->ReleaseRender(renderId);
}
