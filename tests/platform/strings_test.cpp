#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "platform/StringTable.h"

using platform::StringTable;

namespace {

QString EnglishPack() { return QString::fromUtf8(std::getenv("QJ_TEST_BINARY_DIR")) + "/bin/strings/en"; }

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Strings : public ::testing::Test {
protected:
    ~Strings() override { platform::UseBuiltInTable(); }
};

}  // namespace

TEST_F(Strings, BuiltInTableIsSimplifiedChinese)
{
    EXPECT_EQ(LoadStr(275), QString::fromUtf8("正在登录..."));
    EXPECT_TRUE(LoadStr(4000000000u).isEmpty());  // unknown id: empty text
}

TEST_F(Strings, EnglishPackBesideTheExecutableReplacesTheTable)
{
    ASSERT_TRUE(platform::LoadLanguagePack(EnglishPack()));
    EXPECT_EQ(LoadStr(228), QStringLiteral("The program is running..."));
    EXPECT_EQ(LoadStr(275), QStringLiteral("Login..."));
    platform::UseBuiltInTable();
    EXPECT_EQ(LoadStr(275), QString::fromUtf8("正在登录..."));
}

TEST_F(Strings, PackReplacesTheWholeTableAndAMissingPackChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two area files merged; the pack knows 275 but not 228.
    WriteFile(dir.filePath("a.txt"), "275\tEntrando...\n");
    WriteFile(dir.filePath("b.txt"), "9001\tOtro\n");
    WriteFile(dir.filePath("notes.md"), "228\tnot a table file\n");

    EXPECT_FALSE(platform::LoadLanguagePack(dir.filePath("missing")));
    EXPECT_EQ(LoadStr(275), QString::fromUtf8("正在登录..."));

    ASSERT_TRUE(platform::LoadLanguagePack(dir.path()));
    EXPECT_EQ(LoadStr(275), QStringLiteral("Entrando..."));
    EXPECT_EQ(LoadStr(9001), QStringLiteral("Otro"));
    EXPECT_TRUE(LoadStr(228).isEmpty());  // replaced, not merged over the built-in table

    // A single file is a pack too; an empty one is refused.
    WriteFile(dir.filePath("empty.txt"), "# nothing\n");
    EXPECT_FALSE(platform::LoadLanguagePack(dir.filePath("empty.txt")));
    EXPECT_EQ(LoadStr(9001), QStringLiteral("Otro"));
    ASSERT_TRUE(platform::LoadLanguagePack(dir.filePath("a.txt")));
    EXPECT_TRUE(LoadStr(9001).isEmpty());
}

TEST(StringTableFormat, LinesEscapesAndComments)
{
    QHash<UINT, QString> t;
    StringTable::ParseTable(QString::fromUtf8("\xEF\xBB\xBF"
                                              "1\tfirst\r\n"
                                              "# 2\tcomment\n"
                                              "\n"
                                              "3\tline\\nbreak\\ttab\\\\slash\\q\n"
                                              "4\t\n"
                                              "x5\tbad id\n"
                                              "6 no tab\n"
                                              "7\ta\tb\n"
                                              "1\tsecond\n"),
                            "t.txt", t);
    EXPECT_EQ(t.value(1), QStringLiteral("second"));  // a duplicate: the later line wins (and is logged)
    EXPECT_FALSE(t.contains(2));
    EXPECT_EQ(t.value(3), QStringLiteral("line\nbreak\ttab\\slash\\q"));
    ASSERT_TRUE(t.contains(4));
    EXPECT_TRUE(t.value(4).isEmpty());
    EXPECT_FALSE(t.contains(5));
    EXPECT_FALSE(t.contains(6));
    EXPECT_EQ(t.value(7), QStringLiteral("a\tb"));
    EXPECT_EQ(t.size(), 4);
}

// Areas add their strings in files of their own: an id given twice would
// show whichever file happens to load last.
TEST(ShippedStringTables, EachIdOnceAndTheSameIdsInEveryLanguage)
{
    const QString root = QString::fromUtf8(std::getenv("QJ_TEST_SOURCE_DIR")) + "/client/res/strings";
    QMap<QString, QMap<int, QString>> byLanguage;  // language -> id -> file
    for (const QString& lang : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QMap<int, QString>& ids = byLanguage[lang];
        const QDir dir(root + "/" + lang);
        for (const QString& name : dir.entryList({"*.txt"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            for (const QByteArray& line : f.readAll().split('\n')) {
                const int tab = line.indexOf('\t');
                bool number = false;
                const int id = tab > 0 ? line.left(tab).toInt(&number) : 0;
                if (!number) continue;
                EXPECT_FALSE(ids.contains(id)) << lang.toStdString() << ": id " << id << " in "
                                               << ids.value(id).toStdString() << " and " << name.toStdString();
                ids.insert(id, name);
            }
        }
    }
    ASSERT_TRUE(byLanguage.contains("zh_CN"));
    for (auto it = byLanguage.begin(); it != byLanguage.end(); ++it)
        EXPECT_EQ(it.value().keys(), byLanguage.value("zh_CN").keys()) << it.key().toStdString();
}

static bool IsChinese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF)  // Han
           || (u >= 0x3000 && u <= 0x303F)                               // CJK punctuation
           || (u >= 0xFF00 && u <= 0xFFEF);                              // full-width forms
}

// Each entry speaks its table's language: an English entry holds no Chinese
// (a copied Chinese entry shows up on an English page), and a Chinese entry
// holds Chinese unless it is a name both tables keep as it stands.
TEST(ShippedStringTables, EachEntryInItsTablesLanguage)
{
    const QString root = QString::fromUtf8(std::getenv("QJ_TEST_SOURCE_DIR")) + "/client/res/strings";
    // Names kept in Latin letters in the Chinese table: an abbreviation, the
    // stream names a video server's channel records carry in their stored
    // names, and the default record scheme's stored name.
    const QSet<UINT> latinInChinese = {426, 588, 589, 590, 591, 592, 775};

    QHash<UINT, QString> en, zh;
    ASSERT_TRUE(StringTable::ReadTable(root + "/en", en));
    ASSERT_TRUE(StringTable::ReadTable(root + "/zh_CN", zh));
    for (auto it = en.cbegin(); it != en.cend(); ++it)
        EXPECT_FALSE(std::any_of(it.value().cbegin(), it.value().cend(), IsChinese))
            << "en " << it.key() << ": " << it.value().toStdString();
    for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
        QString text = it.value();
        text.remove(QRegularExpression(QStringLiteral("%[0-9]*[a-zA-Z]|%[0-9]+")));  // format fields
        const bool latin = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
        const bool chinese = std::any_of(text.cbegin(), text.cend(), IsChinese);
        EXPECT_TRUE(chinese || !latin || latinInChinese.contains(it.key()))
            << "zh_CN " << it.key() << ": " << it.value().toStdString();
    }
    for (UINT id : latinInChinese) EXPECT_EQ(zh.value(id), en.value(id)) << id;
}

// The English manual names the English captions.
TEST(ShippedManuals, TheEnglishManualHoldsNoChinese)
{
    QFile f(QString::fromUtf8(std::getenv("QJ_TEST_SOURCE_DIR")) + "/client/res/manual/EN.md");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int number = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        ++number;
        const QString text = QString::fromUtf8(line);
        EXPECT_FALSE(std::any_of(text.cbegin(), text.cend(), IsChinese)) << "EN.md:" << number << ": " << line.toStdString();
    }
}
