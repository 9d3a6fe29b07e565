// The pre-scan of peer XML: what it lets through and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "components/blocks/XmlBounds.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(XmlBounds, CountsEveryElementTheParserWouldBuild) {
  const xmlbounds::Limits limits{3, 5, 2};
  struct Case {
    std::string xml;
    bool within;
  };
  const Case cases[] = {
      {R"(<?xml version="1.0"?><a x="1"><b/><c>t</c></a>)", true},
      {"<a><b><c/></b></a>", true},                               // depth 3
      {"<a><b><c><d/></c></b></a>", false},                       // depth 4
      {"<a/><a/><a/><a/><a/>", true},                             // five elements
      {"<a/><a/><a/><a/><a/><a/>", false},                        // six
      {"<a><!-- <b><c><d> --></a>", true},                        // markup in a comment is text
      {"<a><![CDATA[<b><c><d>]]></a>", true},
      {R"(<a v="/>"><b><c><d>)", false},                          // "/>" in a value closes nothing
      {R"(<a v='>'><b><c><d>)", false},                           // nor does '>'
      {R"(<a v='/>'><b v='/>'><c v='/>'><d v='/>'>)", false},     // nor "/>" in single quotes
      {"<a b=x/><b/><c/>", true},                                 // an unquoted value before "/>"
      {"<!DOCTYPE a><a><b><c/></b></a>", true},
      {"<?pi><a><b><c><d>", false},                               // a stray "<?" hides nothing
      {"<!x><a><b><c><d>", false},
      {"<a>\x80<\x80><\x80><\x80>", false},                      // high bytes start names too
      {"<_><_><_><_>", false},
      {"< a>< b>< c>< d>", true},                                 // not elements to the parser
      {"<a></a><b></b><c></c>", true},                            // closed tags lower the depth
      {R"(<a x="1" y='2'/>)", true},
      {R"(<a x="1" y="2" z="3"/>)", false},                      // three attributes on one element
      {R"(<a x="y=1" z="w=2"/>)", true},                          // '=' in a value is no attribute
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlbounds::Within(c.xml, limits), c.within) << c.xml;
}

TEST(XmlBounds, TheReasonNamesTheBound) {
  EXPECT_NE(xmlbounds::Check(Repeat("<a>", 22000)).find("nested deeper than 32"), std::string::npos);
  EXPECT_NE(xmlbounds::Check(Repeat("<a/>", 20001)).find("more than 20000 elements"), std::string::npos);
  EXPECT_EQ(xmlbounds::Check(Repeat("<a/>", 20000)), "");
  EXPECT_NE(xmlbounds::Check("<a" + Repeat(" b=\"\"", 257) + "/>").find("more than 256 attributes"),
            std::string::npos);
}

}  // namespace
