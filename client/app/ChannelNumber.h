#pragma once
// Channel numbers of video-server, recorder and platform channels, read from
// the channel's name.

// The channel number at the end of a name: the whole run of digits that ends
// it ("Channel-12" -> 12); with none there, the number after the last '-'
// (reading stops at the first non-digit); 0 when there is none.
int ChannelNumberOfName(const char* name);
