/*
 * Turns a panel verb and its two numbers into one seven-byte frame. FrameFor compares the verb
 * with the movement table, then the lens table, then the single verbs; the first match passes its
 * command and data bytes to Make, which adds the address and the checksum. Nothing is kept between
 * calls, and an empty result means that no frame fits the input.
 */
#include "PelcoFrames.h"

#include <cstring>
#include <string_view>

namespace pelco {

std::uint8_t Speed(int panelSpeed)
{
    // Clamping comes first, so the scaled result stays within 6..63: speed 1 gives 63 / 10 = 6,
    // speed 5 gives 31 and speed 10 gives 63.
    if (panelSpeed < 1)
        panelSpeed = 1;
    if (panelSpeed > 10)
        panelSpeed = 10;
    return static_cast<std::uint8_t>(panelSpeed * 0x3F / 10);
}

static Frame Make(int address, std::uint8_t c1, std::uint8_t c2, std::uint8_t d1, std::uint8_t d2)
{
    Frame f{0xFF, static_cast<std::uint8_t>(address), c1, c2, d1, d2, 0};
    // The leading 0xFF stays out of the sum, and the cast keeps the low eight bits. Address 1 with
    // "up" at speed 5 gives 01 + 00 + 08 + 00 + 1F = 28 hex.
    f[6] = static_cast<std::uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]);
    return f;
}

namespace {
struct Move {
    const char* verb;
    std::uint8_t cmd2;
    bool pan;
    bool tilt;
};
// A diagonal carries both direction bits: left_up is 0x04 | 0x08 = 0x0C. The two flags choose the
// axes that get a speed; the other axis is sent as 0.
constexpr Move kMoves[] = {
    {"up", 0x08, false, true},          {"down", 0x10, false, true},
    {"left", 0x04, true, false},        {"right", 0x02, true, false},
    {"left_up", 0x0C, true, true},      {"right_up", 0x0A, true, true},
    {"left_down", 0x14, true, true},    {"right_down", 0x12, true, true},
};
struct Lens {
    const char* verb;
    std::uint8_t cmd1;
    std::uint8_t cmd2;
};
constexpr Lens kLens[] = {
    {"Iris+", 0x02, 0x00},  {"Iris-", 0x04, 0x00}, {"Focus+", 0x00, 0x80},
    {"Focus-", 0x01, 0x00}, {"Zoom+", 0x00, 0x20}, {"Zoom-", 0x00, 0x40},
};
}  // namespace

std::optional<Frame> FrameFor(int address, const char* verb, int first, int second)
{
    if (!verb || address < 0 || address > 255)
        return std::nullopt;
    const std::string_view v = verb;
    for (const Move& m : kMoves)
        if (v == m.verb)
            return Make(address, 0x00, m.cmd2, m.pan ? Speed(first) : 0, m.tilt ? Speed(second) : 0);
    for (const Lens& l : kLens)
        if (v == l.verb)
            return Make(address, l.cmd1, l.cmd2, 0, 0);
    if (v == "stop")
        return Make(address, 0, 0, 0, 0);
    // The camera's automatic scan (sense bit and scan bit).
    if (v == "auto" || v == "AutoScan")
        return Make(address, 0x90, 0x00, 0, 0);
    // The number travels in one data byte, and 0 is refused for the verbs that use this check.
    auto number = [](int n) { return n >= 1 && n <= 255; };
    if (v == "PreCall")
        return number(second) ? std::optional(Make(address, 0, 0x07, 0, static_cast<std::uint8_t>(second)))
                              : std::nullopt;
    // A scan point stored as a preset; a scan line run as a pattern.
    if (v == "AddScan")
        return number(second) ? std::optional(Make(address, 0, 0x03, 0, static_cast<std::uint8_t>(second)))
                              : std::nullopt;
    if (v == "SetScan")
        return first >= 0 && first <= 255
                   ? std::optional(Make(address, 0, 0x1F, 0, static_cast<std::uint8_t>(first)))
                   : std::nullopt;
    if (v == "ActScan")
        return first >= 0 && first <= 7 ? std::optional(Make(address, 0, 0x23, 0, static_cast<std::uint8_t>(first)))
                                        : std::nullopt;
    if (v == "StopScan")
        return Make(address, 0, 0, 0, 0);
    // Auxiliary outputs 1..9: set (Open) and clear (Close).
    for (int k = 1; k <= 9; ++k) {
        // The length is compared too, so "Open10" is not taken for "Open1".
        const char digit = static_cast<char>('0' + k);
        if (v.size() == 5 && v.substr(0, 4) == "Open" && v[4] == digit)
            return Make(address, 0, 0x09, 0, static_cast<std::uint8_t>(k));
        if (v.size() == 6 && v.substr(0, 5) == "Close" && v[5] == digit)
            return Make(address, 0, 0x0B, 0, static_cast<std::uint8_t>(k));
    }
    return std::nullopt;
}

}  // namespace pelco
