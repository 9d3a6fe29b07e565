/*
 * Answers permission questions from the session's role flags; non-zero means granted.
 */
#include "admin/AdminRight.h"

#include "app/ConfigRecords.h"

namespace admin {

bool HasConfigRight() { return g_LoginSession.Right.UserManager != 0; }
bool HasRecordRight() { return g_LoginSession.Right.Record != 0; }

}  // namespace admin
