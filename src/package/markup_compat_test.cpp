/*
 * Checks which branch resolve_markup_compatibility picks from bodies wrapped in an
 * AlternateContent that binds mc, wps, wpg, w14 and o, with only the wps and wpg namespaces
 * understood.
 */
#include "package/markup_compat.h"

#include <gtest/gtest.h>

#include "package/xml_query.h"
#include "shared/core/bytes.h"

namespace ondrel::package {
namespace {

constexpr std::string_view wps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
constexpr std::string_view wpg = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
const std::string_view understood[] = {wps, wpg};

// The id attribute of the branch chosen for an AlternateContent with this body.
std::string chosen(std::string body) {
  // w14 is bound but not understood, "unbound" is never declared, and o binds an unrelated
  // namespace, so Choice and Fallback under o are not markup-compatibility elements.
  std::string xml =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:wps=\"" + std::string(wps) + "\" xmlns:wpg=\"" + std::string(wpg) +
      "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" xmlns:o=\"urn:other\">" + body +
      "</mc:AlternateContent>";
  auto doc = parse_xml(as_bytes(xml));
  EXPECT_TRUE(doc);
  const XmlElement* branch = resolve_markup_compatibility(*doc->document_element(), understood);
  // "none" means no branch was chosen; "?" means the chosen branch has no id.
  if (!branch) return "none";
  return std::string(attr_unqualified(*branch, "id").value_or("?"));
}

TEST(MarkupCompatibility, PicksTheFirstUnderstoodBranch) {
  EXPECT_EQ(chosen("<mc:Choice Requires=\"wps\" id=\"c\"/><mc:Fallback id=\"f\"/>"), "c");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"w14\" id=\"c\"/><mc:Fallback id=\"f\"/>"), "f");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"wps  wpg\" id=\"both\"/>"), "both");
  // One token that is not understood fails the whole Choice, even when the others are.
  EXPECT_EQ(chosen("<mc:Choice Requires=\"wps w14\" id=\"mixed\"/><mc:Fallback id=\"f\"/>"), "f");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"  \" id=\"blank\"/>"), "blank");
  EXPECT_EQ(chosen("<mc:Choice id=\"free\"/>"), "free");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"wps\" id=\"one\"/><mc:Choice Requires=\"wpg\" id=\"two\"/>"), "one");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"unbound\" id=\"c\"/><mc:Fallback id=\"f\"/>"), "f");
  EXPECT_EQ(chosen("<mc:Choice Requires=\"w14\" id=\"c\"/>"), "none");
  // A Fallback counts only after every Choice fails, even when it comes first.
  EXPECT_EQ(chosen("<mc:Fallback id=\"early\"/><mc:Choice Requires=\"w14\" id=\"c\"/>"), "early");
  EXPECT_EQ(chosen("<o:Choice id=\"c\"/><o:Fallback id=\"f\"/>"), "none");
}

}  // namespace
}  // namespace ondrel::package
