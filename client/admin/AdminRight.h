// Who may administer: the logged-in user's role grants "configuration
// management" (UserManager); a name alone grants nothing.
#pragma once

#include "platform/WinTypes.h"

namespace admin {

// The message every administration path shows when the right is missing.
constexpr UINT kStrNoConfigRight = 39462;
constexpr UINT kStrNoUserRight = 556;
constexpr UINT kStrNoRecordRight = 285;

bool HasConfigRight();
bool HasRecordRight();

}  // namespace admin
