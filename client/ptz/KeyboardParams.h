// The serial PTZ keyboard's settings and their file, KeyboardParams.txt in
// the program folder: one line without a line end,
//   Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE
#pragma once

#include <string>

namespace kb {

constexpr char kParamsFileName[] = "KeyboardParams.txt";
// A shorter file holds no valid line.
constexpr std::size_t kMinFileSize = 50;
// At most this many bytes of the file are read.
constexpr std::size_t kMaxLine = 127;

enum FlowControl : int { kFlowNone = 0, kFlowHardware = 1, kFlowSoftware = 2 };

// What the controller applies, in the order of the line.
struct Params {
    int enable = 0;
    int comPort = 0;
    int baudRate = 0;
    int dataBits = 0;
    int stopCode = 0;   // 0 one stop bit, 1 one and a half, 2 two
    int parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int flow = kFlowNone;
};

// Parses a line by field position (names are not looked at): exactly seven
// fields each holding "="; false leaves out unchanged.
bool ParseParams(const std::string& line, Params& out, int* fieldCount = nullptr);

// The page's values of a line (the reading format; Verify and FlowControl
// cut to 9 characters). Fields after a mismatch keep their defaults (0 and
// empty); false when not even Switch could be read.
struct PageValues {
    int sw = 0;
    int comPort = 0;
    int baudRate = 0;
    int dataBits = 0;
    int stopBits = 0;       // times ten: 10, 15, 20
    std::string verify;     // "NONE", "ODD", "EVEN" (or what the file holds)
    std::string flow;       // "NONE", "HARDWARE", "SOFTWARE"
};
bool ReadPageValues(const std::string& line, PageValues& out);
// The writing format; comPort is the edit's text as typed.
std::string FormatLine(int sw, const std::string& comPort, int baudRate, int dataBits, int stopBits,
                       const std::string& verify, const std::string& flow);

// "<folder>KeyboardParams.txt".
std::string ParamsFilePath(const std::string& appDir);
// The file's first bytes (at most 127); false when it cannot be read or is
// shorter than 50 bytes.
bool ReadParamsFile(const std::string& path, std::string& line);
// Writes the line whole through a temporary file and a rename, readable by
// its owner only; false when it cannot.
bool SaveParamsFile(const std::string& path, const std::string& line);

}  // namespace kb
