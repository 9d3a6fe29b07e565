#pragma once
// A linear pre-scan of XML text received from a peer, run before the XML
// library sees it. The library's parse time grows with the square of the
// nesting depth and with the square of one element's attribute count, so one
// small body nested thousands deep would stall the thread parsing it for many
// seconds; such a body is refused instead.
//
// The scan counts at least every element the library would build (it never
// skips text that the library would parse as markup), so a body it passes
// holds no deeper nesting and no more elements than its limits.

#include <cstddef>
#include <string>
#include <string_view>

namespace xmlbounds {

struct Limits {
  int maxDepth = 32;
  std::size_t maxElements = 20000;
  std::size_t maxAttributes = 256;  // of one element
};

// Device control bodies: one element, a page of records at most.
constexpr Limits kDeviceLimits{8, 512, 64};
// Documents handed on by a device, replies of web services (cloud account,
// device maintenance): lists of devices with their channels.
constexpr Limits kServiceLimits{32, 65536, 256};

// Empty when the text is within the limits; otherwise why it is not (for a
// log line).
std::string Check(std::string_view xml, const Limits& limits = Limits{});
inline bool Within(std::string_view xml, const Limits& limits = Limits{}) { return Check(xml, limits).empty(); }

}  // namespace xmlbounds
