/*
 * Supplies the client's paths, folder creation, text conversion and small text encoders. GetAppDir
 * falls back on GetResourceDir, which cuts the folder off GetModulePath, so a failure there
 * reaches both as an empty text or an exception. GBK and widget text both pass through UCS-4 in
 * Convert, the one place that calls iconv. The functions keep no state between calls.
 */
#include "app/StrFunc.h"

#include "app/CtrlId.h"
#include "components/blocks/Base64.h"
#include "components/blocks/Wire.h"

#include <QVariant>
#include <QWidget>

#include <md5.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

std::string GetModulePath()
{
    // Grow the buffer while the name fills it; an absurdly long name is an
    // error rather than a reason to loop on.
    for (size_t size = 261;; size *= 2) {
        if (size >= 2600)
            throw std::runtime_error("ModuleFileName is too long");
        std::string buf(size, '\0');
        // readlink cuts a long name silently and adds no zero, so only a result shorter than the
        // buffer is known to be whole. The sizes run 261, 522, 1044 and 2088; the next, 4176,
        // throws.
        const ssize_t n = readlink("/proc/self/exe", buf.data(), size);
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < size) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
    }
}

std::string GetAppDir()
{
    if (const char* env = std::getenv("IPCCLIENT_APP_DIR"); env && *env) {
        std::string dir(env);
        if (dir.back() != '/')
            dir += '/';
        return dir;
    }
    return GetResourceDir();
}

std::string GetResourceDir()
{
    const std::string path = GetModulePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

bool IsDirExist(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents come first: for "/opt/a/b" it makes "/opt/a", which in turn makes "/opt". A relative
// name without a slash succeeds only when the folder is already there.
bool MakeDirs(const std::string& pathIn)
{
    if (pathIn.size() < 2)
        return false;
    std::string path = pathIn;
    if (path.back() == '/')
        path.pop_back();
    if (IsDirExist(path))
        return true;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    // "/name": the parent is the root, which always exists.
    if (slash > 0 && !MakeDirs(path.substr(0, slash)))
        return false;
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    // Another thread or process may have created it meanwhile.
    return errno == EEXIST && IsDirExist(path);
}

void Md5HexUpper(const char* text, char* out)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &ctx);
    const std::string hex = wire::Hex(digest, sizeof digest, wire::HexCase::kUpper);
    std::memcpy(out, hex.c_str(), hex.size() + 1);
}

namespace {

const char* Ucs4Name()
{
    // QString takes its UCS-4 in the machine's own byte order, so that order is named outright.
    return std::endian::native == std::endian::little ? "UCS-4LE" : "UCS-4BE";
}

// One iconv conversion that replaces what it cannot convert instead of
// failing: a widget should still show the rest of a damaged name.
// inUnit: bytes to skip over an unconvertible input unit.
bool Convert(const char* to, const char* from, const char* in, size_t inLen, size_t inUnit,
             const char* replacement, size_t replacementLen, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char buf[4096];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        result.append(buf, static_cast<size_t>(dst - buf));
        if (rc != static_cast<size_t>(-1))
            continue;
        // The output buffer is full: what it held is already appended and src has moved on, so the
        // next round continues from there.
        if (errno == E2BIG)
            continue;
        // A bad sequence, or one cut off at the end of the input, gives one replacement, and
        // skipping inUnit bytes makes sure the loop moves on: the GBK bytes 41 81 become A and
        // U+FFFD.
        if (errno == EILSEQ || errno == EINVAL) {
            result.append(replacement, replacementLen);
            const size_t skip = std::min(inUnit, srcLeft);
            src += skip;
            srcLeft -= skip;
            continue;
        }
        ok = false;
        break;
    }
    iconv_close(cd);
    if (ok)
        out = std::move(result);
    return ok;
}

} // namespace

int AnsiToWide(std::string_view ansi, QString& wide)
{
    const char32_t bad = 0xFFFD;
    char repl[4];
    std::memcpy(repl, &bad, 4);
    std::string ucs4;
    if (!Convert(Ucs4Name(), "GBK", ansi.data(), ansi.size(), 1, repl, 4, ucs4))
        return 0;
    wide = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.data()),
                             static_cast<qsizetype>(ucs4.size() / 4));
    return 1;
}

int WideToAnsi(const QString& wide, std::string& ansi)
{
    const QList<uint> ucs4 = wide.toUcs4();
    std::string out;
    // A unit is a whole character of 4 bytes, so a character outside GBK costs one question mark
    // even where QString holds it as a surrogate pair.
    if (!Convert("GBK", Ucs4Name(), reinterpret_cast<const char*>(ucs4.constData()),
                 static_cast<size_t>(ucs4.size()) * 4, 4, "?", 1, out))
        return 0;
    ansi = std::move(out);
    return 1;
}

int SetCtrlText(QWidget* parent, int id, const QString& text)
{
    QWidget* ctrl = FindCtrl(parent, id);
    if (!ctrl)
        return 0;
    // Labels, buttons and edits carry "text"; group boxes "title"; multi-line
    // edits "plainText"; any other window shows it as its title.
    for (const char* prop : {"text", "title", "plainText"}) {
        // The first property the class declares decides; a refused write gives 0 without trying
        // the next.
        if (ctrl->metaObject()->indexOfProperty(prop) >= 0)
            return ctrl->setProperty(prop, text) ? 1 : 0;
    }
    ctrl->setWindowTitle(text);
    return 1;
}

// With the separator "," the text "a,,b," gives a, empty, b, empty (4 added), or a and b (2 added)
// when skipEmpty is set. An empty src counts as one empty field; an empty sep adds nothing.
int SplitString(const std::string& src, const std::string& sep, int skipEmpty,
                std::vector<std::string>& arr)
{
    if (sep.empty())
        return 0;
    int added = 0;
    size_t pos = 0;
    for (;;) {
        const size_t found = src.find(sep, pos);
        if (found == std::string::npos)
            break;
        if (found == pos) {
            if (!skipEmpty) {
                arr.emplace_back();
                ++added;
            }
        } else {
            arr.push_back(src.substr(pos, found - pos));
            ++added;
        }
        pos = found + sep.size();
    }
    if (pos >= src.size()) {
        if (!skipEmpty) {
            arr.emplace_back();
            ++added;
        }
    } else {
        arr.push_back(src.substr(pos));
        ++added;
    }
    return added;
}

int Base64Encode(const unsigned char* in, char* out, int len)
{
    // A len of zero or below is taken as empty input, so a negative value never turns into a huge
    // size_t.
    const std::string text = base64::Encode(in, len > 0 ? static_cast<size_t>(len) : 0);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the ampersands it writes are not escaped again. None of the
    // five characters can be the second byte of a GBK character, since those start at 0x40.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

QString GbkToWide(std::string_view ansi) {
  QString wide;
  // A failed conversion leaves wide as constructed, so the caller gets an empty text.
  AnsiToWide(ansi, wide);
  return wide;
}

std::string WideToGbk(const QString& wide) {
  std::string ansi;
  WideToAnsi(wide, ansi);
  return ansi;
}
