// This node's MAC text: the hardware address of the first interface that is
// not the loopback, as six upper-case two-digit hexadecimal numbers joined by
// hyphens. It names this node toward platform parents.
#pragma once

#include <cstddef>
#include <string>

// "%02X-%02X-%02X-%02X-%02X-%02X" of six bytes.
std::string FormatMacText(const unsigned char mac[6]);
// The text of the first non-loopback interface with a hardware address;
// empty when there is none.
std::string ReadLocalMacText();
