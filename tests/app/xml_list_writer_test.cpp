// The list writer and the spliced save against the XML library itself: the
// same lists built as nodes and printed by the library must give the same
// bytes, whatever the text holds and wherever the lists sit.
#include "ConfigTestEnv.h"

#include "app/ConfigDocument.h"
#include "app/XmlListWriter.h"

namespace {

class XmlListWriterTest : public ConfigTest {};

struct Item {
  const char* name;
  std::string text;
};

const std::vector<Item>& Items() {
  static const std::vector<Item> items = {
      {"Plain", "camera-1"},
      {"Empty", ""},
      {"Markup", "a<b>&c\"d'e"},
      {"Control", "tab\there\x01"},
      {"Gbk", Gbk("录像机一号")},
      {"Spaces", "  lead and trail  "},
  };
  return items;
}

// The same lists as nodes of the XML library: the reference the writer must match.
void BuildAsNodes(TiXmlElement* list, int groups) {
  for (int g = 0; g < groups; ++g) {
    TiXmlElement* e = AppendElement(list, "Entry");
    for (const Item& it : Items()) AppendTextElement(e, it.name, it.text.c_str());
    AppendIntElement(e, "Number", -42 + g);
    TiXmlElement* inner = AppendElement(e, "Inner");
    AppendIntElement(inner, "Zero", 0);
    AppendTextElement(inner, "Path", "/x/y");
    TiXmlElement* named = AppendTextElement(e, "Named", "n&m");
    named->SetAttribute("nType", g - 1);
  }
}

std::string BuildAsText(int depth, int groups) {
  XmlListWriter out(depth);
  for (int g = 0; g < groups; ++g) {
    out.Open("Entry");
    for (const Item& it : Items()) out.Text(it.name, it.text);
    out.Int("Number", -42 + g);
    out.Open("Inner");
    out.Int("Zero", 0);
    out.Text("Path", "/x/y");
    out.Close();
    out.Text("Named", "n&m", "nType", g - 1);
    out.Close();
  }
  return out.str();
}

constexpr const char* kDoc =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "<!-- kept as it is -->\n"
    "<Root version=\"2\">\n"
    "  <Foreign a='x'>text<b/></Foreign>\n"
    "  <Top></Top>\n"
    "  <Deep><Deeper><List/></Deeper></Deep>\n"
    "  <Unused></Unused>\n"
    "</Root>\n";

TEST_F(XmlListWriterTest, SplicedSaveMatchesTheLibrarysPrintByteForByte) {
  TiXmlDocument nodes, text;
  nodes.Parse(kDoc);
  text.Parse(kDoc);
  auto lists = [](TiXmlDocument& d) {
    TiXmlElement* root = d.RootElement();
    return std::array<TiXmlElement*, 3>{
        root->FirstChildElement("Top"),
        root->FirstChildElement("Deep")->FirstChildElement("Deeper")->FirstChildElement("List"),
        root->FirstChildElement("Unused")};
  };
  auto n = lists(nodes);
  BuildAsNodes(n[0], 3);
  BuildAsNodes(n[1], 2);
  ASSERT_TRUE(SaveConfigDocument(nodes, Config("nodes.xml").string()));

  auto t = lists(text);
  const std::string top = BuildAsText(2, 3), deep = BuildAsText(4, 2);
  // Given out of document order, and one list empty.
  ASSERT_TRUE(SaveConfigDocumentWith(text, Config("text.xml").string(),
                                     {{t[1], deep}, {t[2], ""}, {t[0], top}}));
  EXPECT_EQ(ReadBytes(Config("text.xml")), ReadBytes(Config("nodes.xml")));
  EXPECT_EQ(FileMode(Config("text.xml")), 0600u);

  // The document given is left as it was: a second save writes the same.
  ASSERT_TRUE(SaveConfigDocumentWith(text, Config("again.xml").string(), {{t[1], deep}, {t[0], top}}));
  EXPECT_EQ(ReadBytes(Config("again.xml")), ReadBytes(Config("nodes.xml")));

  // And what was written reads back as the text it was given.
  TiXmlDocument back;
  ASSERT_TRUE(back.LoadFile(Config("text.xml").c_str()));
  const TiXmlElement* entry = back.RootElement()->FirstChildElement("Top")->FirstChildElement("Entry");
  ASSERT_NE(entry, nullptr);
  for (const Item& it : Items()) {
    if (it.text.find("  ") == std::string::npos) {  // the library condenses runs of spaces on reading
      EXPECT_EQ(GetElementText(entry->FirstChildElement(it.name), it.name), it.text) << it.name;
    }
  }
}

}  // namespace
