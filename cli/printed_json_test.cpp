// Printed JSON: C1 controls and DEL written as escapes on the way out (byte tables, a stream fed in
// pieces), and end to end on the demo account, where the terminal gets escapes and the saved plan
// keeps the text as it was.

#include "cli/printed_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;
using ::testing::Not;

struct Case {
  std::string json;
  std::string printed;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {R"({"a":[1,"b"]})", R"({"a":[1,"b"]})"},
      {"\"\xc2\x80 \xc2\x85 \xc2\x9b[31m \xc2\x9f\"", R"("\u0080 \u0085 \u009b[31m \u009f")"},
      {"\"del\x7f\"", R"("del\u007f")"},
      // Kept: U+00A0 and U+00BF (the same lead byte), letters, and the bidirectional characters,
      // which JSON readers and terminals alike take as text.
      {"\"\xc2\xa0\xc2\xbf \xc3\x85 \xe2\x80\xae \xf0\x9f\x98\x80\"", "\"\xc2\xa0\xc2\xbf \xc3\x85 \xe2\x80\xae \xf0\x9f\x98\x80\""},
      {"\"\xc2\xc2\x85\"", "\"\xc2\\u0085\""},
      {"", ""},
  };
  return table;
}

TEST(PrintedJSONTest, WritesC1ControlsAndDeleteAsEscapes) {
  for (const Case& c : cases()) EXPECT_EQ(printedJSON(c.json), c.printed) << c.printed;
  // A JSON reader gets the same value back.
  const JSONValue value = JSONValue::object({{"text", "a\xc2\x85" "b\x7f" "c\xc2\x9b"}});
  EXPECT_EQ(JSONValue::parse(printedJSON(value.serialized())), value);
}

// However the text is cut into writes, even between the two bytes of a C1 control, the stream
// writes what printedJSON() gives.
TEST(PrintedJSONTest, TheStreamRewritesAcrossWrites) {
  for (const Case& c : cases()) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.json.size() + 1}) {
      std::ostringstream target;
      {
        PrintedJSONBuffer buffer(target.rdbuf());
        std::ostream printed(&buffer);
        for (std::size_t at = 0; at < c.json.size(); at += piece) printed << c.json.substr(at, piece);
        printed.put('\n');
      }
      EXPECT_EQ(target.str(), c.printed + "\n") << c.printed << " in pieces of " << piece;
    }
  }
  // A lead byte held back at the very end is still written.
  std::ostringstream target;
  {
    PrintedJSONBuffer buffer(target.rdbuf());
    std::ostream(&buffer) << "x\xc2";
  }
  EXPECT_EQ(target.str(), "x\xc2");
}

using PrintedOutputTest = DemoCliTest;

// A value with a C1 control, DEL and a right-to-left override: the terminal text escapes all three,
// printed JSON the first two; the saved plan keeps the value exactly as given.
TEST_F(PrintedOutputTest, TerminalTextAndPrintedJSONEscapeWhatFilesKeep) {
  const std::string value = "Neu\xc2\x9b" "31m\x7f \xe2\x80\xae" "txet";
  const std::string fields = JSONValue::object({{"whatsNew", value}}).serialized();

  ASSERT_EQ(run({"listing", "write", "Quillnote", "de-DE", "--fields", fields}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Neu\\u009b31m\\x7f \\u202etxet"));
  EXPECT_THAT(out, Not(HasSubstr("\xc2\x9b")));
  EXPECT_THAT(out, Not(HasSubstr("\xe2\x80\xae")));

  ASSERT_EQ(run({"listing", "write", "Quillnote", "fr-FR", "--fields", fields, "--json"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Neu\\u009b31m\\u007f \xe2\x80\xaetxet"));
  EXPECT_THAT(out, Not(HasSubstr("\xc2\x9b")));
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
  const JSONValue report = JSONValue::parse(out);
  const std::string id = report.find("changeset_id")->stringValue().value_or("");
  EXPECT_EQ(report.find("items")->ifArray()->front().find("new")->stringValue(), value);

  changes::FileChangeSetStore store(changes::FileChangeSetStore::defaultDirectory(
      platform::Folders::fromEnvironment(environment), /*demoMode=*/true));
  EXPECT_EQ(store.load(id).items.front().newValue, value);
  const std::optional<std::string> file = platform::readFile(store.planFile(id));
  ASSERT_TRUE(file.has_value());
  EXPECT_THAT(*file, HasSubstr("Neu\xc2\x9b" "31m\x7f"));

  // An error printed as JSON is escaped the same way.
  EXPECT_EQ(run({"apps", "No\xc2\x85" "App", "--json"}), 1);
  EXPECT_THAT(err, HasSubstr("No\\u0085App"));
  EXPECT_THAT(err, Not(HasSubstr("\xc2\x85")));
}

}  // namespace
}  // namespace cvn::cli::test
