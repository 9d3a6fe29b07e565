// Writes the five alarm sounds Alarm1.wav .. Alarm5.wav into a folder: short
// 16-bit mono PCM loops synthesised here, each with its own pattern, so the
// operator can tell the alarm kinds apart by ear.
//   mkalarmwav <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

void Put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A tone of freq Hz for ms milliseconds at amplitude amp (0..1), with short
// fades so the loop does not click; freqEnd != freq sweeps.
void Tone(std::vector<double>& s, double freq, double freqEnd, int ms, double amp)
{
    const int n = kRate * ms / 1000;
    const int fade = kRate / 200;
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double f = freq + (freqEnd - freq) * i / n;
        phase += 2 * kPi * f / kRate;
        double g = amp;
        if (i < fade)
            g *= double(i) / fade;
        if (n - i < fade)
            g *= double(n - i) / fade;
        s.push_back(g * std::sin(phase));
    }
}

void Silence(std::vector<double>& s, int ms)
{
    s.insert(s.end(), static_cast<std::size_t>(kRate * ms / 1000), 0.0);
}

bool WriteWav(const std::string& path, const std::vector<double>& s)
{
    std::string data;
    for (double v : s)
        Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    std::string out = "RIFF";
    Put32(out, static_cast<std::uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkalarmwav <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<double> s[5];
    // 1: urgent two-tone siren (video, motion, emergencies).
    for (int i = 0; i < 2; ++i) {
        Tone(s[0], 960, 960, 250, 0.6);
        Tone(s[0], 720, 720, 250, 0.6);
    }
    // 2: fast triple beep (inputs, space).
    for (int i = 0; i < 3; ++i) {
        Tone(s[1], 1200, 1200, 90, 0.5);
        Silence(s[1], 60);
    }
    Silence(s[1], 400);
    // 3: rising sweep (storage).
    Tone(s[2], 500, 1100, 600, 0.5);
    Silence(s[2], 300);
    // 4: low double beep (device state).
    Tone(s[3], 440, 440, 150, 0.5);
    Silence(s[3], 100);
    Tone(s[3], 440, 440, 150, 0.5);
    Silence(s[3], 500);
    // 5: soft chime (recording).
    Tone(s[4], 660, 660, 200, 0.35);
    Tone(s[4], 523, 523, 300, 0.35);
    Silence(s[4], 500);
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir + "/Alarm" + std::to_string(i + 1) + ".wav";
        if (!WriteWav(path, s[i])) {
            std::fprintf(stderr, "mkalarmwav: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
