/*
 * Exercises the screenshot uploader in layers: reading a PNG's size from hand-made header bytes,
 * collecting files from a real temporary folder, and planning or running an upload against
 * scripted answers. The file helpers are the base of both the planning and the step fixture, so
 * those tests work on real files and differ in what they send them through. Refusals are compared
 * by their full message text. Where a refusal must come before any network use, the test ends by
 * checking that the recorded request lists are empty.
 */
#include "core/uploads/screenshot_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"
#include "core/platform/files.h"
#include "core/uploads/asset_upload.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::uploads::ScreenshotUpload {
namespace {

using api::ASCError;
using api::JSONValue;
using cvn::testing::caughtASCError;
using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
namespace t = cvn::localization::testing;

// The first bytes of a PNG of `width` x `height`: signature, IHDR chunk, then `rest`.
std::string png(std::uint32_t width, std::uint32_t height, std::string rest = "IDAT") {
  // The length 16 is passed explicitly because the literal holds zero bytes, at which a plain C
  // string would end: 8 signature bytes, 4 of chunk length, 4 of chunk type.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    // Writes the size with its highest byte first, as PNG stores it: 1290 is 0x050A and becomes 00
    // 00 05 0A.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes + std::string("\x08\x06\0\0\0", 5) + rest;
}

TEST(PNGSize, ReadsTheIHDRSizeAndNothingElse) {
  EXPECT_EQ(pngSize(png(1290, 2796)), (PixelSize{1290, 2796}));
  // 24 bytes are just enough: 16 before the size, then 4 of width and 4 of height. The four
  // different bytes in 0x01020304 would expose a wrong byte order.
  EXPECT_EQ(pngSize(png(0x01020304, 7).substr(0, 24)), (PixelSize{0x01020304, 7}));
  std::string wrongLength = png(5, 6);
  wrongLength[11] = '\x7f';  // the chunk length is not read
  EXPECT_EQ(pngSize(wrongLength), (PixelSize{5, 6}));
  std::string notIHDR = png(5, 6);
  notIHDR[12] = 'i';
  std::string notSigned = png(5, 6);
  notSigned[0] = 'P';
  for (const std::string& bytes : {png(5, 6).substr(0, 23), notIHDR, notSigned, std::string()}) {
    EXPECT_EQ(pngSize(bytes), std::nullopt);
  }
}

class FilesTest : public ::testing::Test {
 protected:
  cvn::testing::TemporaryFolder temporary;
  // Initialised from the temporary folder above, so it must stay declared after it.
  fs::path folder = temporary.path();

  std::string write(const std::string& name, const std::string& content) {
    fs::create_directories((folder / name).parent_path());
    platform::writeFileAtomically(folder / name, content);
    return (folder / name).string();
  }
  std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& file : files) out.push_back(fs::relative(file, folder).string());
    return out;
  }
};

// The order is by file name across all the inputs, with digits compared as numbers: 2, then 5 from
// another folder, then 10. The same path given twice stays twice, and the text file and the nested
// 9.png are left out.
TEST_F(FilesTest, FoldersGiveTheirPNGsInTheFileBrowsersOrderAndFilesAreTakenAsGiven) {
  for (const char* name :
       {"shots/10.png", "shots/2.PNG", "shots/1.png", "shots/notes.txt", "shots/.hidden.png", "shots/sub/9.png"}) {
    write(name, "x");
  }
  fs::create_directories(folder / "shots" / "folder.png" / "x");
  const std::string extra = write("extra/5.jpeg", "x");
  EXPECT_THAT(names(collectFiles({(folder / "shots").string(), extra, extra}, folder)),
              ElementsAre("shots/.hidden.png", "shots/1.png", "shots/2.PNG", "extra/5.jpeg", "extra/5.jpeg",
                          "shots/10.png", "shots/folder.png"));
}

TEST_F(FilesTest, TildeIsTheHomeFolderAndRefusalsNameThePathAsGiven) {
  write("home/a.png", "x");
  EXPECT_THAT(collectFiles({"~/a.png"}, folder / "home"), ElementsAre(folder / "home" / "a.png"));
  EXPECT_EQ(caughtASCError([&] {
              collectFiles({"~/a.png", "~/b.png"}, folder / "home");
            }).errorDescription(),
            "Not found: ~/b.png");
  fs::create_directories(folder / "empty");
  write("empty/readme.txt", "x");
  EXPECT_EQ(caughtASCError([&] { collectFiles({(folder / "empty").string()}, folder); }).errorDescription(),
            "No .png files matched");
  // Ten files are exactly the limit and pass. The eleventh comes from a separate argument, so the
  // limit is on the total over all paths, not per folder.
  for (int i = 0; i < 10; ++i) write("many/" + std::to_string(i) + ".png", "x");
  EXPECT_EQ(collectFiles({(folder / "many").string()}, folder).size(), 10u);
  write("more.png", "x");
  EXPECT_EQ(caughtASCError([&] {
              collectFiles({(folder / "many").string(), (folder / "more.png").string()}, folder);
            }).errorDescription(),
            "App Store Connect accepts at most 10 screenshots per set; got 11");
}

// App "A1" on iOS: version V2 "2.1" being prepared with en-US (L-en) and de-DE localizations.
class PlanTest : public FilesTest {
 protected:
  t::ListingASC asc;
  const std::string setsLine = "GET /v1/appStoreVersionLocalizations/L-en/appScreenshotSets?limit=50";

  // de-DE is served first, so a planner that simply took the first localization would ask for the
  // sets of L-de, for which this fixture registers no answer.
  void SetUp() override {
    asc.serveVersions("A1", {t::version("V2", "2.1", "PREPARE_FOR_SUBMISSION", "2024-06-01T00:00:00Z")});
    asc.serveVersionLocalizations("V2", {t::localization("L-de", "de-DE"), t::localization("L-en", "en-US")});
    sets({});
  }
  void sets(std::vector<JSONValue> data) {
    asc.transport->on(setsLine, ScriptedAnswer::status(200, t::listPage(std::move(data))));
  }
  Plan plan(std::vector<std::string> paths, std::string displayType = "APP_IPHONE_67", bool replace = false,
            std::string locale = "en-US") {
    // The qualified name is needed: inside the class plain "plan" finds this helper, not the
    // function under test.
    return ScreenshotUpload::plan(*asc.client, "KEY1", "A1", api::Platform::iOS,
                                  {std::move(locale), std::move(displayType), std::move(paths), replace, folder},
                                  asc.clock.now(), {});
  }
};

TEST_F(PlanTest, EveryFileIsCheckedBeforeAnythingIsRead) {
  const std::string good = write("good.png", png(1290, 2796));
  struct Case {
    std::string name;
    std::string content;
    std::string displayType;
    std::string message;
  };
  // The refusals cover a header cut one byte short, plain text, and sizes the display type does
  // not list. mac.png is in portrait, which APP_DESKTOP refuses at this size, while APP_IPHONE_67
  // takes 1290x2796 both ways round.
  const std::vector<Case> cases = {
      {"short.png", png(1290, 2796).substr(0, 23), "APP_IPHONE_67", "short.png is not a PNG"},
      {"text.png", "hello, this is no image at all", "APP_WATCH_ULTRA", "text.png is not a PNG"},
      {"shot1.png", png(1242, 2688), "APP_IPHONE_67", "shot1.png is 1242x2688, which APP_IPHONE_67 does not accept"},
      {"ipad.png", png(1290, 2796), "APP_IPAD_PRO_3GEN_129",
       "ipad.png is 1290x2796, which APP_IPAD_PRO_3GEN_129 does not accept"},
      {"mac.png", png(1800, 2880), "APP_DESKTOP", "mac.png is 1800x2880, which APP_DESKTOP does not accept"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caughtASCError([&] { plan({write(c.name, c.content)}, c.displayType); }).errorDescription(), c.message);
  }
  EXPECT_EQ(caughtASCError([&] { plan({good, write("z.png", "late")}); }).errorDescription(), "z.png is not a PNG");
  // Opening a pipe for reading would normally block until a writer appeared, so the test can
  // finish because the file's kind is checked before it is opened.
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  EXPECT_THROW(plan({good, (folder / "pipe.png").string()}), platform::NotRegularFileError);
  EXPECT_THAT(asc.lines(), IsEmpty());
}

TEST_F(PlanTest, AcceptedSizesPassInBothOrientationsAndUntabledTypesAreNotMeasured) {
  EXPECT_EQ(plan({write("a.png", png(1290, 2796)), write("b.png", png(2796, 1290))}).files,
            (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(plan({write("d.png", png(1440, 900))}, "APP_DESKTOP").files, std::vector<std::string>{"d.png"});
  // APP_IPHONE_61 has no entry in the size table, so even plain text is planned; its checksum is
  // still recorded for the upload step to compare.
  const Plan untabled = plan({write("notes.txt", "not a png")}, "APP_IPHONE_61");
  EXPECT_EQ(untabled.files, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(untabled.changeSet.items.back().payload->find("md5")->stringValue(),
            ReviewScreenshots::md5Hex(ReviewScreenshots::md5("not a png")));
}

TEST_F(PlanTest, AMissingSetIsCreatedAndTheUploadsUseItsRecordedID) {
  // Written in reverse order so that the expected 1.png, 2.png must come from sorting. The
  // different tails give two files of equal pixel size different checksums.
  const std::string second = write("shots/2.png", png(1290, 2796, "second"));
  const std::string first = write("shots/1.png", png(1290, 2796, "first"));
  const Plan result = plan({(folder / "shots").string()});

  EXPECT_EQ(result.files, (std::vector<std::string>{"1.png", "2.png"}));
  EXPECT_EQ(result.version, "2.1");
  EXPECT_FALSE(result.setExists);
  EXPECT_EQ(result.replacing, 0);
  const changes::ChangeSet& plan = result.changeSet;
  EXPECT_EQ(plan.command, "upload-screenshots");
  EXPECT_EQ(plan.accountKeyID, "KEY1");
  EXPECT_EQ(plan.appID, "A1");
  EXPECT_EQ(plan.platform, "IOS");
  EXPECT_EQ(plan.version, "2.1");
  EXPECT_EQ(plan.versionID, "V2");
  EXPECT_EQ(plan.state, "PREPARE_FOR_SUBMISSION");
  // The creation time is cut to whole seconds, and the plan expires 1800 seconds, half an hour,
  // after it.
  EXPECT_EQ(plan.created, std::chrono::floor<std::chrono::seconds>(asc.clock.now()));
  EXPECT_EQ(plan.expires - plan.created, std::chrono::seconds(1800));
  EXPECT_NO_THROW(changes::ChangeSet::validateID(plan.id));
  EXPECT_THAT(plan.unchanged, IsEmpty());

  ASSERT_EQ(plan.items.size(), 3u);
  const changes::ChangeItem& create = plan.items[0];
  EXPECT_EQ(create.action, "request");
  EXPECT_EQ(create.resourceType, "appScreenshotSets");
  EXPECT_EQ(create.resourceID, "new");
  EXPECT_EQ(create.field, "create APP_IPHONE_67 set");
  EXPECT_EQ(create.locale, "en-US");
  EXPECT_EQ(create.oldValue, std::nullopt);
  EXPECT_EQ(create.newValue, "APP_IPHONE_67");
  // The id at data.id of the answer is recorded under the name "set". The uploads refer to it as
  // "$output:set", so the creation has to stand before them in the list.
  EXPECT_EQ(create.payload, JSONValue::parse(R"({"method": "POST", "path": "/v1/appScreenshotSets",
      "body": {"data": {"type": "appScreenshotSets", "attributes": {"screenshotDisplayType": "APP_IPHONE_67"},
               "relationships": {"appStoreVersionLocalization": {"data": {"type": "appStoreVersionLocalizations", "id": "L-en"}}}}},
      "output": "set", "output_pointer": "data.id"})"));
  const changes::ChangeItem& upload = plan.items[1];
  EXPECT_EQ(upload.action, "screenshot-upload");
  EXPECT_EQ(upload.resourceType, "appScreenshots");
  EXPECT_EQ(upload.resourceID, "new");
  EXPECT_EQ(upload.field, "upload 1.png");
  EXPECT_EQ(upload.locale, std::nullopt);
  EXPECT_EQ(upload.newValue, "APP_IPHONE_67");
  EXPECT_EQ(upload.payload,
            JSONValue::object({{"set", "$output:set"},
                               {"path", first},
                               {"md5", ReviewScreenshots::md5Hex(ReviewScreenshots::md5(png(1290, 2796, "first")))}}));
  EXPECT_EQ(plan.items[2].payload->find("path")->stringValue(), second);
}

TEST_F(PlanTest, AnExistingSetIsEmptiedOnlyWithReplace) {
  const std::string shot = write("a.png", png(1320, 2868));
  // The set of another display type is listed first, so the planner has to choose by type and not
  // by position.
  sets({t::resource("appScreenshotSets", "S-65", JSONValue::object({{"screenshotDisplayType", "APP_IPHONE_65"}})),
        t::resource("appScreenshotSets", "S-67", JSONValue::object({{"screenshotDisplayType", "APP_IPHONE_67"}}))});
  const std::string shotsLine = "GET /v1/appScreenshotSets/S-67/appScreenshots?limit=50";

  asc.transport->on(shotsLine, ScriptedAnswer::status(200, t::listPage({})));
  // An existing but empty set needs no permission: the plan is the same with and without replace,
  // a single upload that carries the real id S-67.
  for (bool replace : {false, true}) {
    const Plan empty = plan({shot}, "APP_IPHONE_67", replace);
    EXPECT_TRUE(empty.setExists);
    EXPECT_EQ(empty.replacing, 0);
    ASSERT_EQ(empty.changeSet.items.size(), 1u);
    EXPECT_EQ(empty.changeSet.items[0].payload->find("set")->stringValue(), "S-67");
  }

  // The ids are out of order and C1 has no file name, to show that removals follow the listed
  // order and that a missing name leaves the old value unset.
  asc.transport->on(
      shotsLine,
      ScriptedAnswer::status(
          200, t::listPage({t::resource("appScreenshots", "C3", JSONValue::object({{"fileName", "three.png"}})),
                            t::resource("appScreenshots", "C1"),
                            t::resource("appScreenshots", "C2", JSONValue::object({{"fileName", "two.png"}}))})));
  EXPECT_EQ(caughtASCError([&] { plan({shot}); }).errorDescription(),
            "3 screenshot(s) already in this set; pass --replace to overwrite (check --platform first: a wrong "
            "platform deletes live screenshots)");

  const Plan replacing = plan({shot}, "APP_IPHONE_67", true);
  EXPECT_EQ(replacing.replacing, 3);
  std::vector<std::string> items;
  for (const changes::ChangeItem& item : replacing.changeSet.items) {
    items.push_back(item.action + " " + item.resourceID + " " + item.field + " " + item.oldValue.value_or("-"));
  }
  // Old screenshots go before the new one is sent, so the old and the new never have to fit into
  // the limit of ten together.
  EXPECT_THAT(items, ElementsAre("request C3 remove screenshot three.png", "request C1 remove screenshot -",
                                 "request C2 remove screenshot two.png", "screenshot-upload new upload a.png -"));
  EXPECT_EQ(replacing.changeSet.items[0].locale, "en-US");
  EXPECT_EQ(replacing.changeSet.items[0].payload, JSONValue::parse(R"({"method": "DELETE",
      "path": "/v1/appScreenshots/C3",
      "verify": {"path": "/v1/appScreenshots/C3", "pointer": "data.id", "equals": null}})"));
}

TEST_F(PlanTest, ChoosesTheNewestVersionThatIsEditableOrWaitingForReview) {
  const std::string shot = write("a.png", png(1290, 2796));
  auto waiting = t::version("V3", "3.0", std::nullopt, "2024-07-01T00:00:00Z");
  waiting.ifObject()->at("attributes").ifObject()->emplace("appVersionState", "WAITING_FOR_REVIEW");
  // By date V4 and V5 are newer than V3, but V4 is on sale and V5 has no state; V6 is given no
  // attributes at all. V2 is eligible too, and loses to V3 because it is older.
  asc.serveVersions(
      "A1", {t::version("V2", "2.1", "PREPARE_FOR_SUBMISSION", "2024-06-01T00:00:00Z"), waiting,
             t::version("V4", "4.0", "READY_FOR_SALE", "2024-08-01T00:00:00Z"),
             t::version("V5", "5.0", std::nullopt, "2024-09-01T00:00:00Z"), t::resource("appStoreVersions", "V6")});
  // The id L-en is reused, so the set listing scripted in SetUp also answers for V3.
  asc.serveVersionLocalizations("V3", {t::localization("L-en", "en-US")});
  const Plan result = plan({shot});
  EXPECT_EQ(result.changeSet.versionID, "V3");
  EXPECT_EQ(result.changeSet.state, "WAITING_FOR_REVIEW");

  asc.serveVersions("A1", {t::version("V4", "4.0", "READY_FOR_SALE", "2024-08-01T00:00:00Z")});
  EXPECT_EQ(caughtASCError([&] { plan({shot}); }).errorDescription(),
            "No editable IOS version; run create-version first");
}

TEST_F(PlanTest, TheLocaleMustMatchExactly) {
  const std::string shot = write("a.png", png(1290, 2796));
  EXPECT_EQ(caughtASCError([&] { plan({shot}, "APP_IPHONE_67", false, "en-us"); }).errorDescription(),
            "Locale en-us is not on version 2.1; present: de-DE, en-US");
  // A version without a version string shows as "?", and a localization without a locale is left
  // out of the list of those present.
  asc.serveVersions("A1", {t::version("V2", std::nullopt, "PREPARE_FOR_SUBMISSION", std::nullopt)});
  asc.serveVersionLocalizations("V2", {t::localization("L-x", std::nullopt), t::localization("L-de", "de-DE")});
  EXPECT_EQ(caughtASCError([&] { plan({shot}, "APP_IPHONE_67", false, "fr-FR"); }).errorDescription(),
            "Locale fr-FR is not on version ?; present: de-DE");
}

class UploadStepTest : public FilesTest {
 protected:
  t::ListingASC asc;
  cvn::testing::ScriptedTransport uploads;
  cvn::testing::RecordingSleep sleep;

  void runStep(const JSONValue& payload) { run(payload, *asc.client, uploads, sleep.function(), {}); }
  std::string refusal(const JSONValue& payload) {
    return caughtASCError([&] { runStep(payload); }).errorDescription();
  }
};

TEST_F(UploadStepTest, RefusesAnIncompletePayloadOrAChangedFileBeforeSendingAnything) {
  const std::string path = write("a.png", "original bytes");
  const std::string md5 = ReviewScreenshots::md5Hex(ReviewScreenshots::md5("original bytes"));
  // The path names no file, so getting the "incomplete" refusal shows that the payload is checked
  // before the file is read.
  const JSONValue missing = (folder / "missing.png").string();
  // In turn: no payload, no md5, a number as the set, and a null path. A value of the wrong type
  // counts like a missing one.
  for (const JSONValue& payload : {JSONValue(), JSONValue::object({{"set", "S"}, {"path", missing}}),
                                   JSONValue::object({{"set", 1}, {"path", missing}, {"md5", md5}}),
                                   JSONValue::object({{"set", "S"}, {"path", JSONValue()}, {"md5", md5}})}) {
    EXPECT_EQ(refusal(payload), "screenshot-upload step is incomplete") << payload.serialized();
  }
  // Only the case of the last letter changes and the length stays 14 bytes, so comparing sizes
  // would not notice; the checksum does.
  platform::writeFileAtomically(path, "original byteS");
  EXPECT_EQ(refusal(JSONValue::object({{"set", "S"}, {"path", path}, {"md5", md5}})),
            path + " changed since the plan; plan again");
  EXPECT_THROW(runStep(JSONValue::object({{"set", "S"}, {"path", missing}, {"md5", md5}})), std::system_error);
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  EXPECT_THROW(runStep(JSONValue::object({{"set", "S"}, {"path", (folder / "pipe.png").string()}, {"md5", md5}})),
               platform::NotRegularFileError);
  // None of the refusals and errors above reached either the API or the upload transport.
  EXPECT_THAT(asc.lines(), IsEmpty());
  EXPECT_THAT(uploads.requests(), IsEmpty());
}

}  // namespace
}  // namespace cvn::uploads::ScreenshotUpload
