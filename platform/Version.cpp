/*
 * Supplies the version text as a literal, valid for the whole run.
 */
#include "platform/Version.h"

namespace platform {
const char* BuildVersion() { return "0.1"; }
}
