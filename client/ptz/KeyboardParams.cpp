/*
 * Turns the keyboard's one-line settings into values and back, and moves the line to and from
 * disk. There are two readers: one goes by position and refuses a line that is not complete, the
 * other goes by name and keeps what it could read up to the first mismatch. The writer puts out
 * the names and order that both accept, so a change to the format has to be made in all three.
 * Saving replaces the file in one step.
 */
#include "ptz/KeyboardParams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kb {

// Keeps empty parts: n separators give n + 1 parts, and an empty text gives one empty part.
static std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

bool ParseParams(const std::string& line, Params& out, int* fieldCount)
{
    const std::vector<std::string> fields = Split(line, ',');
    if (fieldCount)
        *fieldCount = static_cast<int>(fields.size());
    // A trailing comma makes an eighth, empty field and the line is refused. The count has been
    // handed out by then, so the caller can report it.
    if (fields.size() != 7)
        return false;
    std::string v[7];
    for (int i = 0; i < 7; ++i) {
        const std::vector<std::string> parts = Split(fields[i], '=');
        // "Verify=" passes, with an empty value; only a field without "=" fails.
        if (parts.size() < 2)
            return false;   // a field without a value
        v[i] = parts[1];
    }
    // Collected in a local and copied at the end, so that no failure leaves out half filled.
    Params p;
    p.enable = std::atoi(v[0].c_str());
    p.comPort = std::atoi(v[1].c_str());
    p.baudRate = std::atoi(v[2].c_str());
    p.dataBits = std::atoi(v[3].c_str());
    // 10 and any unknown text both mean one stop bit.
    p.stopCode = v[4] == "15" ? 1 : v[4] == "20" ? 2 : 0;
    p.parity = v[5] == "ODD" ? 1 : v[5] == "EVEN" ? 2 : v[5] == "MARK" ? 3 : v[5] == "SPACE" ? 4 : 0;
    p.flow = v[6] == "HARDWARE" ? kFlowHardware : v[6] == "SOFTWARE" ? kFlowSoftware : kFlowNone;
    out = p;
    return true;
}

bool ReadPageValues(const std::string& line, PageValues& out)
{
    out = PageValues{};
    int used = 0;
    // sscanf stops at the first mismatch, and %n is stored only once the comma after StopBits has
    // matched; it does not count in n. "Switch=1,COMPort=3" gives n = 2 and used = 0, so the two
    // texts are not tried.
    const int n = std::sscanf(line.c_str(), "Switch=%d,COMPort=%d,BandRate=%d,DataBits=%d,StopBits=%d,%n", &out.sw,
                              &out.comPort, &out.baudRate, &out.dataBits, &out.stopBits, &used);
    if (n == 5 && used > 0) {
        // The two texts are at most 9 characters; a longer one is cut and
        // the rest of its field skipped.
        std::string rest = line.substr(static_cast<std::size_t>(used));
        auto text = [&rest](const char* name, std::string& value) {
            const std::string key = std::string(name) + "=";
            if (rest.compare(0, key.size(), key) != 0)
                return false;
            const std::size_t end = rest.find(',', key.size());
            value = rest.substr(key.size(), std::min<std::size_t>(9, (end == std::string::npos ? rest.size() : end) - key.size()));
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
            return true;
        };
        // FlowControl is looked for only after Verify matched, because the helper removes each
        // field it has read from the front of rest.
        if (text("Verify", out.verify))
            text("FlowControl", out.flow);
    }
    // An empty line makes sscanf return a negative number, which also counts as unread.
    return n >= 1;
}

std::string FormatLine(int sw, const std::string& comPort, int baudRate, int dataBits, int stopBits,
                       const std::string& verify, const std::string& flow)
{
    return "Switch=" + std::to_string(sw) + ",COMPort=" + comPort + ",BandRate=" + std::to_string(baudRate) +
           ",DataBits=" + std::to_string(dataBits) + ",StopBits=" + std::to_string(stopBits) +
           ",Verify=" + verify + ",FlowControl=" + flow;
}

std::string ParamsFilePath(const std::string& appDir)
{
    // Plain joining: the folder must already end in its separator.
    return appDir + kParamsFileName;
}

bool ReadParamsFile(const std::string& path, std::string& line)
{
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return false;
    char buf[kMaxLine + 1] = {};
    const std::size_t n = std::fread(buf, 1, kMaxLine, f);
    const bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    if (n < kMinFileSize && !more)
        return false;
    line.assign(buf, n);
    // Cut after the size check, so the line handed out may be shorter than the minimum.
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos)
        line.resize(nul);
    return true;
}

bool SaveParamsFile(const std::string& path, const std::string& line)
{
    // In the same folder, hence on the same file system, which rename needs to swap the file in
    // one step.
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // write may take fewer bytes than asked for, so it is repeated with the rest.
    while (done < line.size()) {
        const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // empty file.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace kb
