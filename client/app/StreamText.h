#pragma once
// How a channel's stored stream text (its Resolution) is read. "cif" asks for
// the sub stream; every other text asks for the main stream, including the
// "D1", "720P" and similar texts older installations stored. A video server's
// channel records carry their channel in it instead ("10", "20", ...; its
// "cif" record is the first channel's sub stream).

// True for the sub-stream text "cif".
bool IsSubStreamText(const char* text);

// The suffix the stream addresses of cameras and recorder channels carry:
// "cif" for the sub stream, "" for the main stream.
const char* StreamSuffix(const char* text);

// The text a video server's address carries after "h264-": the channel pick
// when the text is one (digits only), else "" (the first channel's main
// stream). Not used for "cif", which has an address of its own.
const char* VideoServerStreamText(const char* text);
