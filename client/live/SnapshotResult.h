// The result of a render's snapshot as an int: the render's own result when
// it reports one, else 0 (asked).
#pragma once

#include <type_traits>

template <class Render>
int SnapshotResult(Render* render, int renderId, int format, const char* pathPrefix) {
  if constexpr (std::is_void_v<decltype(render->Snapshot(renderId, format, pathPrefix))>) {
    render->Snapshot(renderId, format, pathPrefix);
    return 0;
  } else {
    return static_cast<int>(render->Snapshot(renderId, format, pathPrefix));
  }
}
