/*
 * Keeps the version text out of the header, so changing it recompiles one source.
 */
#pragma once
namespace platform {
const char* BuildVersion();
}
