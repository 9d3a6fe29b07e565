// Any reply body of the cloud account service through both device list
// readers; the lists are emptied again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ConfigRecords.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudDeviceHost.h"

namespace {
void NoSchemes() {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  SetRecSchemeLoader(NoSchemes);  // no scheme file is read or written while fuzzing
  const std::string text(reinterpret_cast<const char*>(data), size);
  LoadCloudDevList(text.c_str());
  NullCloudDeviceHost host;
  AddCloudDevList(text.c_str(), host);
  if (g_lstDevInfo.size() > static_cast<std::size_t>(kMaxCloudDevices) * (kMaxCloudNvrChannels + 1) * 2)
    __builtin_trap();
  g_lstDevInfo.clear();
  for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
    delete s;
  g_lstRecSchemeInfo.clear();
  return 0;
}
