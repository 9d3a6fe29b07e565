#include "app/CtrlId.h"
#include "app/StrFunc.h"

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string Gbk(const char* utf8)
{
    std::string out;
    EXPECT_EQ(WideToAnsi(QString::fromUtf8(utf8), out), 1);
    return out;
}

TEST(SplitString, Table)
{
    struct Case {
        std::string src, sep;
        int skip;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a\r\n\r\nb", "\r\n", 1, {"a", "b"}},
        {"a\r\n\r\nb", "\r\n", 0, {"a", "", "b"}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {"a,b,", ",", 1, {"a", "b"}},
        {",a", ",", 0, {"", "a"}},
        {"", ",", 0, {""}},
        {"", ",", 1, {}},
        {"abc", ",", 1, {"abc"}},
        {"a,b", "", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arr{"kept"};
        const int n = SplitString(c.src, c.sep, c.skip, arr);
        std::vector<std::string> want{"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.src;
        EXPECT_EQ(arr, want) << c.src;
    }
}

TEST(Base64Encode, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, want] : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        const int len = static_cast<int>(std::strlen(in));
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(in), out, len),
                  static_cast<int>(std::strlen(want)));
        EXPECT_STREQ(out, want);
    }
    const unsigned char bytes[] = {0x00, 0xFF, 0xFE, 0x80};
    char out[16];
    EXPECT_EQ(Base64Encode(bytes, out, 4), 8);
    EXPECT_STREQ(out, "AP/+gA==");
}

TEST(Md5HexUpper, Rfc1321Vectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [in, want] : cases) {
        char out[33];
        std::memset(out, 'x', sizeof out);
        Md5HexUpper(in, out);
        EXPECT_STREQ(out, want) << in;
    }
}

TEST(GbkConversion, RoundTripAndDamage)
{
    EXPECT_EQ(Gbk("北京站"), "\xB1\xB1\xBE\xA9\xD5\xBE");
    QString wide;
    ASSERT_EQ(AnsiToWide("\xB1\xB1\xBE\xA9\xD5\xBE" "a", wide), 1);
    EXPECT_EQ(wide, QString::fromUtf8("北京站a"));
    // A lone lead byte and a byte GBK does not use leave the rest readable.
    ASSERT_EQ(AnsiToWide(std::string_view("a\xFF" "b\xB1", 4), wide), 1);
    EXPECT_EQ(wide, QString::fromUtf8("a\uFFFDb\uFFFD"));
    // A character GBK lacks becomes '?'.
    EXPECT_EQ(Gbk("x\U0001F600y"), "x?y");
    ASSERT_EQ(AnsiToWide("", wide), 1);
    EXPECT_TRUE(wide.isEmpty());
}

TEST(GbkCuts, CountAndLeft)
{
    const std::string bj = Gbk("北京");
    EXPECT_EQ(GbkCharCount(bj + "a"), 3);
    EXPECT_EQ(GbkCharCount(""), 0);
    EXPECT_EQ(GbkLeft(bj + "a", 1), Gbk("北"));
    EXPECT_EQ(GbkLeft(bj + "a", 2), bj);
    EXPECT_EQ(GbkLeft(bj + "a", 3), bj + "a");
    EXPECT_EQ(GbkLeft(bj + "a", 9), bj + "a");
    EXPECT_EQ(GbkLeft(bj, 0), "");
    // A text that ends in a lone lead byte: the byte is one character and no
    // walk reads past it (the buffer has no terminator for ASan to forgive).
    const std::unique_ptr<char[]> raw(new char[2]{'a', '\xB1'});
    const std::string_view lone(raw.get(), 2);
    EXPECT_EQ(GbkCharCount(lone), 2);
    EXPECT_EQ(GbkLeft(lone, 5), std::string(lone));
    EXPECT_EQ(GbkLeft(lone, 1), "a");
    EXPECT_TRUE(GbkCharsMatch(lone, std::string_view("A\xB1", 2)));
    EXPECT_FALSE(GbkCharsMatch(lone, "ab"));
}

TEST(Pinyin, RangeEndsCarryTheirLetter)
{
    // First and last character of each range, by letter.
    const std::pair<char, const char*> ends[] = {
        {'a', "啊澳"}, {'b', "芭怖"}, {'c', "擦错"}, {'d', "搭堕"}, {'e', "蛾贰"}, {'f', "发咐"},
        {'g', "噶过"}, {'h', "哈祸"}, {'j', "击骏"}, {'k', "喀阔"}, {'l', "垃络"}, {'m', "妈穆"},
        {'n', "拿诺"}, {'o', "哦沤"}, {'p', "啪瀑"}, {'q', "期群"}, {'r', "然弱"}, {'s', "撒所"},
        {'t', "塌唾"}, {'w', "挖误"}, {'x', "昔迅"}, {'y', "压孕"}, {'z', "匝座"},
    };
    for (const auto& [letter, chars] : ends) {
        const std::string g = Gbk(chars);
        ASSERT_EQ(g.size(), 4u) << chars;
        for (int i = 0; i < 2; ++i) {
            const auto lead = static_cast<unsigned char>(g[2 * i]);
            const auto trail = static_cast<unsigned char>(g[2 * i + 1]);
            EXPECT_TRUE(GetPinyinInitial(lead, trail, letter)) << chars << i;
            EXPECT_FALSE(GetPinyinInitial(lead, trail, letter == 'z' ? 'a' : letter + 1));
        }
    }
    // Outside every range: below the first, Level-2, full-width punctuation.
    for (const char* c : {"亍", "，", "丂"}) {
        const std::string g = Gbk(c);
        for (char l = 'a'; l <= 'z'; ++l)
            EXPECT_FALSE(GetPinyinInitial(static_cast<unsigned char>(g[0]),
                                          static_cast<unsigned char>(g[1]), l)) << c << l;
    }
    EXPECT_FALSE(GetPinyinInitial(0xB0, 0xA0, 'a'));
    EXPECT_FALSE(GetPinyinInitial(0xD7, 0xFA, 'z'));
}

TEST(Pinyin, SearchMatches)
{
    struct Case {
        const char* text;
        const char* query;
        bool anywhere;
        bool want;
    };
    const Case cases[] = {
        {"北京站", "bj", false, true},
        {"北京站", "BJ", false, true},
        {"北京站", "北j", false, true},
        {"北京站", "bjzx", false, false},
        {"北京", "j*", false, false},
        {"北京站", "*z", false, true},
        {"北京站", "*j*", false, true},
        {"京站", "*j*", false, false},
        {"北京站", "b**j", false, false},
        {"北京站", "j***", false, false},
        {"北京站", "b*z", false, true},
        {"北京站", "b*j", false, false},
        {"abd", "ab*bd", false, true},
        {"abd", "ab*bdd", false, false},
        {"北京站", "*", false, true},
        {"北京站", "**", false, true},
        {"北京站", "", false, true},
        {"", "", false, false},
        {"北京站", "jz", true, true},
        {"北京站", "jb", true, false},
        {"a*b", "*b", true, true},
        {"亍", "c", false, false},
        {"，", "d", false, false},
        {"Cam-01", "cam", false, true},
        {"Cam-01", "*01", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PinyinInitialMatch(Gbk(c.text), Gbk(c.query), c.anywhere, '*'), c.want)
            << c.text << " / " << c.query << " anywhere=" << c.anywhere;
    }
    EXPECT_FALSE(PinyinInitialMatch("abc", "a", false, static_cast<char>(0xB1)));
}

TEST(Paths, AppDirAndModulePath)
{
    const std::string module = GetModulePath();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module.substr(module.rfind('/') + 1), "test_app_strfunc");

    unsetenv("IPCCLIENT_APP_DIR");
    EXPECT_EQ(GetAppDir(), module.substr(0, module.rfind('/') + 1));
    setenv("IPCCLIENT_APP_DIR", "/tmp/other", 1);
    EXPECT_EQ(GetAppDir(), "/tmp/other/");
    setenv("IPCCLIENT_APP_DIR", "/tmp/other/", 1);
    EXPECT_EQ(GetAppDir(), "/tmp/other/");
    unsetenv("IPCCLIENT_APP_DIR");
}

TEST(Paths, MakeDirs)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("qj_makedirs_" + std::to_string(getpid()));
    fs::remove_all(base);
    const std::string deep = (base / "a" / "b" / "Title-Log").string();
    EXPECT_TRUE(MakeDirs(deep + "/"));
    EXPECT_TRUE(IsDirExist(deep));
    EXPECT_TRUE(MakeDirs(deep));  // already there
    std::ofstream(base / "file") << "x";
    EXPECT_FALSE(MakeDirs((base / "file" / "sub").string()));
    EXPECT_FALSE(IsDirExist((base / "file").string()));
    EXPECT_FALSE(MakeDirs("/"));
    EXPECT_FALSE(MakeDirs("relative"));
    fs::remove_all(base);
}

TEST(SetCtrlText, ByControlId)
{
    QWidget parent;
    auto* label = new QLabel(&parent);
    SetCtrlId(label, 1001);
    auto* box = new QGroupBox(&parent);
    SetCtrlId(box, 1002);
    EXPECT_EQ(SetCtrlText(&parent, 1001, QString::fromUtf8("通道")), 1);
    EXPECT_EQ(label->text(), QString::fromUtf8("通道"));
    EXPECT_EQ(SetCtrlText(&parent, 1002, "Group"), 1);
    EXPECT_EQ(box->title(), "Group");
    EXPECT_EQ(SetCtrlText(&parent, 1003, "none"), 0);
    EXPECT_EQ(SetCtrlText(nullptr, 1001, "none"), 0);
}

} // namespace
