#include "core/changes/change_set_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/platform/files.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::changes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr const char* kID = "0f8fad5b-d9cb-469f-a165-70867728950e";

ChangeSet plan(const std::string& id, const std::string& command = "ppp-prices") {
  return ChangeSet::create({.command = command,
                            .accountKeyID = "KEY",
                            .appID = "123",
                            .platform = "IOS",
                            .items = {ChangeItem{"update", "apps", "1", "name", std::nullopt, "Old", "New"}},
                            .now = sys_days(2026y / March / 1) + 9h,
                            .id = id});
}

// The message of the ASCError thrown by `body`, checked for `kind`.
template <class Body>
std::string ascFailure(Body body, api::ASCError::Kind kind) {
  const api::ASCError error = cvn::testing::caughtASCError(body);
  EXPECT_EQ(error.kind(), kind) << error.what();
  return error.what();
}

class FileChangeSetStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporary_.path();
  }

  // A folder two levels below the test's root that does not exist yet.
  fs::path folder() const { return root_ / "Corvane" / "ChangeSets"; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  cvn::testing::TemporaryFolder temporary_;
  fs::path root_;
};

TEST_F(FileChangeSetStoreTest, SaveCreatesTheFolderAndLoadReadsThePlanBack) {
  FileChangeSetStore store(folder());
  EXPECT_FALSE(fs::exists(folder()));  // constructing touches nothing
  store.save(plan(kID));
  store.save(plan(kID, "second"));
  EXPECT_THAT(files(), ::testing::ElementsAre(std::string(kID) + ".json"));
  EXPECT_EQ(store.load(kID), plan(kID, "second"));
  EXPECT_EQ(*platform::readFile(store.planFile(kID)), changeSetFileText(plan(kID, "second")));

  // An upper-case UUID is a valid id and names its file as it is written.
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  store.save(plan(upper));
  EXPECT_TRUE(fs::exists(folder() / (upper + ".json")));
  EXPECT_EQ(store.load(upper).id, upper);
}

TEST_F(FileChangeSetStoreTest, IdsAreCheckedBeforeTheyBecomeFileNames) {
  FileChangeSetStore store(folder());
  for (const std::string& id : {std::string("../name"), std::string(""), std::string("0f8fad5bd9cb469fa16570867728950e"),
                               std::string("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
                               std::string("0f8fad5b-d9cb-469f-a165-70867728950g"),
                               std::string("0f8fad5b-d9cb-469f-a165/70867728950e")}) {
    const std::string message = "Not a ChangeSet id: " + id;
    EXPECT_EQ(ascFailure([&] { store.load(id); }, api::ASCError::Kind::invalidInput), message);
    EXPECT_EQ(ascFailure([&] { store.markApplied(id); }, api::ASCError::Kind::invalidInput), message);
    EXPECT_EQ(ascFailure([&] { store.saveReport(ApplyReport(id)); }, api::ASCError::Kind::invalidInput), message);
    EXPECT_EQ(ascFailure([&] { store.save(plan(id)); }, api::ASCError::Kind::invalidInput), message);
    EXPECT_EQ(store.loadReport(id), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(root_ / "Corvane" / "name.json"));
}

TEST_F(FileChangeSetStoreTest, LoadFailures) {
  FileChangeSetStore store(folder());
  EXPECT_EQ(ascFailure([&] { store.load(kID); }, api::ASCError::Kind::notFound),
            std::string("No saved ChangeSet ") + kID + " on this computer");

  store.save(plan(kID));
  platform::writeFileAtomically(store.planFile(kID), "{\"id\": 1}");
  try {
    store.load(kID);
    ADD_FAILURE() << "no error";
  } catch (const api::DecodingError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith(store.planFile(kID).string() + ": id: "));
  }

  // A plan file that cannot be read counts as missing.
  fs::remove(store.planFile(kID));
  fs::create_directory(store.planFile(kID));
  EXPECT_EQ(ascFailure([&] { store.load(kID); }, api::ASCError::Kind::notFound),
            std::string("No saved ChangeSet ") + kID + " on this computer");
}

TEST_F(FileChangeSetStoreTest, RefusesPlansNoPlannerWrites) {
  FileChangeSetStore store(folder());
  const std::string other = "1f8fad5b-d9cb-469f-a165-70867728950e";
  ChangeRequest dated{.method = "POST", .path = "/v1/things", .body = api::JSONValue::object({})};
  std::string deep = "data";
  for (int i = 0; i < 100000; ++i) deep += ".a";
  dated.retryDateAt = deep;
  ChangeSet deepPlan = plan(kID);
  deepPlan.items.push_back(ChangeItem::request("things", "1", "date", std::nullopt, std::nullopt, "x", dated));
  ChangeRequest checked{.method = "PATCH", .path = "/v1/things/1"};
  checked.verify = ChangeRequest::Check{.path = "/v1/things/1", .pointer = deep};
  ChangeSet deepCheck = plan(kID);
  deepCheck.items.push_back(ChangeItem::request("things", "1", "date", std::nullopt, std::nullopt, "x", checked));

  // An id other than the file's name (it could hold terminal controls), and pointers long enough
  // to matter. The file stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {changeSetFileText(plan("\x1b]0;x\a")), "holds another ChangeSet id than its name"},
      {changeSetFileText(plan(other)), "holds another ChangeSet id than its name"},
      {changeSetFileText(deepPlan), "\"retry_date_at\" has 100001 segments, more than 64"},
      {changeSetFileText(deepCheck), "\"verify.pointer\" has 100001 segments"},
  };
  fs::create_directories(folder());
  for (const auto& [text, message] : cases) {
    platform::writeFileAtomically(store.planFile(kID), text);
    const std::string error = ascFailure([&] { store.load(kID); }, api::ASCError::Kind::invalidInput);
    EXPECT_THAT(error, ::testing::HasSubstr(message));
    EXPECT_THAT(error, ::testing::HasSubstr(store.planFile(kID).string()));
    EXPECT_EQ(error.find('\x1b'), std::string::npos);
    EXPECT_EQ(*platform::readFile(store.planFile(kID)), text);
  }
}

TEST_F(FileChangeSetStoreTest, PlansAndReportsArePrivate) {
  FileChangeSetStore store(folder());
  const mode_t saved = ::umask(022);
  store.save(plan(kID));
  store.saveReport(ApplyReport(kID));
  ::umask(saved);
  for (const fs::path& path : {store.planFile(kID), store.reportFile(kID), folder(), folder().parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, fs::is_directory(path) ? 0700u : 0600u) << path;
  }
}

TEST_F(FileChangeSetStoreTest, MarkAppliedClaimsOnce) {
  FileChangeSetStore store(folder());
  store.save(plan(kID));
  const Claim first = store.markApplied(kID);

  const fs::path marker = store.markerFile(kID);
  struct stat info {};
  ASSERT_EQ(::stat(marker.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // The second claim fails and leaves the marker as it was.
  const auto past = fs::file_time_type::clock::now() - hours(48);
  fs::last_write_time(marker, past);
  EXPECT_EQ(ascFailure([&] { store.markApplied(kID); }, api::ASCError::Kind::invalidInput),
            std::string("ChangeSet ") + kID + " was already applied");
  EXPECT_EQ(fs::last_write_time(marker), past);
  EXPECT_EQ(fs::file_size(marker), 0u);
}

// A run holds its claim until its report is saved; a claim that nobody holds and that has no
// report was cut off, unless the plan had nothing to write.
TEST_F(FileChangeSetStoreTest, ClaimStatesTellARunUnderWayFromOneCutOff) {
  const std::string cutOff = "1f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string empty = "2f8fad5b-d9cb-469f-a165-70867728950e";
  FileChangeSetStore store(folder(), [](const ChangeSet& p) { return "`cvn prices " + p.appID + "`"; });
  store.save(plan(kID));
  EXPECT_EQ(store.claimState(kID), ClaimState::unclaimed);
  EXPECT_EQ(store.claimRefusal(kID), std::nullopt);

  {
    const Claim claim = store.markApplied(kID);
    EXPECT_EQ(store.claimState(kID), ClaimState::applying);
    EXPECT_EQ(ascFailure([&] { store.markApplied(kID); }, api::ASCError::Kind::invalidInput),
              std::string("ChangeSet ") + kID + " was already applied");
  }
  // The claim ended without a report: a run that was killed.
  const std::string interrupted = std::string("ChangeSet ") + kID +
                                  " was interrupted while applying; some items may have been written: check with "
                                  "`cvn prices 123` and plan again";
  EXPECT_EQ(store.claimState(kID), ClaimState::unreported);
  EXPECT_EQ(ascFailure([&] { store.markApplied(kID); }, api::ASCError::Kind::invalidInput), interrupted);
  EXPECT_EQ(store.claimRefusal(kID)->what(), interrupted);

  // A marker left by a process that died (nobody locks it) is read the same; one that another open
  // file locks (another process's run) is a run under way.
  store.save(plan(cutOff));
  platform::writeFileAtomically(store.markerFile(cutOff), "", platform::privateFileMode);
  EXPECT_EQ(store.claimState(cutOff), ClaimState::unreported);
  const int held = ::open(store.markerFile(cutOff).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(store.claimState(cutOff), ClaimState::applying);
  EXPECT_THAT(store.claimRefusal(cutOff)->what(), ::testing::EndsWith(" was already applied"));
  ::close(held);
  EXPECT_THAT(ascFailure([&] { store.markApplied(cutOff); }, api::ASCError::Kind::invalidInput),
              ::testing::HasSubstr(" was interrupted while applying; some items may have been written: "));
  // Without check advice, the user is sent to App Store Connect.
  EXPECT_THAT(FileChangeSetStore(folder()).claimRefusal(cutOff)->what(),
              ::testing::EndsWith(": check with App Store Connect and plan again"));

  // A claim of a plan without items and without a report (the demo's history) is simply applied.
  ChangeSet nothing = plan(empty);
  nothing.items.clear();
  store.save(nothing);
  store.markApplied(empty);
  EXPECT_EQ(store.claimState(empty), ClaimState::unreported);
  EXPECT_EQ(ascFailure([&] { store.markApplied(empty); }, api::ASCError::Kind::invalidInput),
            "ChangeSet " + empty + " was already applied");

  store.saveReport(ApplyReport(kID));
  EXPECT_EQ(store.claimState(kID), ClaimState::reported);
  EXPECT_EQ(store.claimRefusal(kID)->what(), std::string("ChangeSet ") + kID + " was already applied");
  // Nothing is left behind but the three files of each plan.
  EXPECT_THAT(files(), ::testing::ElementsAre(std::string(kID) + ".applied", std::string(kID) + ".json",
                                              std::string(kID) + ".report.json", cutOff + ".applied",
                                              cutOff + ".json", empty + ".applied", empty + ".json"));
}

// A run whose report could not be saved (a full disk; here the report's name leads into a folder
// that does not exist, so no report file is there either) ended all the same, and its marker says
// so: the plan is applied without a report, not interrupted. The marker keeps the moment of
// applying. A marker that says nothing (made under any umask) is still a run cut off.
TEST_F(FileChangeSetStoreTest, ARunWhoseReportCouldNotBeSavedIsAppliedNotInterrupted) {
  FileChangeSetStore store(folder(), [](const ChangeSet& p) { return "`cvn prices " + p.appID + "`"; });
  store.save(plan(kID));
  const auto applied = fs::file_time_type::clock::now() - hours(2);
  {
    const Claim claim = store.markApplied(kID);
    fs::last_write_time(store.markerFile(kID), applied);
    fs::create_symlink(folder() / "gone" / "report.json", store.reportFile(kID));
    EXPECT_THROW(store.saveReport(ApplyReport(kID)), std::system_error);
    EXPECT_EQ(store.claimState(kID), ClaimState::applying);
  }
  EXPECT_EQ(store.claimState(kID), ClaimState::reportUnsaved);
  EXPECT_EQ(store.loadReport(kID), std::nullopt);
  const std::string said = std::string("ChangeSet ") + kID + " was applied; its report could not be saved";
  EXPECT_EQ(ascFailure([&] { store.markApplied(kID); }, api::ASCError::Kind::invalidInput), said);
  EXPECT_EQ(store.claimRefusal(kID)->what(), said);
  EXPECT_EQ(fs::last_write_time(store.markerFile(kID)), applied);

  const std::string cutOff = "1f8fad5b-d9cb-469f-a165-70867728950e";
  store.save(plan(cutOff));
  const mode_t saved = ::umask(0277);
  { const Claim claim = store.markApplied(cutOff); }
  ::umask(saved);
  EXPECT_EQ(store.claimState(cutOff), ClaimState::unreported);
}

TEST_F(FileChangeSetStoreTest, AReportThatCannotBeWrittenNamesItsFile) {
  FileChangeSetStore store(folder());
  store.save(plan(kID));
  fs::create_directory(store.reportFile(kID));  // stands in for a full disk: the write cannot land
  try {
    store.saveReport(ApplyReport(kID));
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("Cannot write the report " + store.reportFile(kID).string() + ": "));
  }
}

TEST_F(FileChangeSetStoreTest, ConcurrentClaimsLetExactlyOneThrough) {
  FileChangeSetStore store(folder());
  store.save(plan(kID));
  std::atomic<int> won = 0, refused = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      try {
        FileChangeSetStore(folder()).markApplied(kID);
        ++won;
      } catch (const api::ASCError&) {
        ++refused;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, 15);
}

TEST_F(FileChangeSetStoreTest, MarkAppliedDoesNotCreateTheFolder) {
  FileChangeSetStore store(folder());
  EXPECT_EQ(ascFailure([&] { store.markApplied(kID); }, api::ASCError::Kind::invalidInput),
            std::string("Cannot mark ChangeSet ") + kID + " applied: No such file or directory");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(FileChangeSetStoreTest, Reports) {
  FileChangeSetStore store(folder());
  ApplyReport report(kID);
  report.outputs["set"] = "42";
  report.failed.push_back({ChangeItem{"update", "apps", "1", "name"}, "Conflict"});

  // saveReport does not create the folder.
  EXPECT_THROW(store.saveReport(report), std::system_error);
  EXPECT_FALSE(fs::exists(folder()));

  store.save(plan(kID));
  store.markApplied(kID);
  EXPECT_EQ(store.loadReport(kID), std::nullopt);  // plan and claim, but no report
  store.saveReport(report);
  EXPECT_EQ(store.loadReport(kID), report);
  EXPECT_EQ(*platform::readFile(store.reportFile(kID)), reportFileText(report));
  EXPECT_THAT(files(), ::testing::ElementsAre(std::string(kID) + ".applied", std::string(kID) + ".json",
                                              std::string(kID) + ".report.json"));

  for (const char* broken : {"not json", "{}", "{\"changeset_id\": 3}"}) {
    platform::writeFileAtomically(store.reportFile(kID), broken);
    EXPECT_EQ(store.loadReport(kID), std::nullopt) << broken;
  }
}

TEST(FileChangeSetStoreDefaultTest, DefaultDirectory) {
  platform::Folders folders;
  folders.home = "/home/u";
  folders.dataHome = "/home/u/.local/share";
  folders.cacheHome = "/home/u/.cache";
  folders.configHome = "/home/u/.config";
  EXPECT_EQ(FileChangeSetStore::defaultDirectory(folders, false), fs::path("/home/u/.local/share/Corvane/ChangeSets"));
  EXPECT_EQ(FileChangeSetStore::defaultDirectory(folders, true), fs::path("/home/u/.cache/Corvane/Demo/ChangeSets"));
}

TEST(InMemoryChangeSetStoreTest, GoesThroughTheSameStates) {
  InMemoryChangeSetStore store;
  // A claim needs no saved plan; loading that id still fails.
  EXPECT_EQ(store.claimState("never-saved"), ClaimState::unclaimed);
  store.markApplied("never-saved");
  EXPECT_EQ(store.claimState("never-saved"), ClaimState::applying);
  EXPECT_EQ(ascFailure([&] { store.load("never-saved"); }, api::ASCError::Kind::notFound),
            "No saved ChangeSet never-saved on this computer");
  EXPECT_EQ(ascFailure([&] { store.markApplied("never-saved"); }, api::ASCError::Kind::invalidInput),
            "ChangeSet never-saved was already applied");

  store.save(plan("plain-id"));
  store.save(plan("plain-id", "second"));
  EXPECT_EQ(store.load("plain-id"), plan("plain-id", "second"));

  EXPECT_EQ(store.loadReport("plain-id"), std::nullopt);
  ApplyReport report("plain-id");
  report.reconciled.push_back("PATCH /v1/x: HTTP 500");
  store.saveReport(report);
  EXPECT_EQ(store.loadReport("plain-id"), report);
  store.markApplied("plain-id");
  EXPECT_EQ(store.claimState("plain-id"), ClaimState::reported);
}

}  // namespace
}  // namespace cvn::changes
