#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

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
    EXPECT_EQ(LoadStr(228), QStringLiteral("The program is runing..."));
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
