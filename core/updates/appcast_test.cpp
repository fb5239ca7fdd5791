/*
 * Feeds small XML documents to parseAppcast and compares the AppcastItem values that come back, or
 * the text of the UpdateError it throws. The first two tests cover which items count as releases
 * and how their fields are read, and the last covers input that is refused as a whole.
 */
#include "core/updates/appcast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/updates/update_error.h"

namespace cvn::updates {
namespace {

using ::testing::HasSubstr;

// Wraps the items in a channel and binds the corvane prefix to its namespace address, without
// which corvane:version would not be well-formed.
std::string feed(const std::string& items) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:corvane="https://brindlemoor.com/xmlns/corvane-updates">
  <channel><title>Corvane</title>)" +
         items + "</channel></rss>";
}

TEST(Appcast, ReadsTheReleasesOfAFeed) {
  const std::vector<AppcastItem> items = parseAppcast(feed(R"(
    <item>
      <title> Corvane 0.2 </title>
      <corvane:version>0.2.0</corvane:version>
      <description><![CDATA[<b>Faster</b> sales charts & fixes]]></description>
      <enclosure url="https://example.com/corvane-0.2.0.tar.gz" length="1234"
                 type="application/gzip" corvane:edSignature="c2ln"/>
    </item>
    <item>
      <corvane:version>0.1.5</corvane:version>
      <description>Notes with <em>nested</em> markup and &amp; entity.</description>
      <enclosure url="https://example.com/a.tar.gz" length="12x"/>
    </item>
    <item><title>No version</title><enclosure url="https://example.com/b" length="1"/></item>
    <item><corvane:version>9</corvane:version></item>)"));
  ASSERT_EQ(items.size(), 2u);  // items without a version or an address are no releases
  // The title loses its outer spaces, while the CDATA text keeps its tags and its bare ampersand
  // as they stand.
  EXPECT_EQ(items[0], (AppcastItem{"Corvane 0.2", "0.2.0", "<b>Faster</b> sales charts & fixes",
                                   "https://example.com/corvane-0.2.0.tar.gz", 1234, "c2ln"}));
  EXPECT_EQ(items[1].notes, "Notes with nested markup and & entity.");
  EXPECT_EQ(items[1].length, std::nullopt);  // not a decimal number
  EXPECT_EQ(items[1].signature, std::nullopt);
}

// The element and attribute have the expected local names, but their prefix is bound to another
// address, so the item has no version and is dropped.
TEST(Appcast, OnlyItsOwnNamespaceNamesTheVersionAndSignature) {
  const std::vector<AppcastItem> items = parseAppcast(R"(<rss xmlns:x="https://other.example/ns"><channel><item>
      <x:version>5.0</x:version><enclosure url="https://e.com/f" x:edSignature="c2ln"/></item></channel></rss>)");
  EXPECT_TRUE(items.empty());
}

TEST(Appcast, RefusesDocumentsThatAreNoFeed) {
  // Each pair holds a document and a fragment that the error message must contain.
  const std::pair<std::string, std::string> cases[] = {
      {"<rss><channel>", "not well-formed XML"},
      {"", "not well-formed XML"},
      {"<html><body>Not found</body></html>", "not an RSS feed"},
      // Entities could expand without bound (or read local files): no DTD is read at all.
      {R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>
          <rss><channel><item><title>&b;</title></item></channel></rss>)",
       "document type declaration"},
  };
  for (const auto& [xml, message] : cases) {
    try {
      parseAppcast(xml);
      // ADD_FAILURE does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << xml;
    } catch (const UpdateError& error) {
      EXPECT_THAT(error.what(), HasSubstr(message)) << xml;
    }
  }
}

}  // namespace
}  // namespace cvn::updates
