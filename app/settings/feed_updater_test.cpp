/*
 * Drives the updater through whole sessions with scripted answers in place of a network and a
 * temporary folder for downloads. UpdaterWorld signs a small payload and serves a feed for it; the
 * tests press the real buttons, let the event loop run until the next dialog appears, then look at
 * its text, the files on disk and whether a check may start again. One table covers
 * releaseNotesText() alone, and the last test covers the Help menu command through the shell
 * fixture instead.
 */
#include "app/settings/feed_updater.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/model/background.h"
#include "app/shell/main_window.h"
#include "app/testing/screenshot.h"
#include "app/testing/shell_fixture.h"
#include "app/settings/updates.h"
#include "app/shell/url_opener.h"
#include "core/platform/files.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"
#include "testing/test_keys.h"

namespace cvn::app {
namespace {

using ::testing::HasSubstr;
using cvn::testing::ScriptedAnswer;
using cvn::testing::ScriptedTransport;

// Keeps the URLs in place of opening a file manager, so a test can compare them with the download
// folder.
class RecordingOpener : public UrlOpener {
 public:
  void open(const QUrl& url) override { opened.push_back(url); }
  std::vector<QUrl> opened;
};

// A feed at https://updates.test offering 0.2.0 to a program at 0.1.0, over a scripted transport.
struct UpdaterWorld {
  // The bad signature case signs with a second key made the same way and relies on the two not
  // matching.
  cvn::testing::Ed25519SigningKey key;
  cvn::testing::TemporaryFolder folder;
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  RecordingOpener opener;
  std::string payload = "the 0.2.0 archive";
  // Declared last so that it is destroyed first: it holds a pointer to `opener`, and its downloads
  // go into `folder`.
  std::unique_ptr<FeedUpdater> updater;

  UpdaterWorld() {
    serve("0.2.0", key.signBase64(payload));
    transport->on("GET /corvane-0.2.0.tar.gz", client::HTTPResponse{200, payload, {}});
    updates::SoftwareUpdate::Settings settings;
    settings.feedURL = "https://updates.test/appcast.xml";
    settings.publicKey = key.publicKeyBase64();
    settings.currentVersion = "0.1.0";
    // The subfolder is not created here, so the tests that expect an empty `folder` also fail if a
    // stray "Updates" folder is left behind.
    settings.downloadFolder = folder.path() / "Updates";
    // Every call returns the same transport, so the feed and the archive share one script and one
    // set of request counts.
    auto transports = [t = transport](std::size_t) { return t; };
    updater = std::make_unique<FeedUpdater>(FeedUpdater::Options{settings, transports, &opener});
  }

  // Scripts the feed's answer; the cases call it again to change what the constructor set up. Only
  // the version and signature vary: the enclosure keeps naming the 0.2.0 archive, with the
  // payload's length of 17 bytes. The notes' tags are escaped for XML, so "&lt;b&gt;" reaches the
  // updater as "<b>".
  void serve(const std::string& version, const std::string& signature) {
    const std::string feed =
        R"(<rss xmlns:corvane="https://brindlemoor.com/xmlns/corvane-updates"><channel><item>
             <title>Corvane )" + version + R"(</title><corvane:version>)" + version + R"(</corvane:version>
             <description>&lt;b&gt;Faster&lt;/b&gt; sales charts.
Fixes a crash.</description>
             <enclosure url="https://updates.test/corvane-0.2.0.tar.gz" length=")" +
        std::to_string(payload.size()) + R"(" corvane:edSignature=")" + signature + R"("/></item></channel></rss>)";
    transport->on("GET /appcast.xml", client::HTTPResponse{200, feed, {}});
  }

  // Waits for the dialog named `name`.
  QDialog* waitFor(const char* name) {
    // qWaitFor keeps the event loop running, without which a background result could not reach the
    // updater. The name is compared anew each time because the dialog changes as the session moves
    // on.
    const bool shown = QTest::qWaitFor([&] { return updater->dialog() && updater->dialog()->objectName() == name; });
    if (!shown) ADD_FAILURE() << "no dialog " << name << "; shown: "
                              << (updater->dialog() ? updater->dialog()->objectName().toStdString() : "none");
    // The dialog still belongs to the updater, so the pointer is good only until the next dialog
    // replaces it. Callers must check for null, since ADD_FAILURE does not stop the test.
    return shown ? updater->dialog() : nullptr;
  }
};

// Only for the dialogs built as a QMessageBox: the downloaded, up-to-date and error ones. The
// offer is a plain QDialog and the cast would be wrong for it.
QString informativeText(QDialog* dialog) { return static_cast<QMessageBox*>(dialog)->informativeText(); }

TEST(FeedUpdater, OffersTheNewerReleaseAndAVerifiedDownload) {
  UpdaterWorld world;
  FeedUpdater& updater = *world.updater;
  // Attached before the first check so that the change to false is counted too.
  QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
  ASSERT_TRUE(updater.canCheckForUpdates());

  updater.checkForUpdates();
  EXPECT_FALSE(updater.canCheckForUpdates());  // a second check cannot start while this one runs
  updater.checkForUpdates();
  QDialog* available = world.waitFor("updateAvailable");
  ASSERT_NE(available, nullptr);
  // One request for two calls shows that the second call returned early.
  EXPECT_EQ(world.transport->count("GET /appcast.xml"), 1u);
  // The notes are shown as plain text, their markup taken out, never rendered.
  auto* notes = available->findChild<QPlainTextEdit*>("releaseNotes");
  ASSERT_NE(notes, nullptr);
  // The feed's "<b>" pair is gone, while the line break inside the description is kept.
  EXPECT_EQ(notes->toPlainText(), "Faster sales charts.\nFixes a crash.");
  testing::saveScreenshot(*available, "update_available");

  available->findChild<QPushButton*>("download")->click();
  QDialog* downloaded = world.waitFor("updateDownloaded");
  ASSERT_NE(downloaded, nullptr);
  const std::filesystem::path file = world.folder.path() / "Updates" / "corvane-0.2.0.tar.gz";
  // The file holds exactly the bytes the transport served for the archive.
  EXPECT_EQ(platform::readFile(file), world.payload);
  EXPECT_THAT(informativeText(downloaded).toStdString(), HasSubstr("corvane-0.2.0.tar.gz"));
  // The session lasts as long as its final dialog is open, not just until the download is done.
  EXPECT_FALSE(updater.canCheckForUpdates());
  downloaded->findChild<QPushButton*>("showInFolder")->click();
  ASSERT_EQ(world.opener.opened.size(), 1u);
  EXPECT_EQ(world.opener.opened[0], QUrl::fromLocalFile(QString::fromStdString((world.folder.path() / "Updates").string())));

  // The session ends with its last dialog: a check may start again.
  if (updater.dialog() != nullptr) updater.dialog()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }));
  EXPECT_EQ(canCheck.size(), 2);  // false once, true once
}

TEST(FeedUpdater, ReleaseNotesLoseTheirMarkupAndKeepTheirText) {
  // In "<p>One</p><p>Two<br/>Three</p>" the first "</p>" breaks the line, the second "<p>" adds
  // nothing, "<br/>" breaks again and the last break is trimmed, giving three lines. In "1 < 2 >
  // 0" no letter follows the "<", so it is no tag. "&unknown;" fits the entity pattern but has no
  // character, so it is written back.
  const struct {
    const char* notes;
    const char* shown;
  } cases[] = {
      {"Plain notes.\nSecond line.", "Plain notes.\nSecond line."},
      {"<b>Faster</b> sales &amp; <i>charts</i>.", "Faster sales & charts."},
      {"<p>One</p><p>Two<br/>Three</p>", "One\nTwo\nThree"},
      {"<ul><li>Fixed a crash</li><li>New icon</li></ul>", "\u2022 Fixed a crash\n\u2022 New icon"},
      {"&lt;script&gt; stays text &#233;&#x2014;&unknown; 1 < 2 > 0", "<script> stays text \u00e9\u2014&unknown; 1 < 2 > 0"},
      {"<a href=\"https://x.test\">Read more</a>", "Read more"},
  };
  // Both sides are read as UTF-8, and the input is printed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(releaseNotesText(QString::fromUtf8(c.notes)), QString::fromUtf8(c.shown)) << c.notes;
}

TEST(FeedUpdater, EndsEveryOtherSessionInItsOwnDialog) {
  struct Case {
    const char* name;
    // Runs after the world's constructor and before the check, so its answers override the default
    // ones.
    std::function<void(UpdaterWorld&)> arrange;
    bool download;       // press Download in the offer
    const char* dialog;  // the session's last dialog
    // Matched as a part of the text, so the rest of an error message may change freely.
    const char* text;    // in its informative text
  };
  const Case cases[] = {
      {"up to date", [](UpdaterWorld& w) { w.serve("0.1.0", w.key.signBase64(w.payload)); }, false, "upToDate",
       "Corvane 0.1.0 is the newest version available."},
      {"feed unreachable",
       [](UpdaterWorld& w) { w.transport->on("GET /appcast.xml", ScriptedAnswer::failure()); }, false,
       "updateError", "Could not reach the update feed"},
      {"bad signature",
       [](UpdaterWorld& w) { w.serve("0.2.0", cvn::testing::Ed25519SigningKey().signBase64(w.payload)); }, true,
       "updateError", "signature does not match"},
      {"missing signature", [](UpdaterWorld& w) { w.serve("0.2.0", ""); }, true, "updateError",
       "carries no signature"},
  };
  for (const Case& c : cases) {
    // A new world for each case keeps scripted answers, files and session state from leaking into
    // the next.
    UpdaterWorld world;
    c.arrange(world);
    world.updater->checkForUpdates();
    // Signature trouble comes to light only after Download: a release with a wrong or missing
    // signature is still offered.
    if (c.download) {
      QDialog* available = world.waitFor("updateAvailable");
      ASSERT_NE(available, nullptr) << c.name;
      available->findChild<QPushButton*>("download")->click();
    }
    QDialog* last = world.waitFor(c.dialog);
    ASSERT_NE(last, nullptr) << c.name;
    EXPECT_THAT(informativeText(last).toStdString(), HasSubstr(c.text)) << c.name;
    // An error dialog keeps the session open just as a successful one does; closing it below is
    // what allows the next check.
    EXPECT_FALSE(world.updater->canCheckForUpdates()) << c.name;
    last->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.updater->canCheckForUpdates(); })) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(world.folder.path())) << c.name << ": an unverified file was kept";
  }
}

TEST(FeedUpdater, NotNowAndCancelEndTheSessionWithoutAFile) {
  UpdaterWorld world;
  world.updater->checkForUpdates();
  QDialog* available = world.waitFor("updateAvailable");
  ASSERT_NE(available, nullptr);
  available->findChild<QPushButton*>("notNow")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return world.updater->canCheckForUpdates(); }));
  // Declining the offer must not have fetched the archive, not even in the background.
  EXPECT_EQ(world.transport->count("GET /corvane-0.2.0.tar.gz"), 0u);

  // A download that never answers, cancelled from its progress dialog.
  world.transport->on("GET /corvane-0.2.0.tar.gz", ScriptedAnswer::hangUntilCancelled());
  // The same updater is used again, which also shows that a declined session leaves nothing that
  // blocks the next.
  world.updater->checkForUpdates();
  available = world.waitFor("updateAvailable");
  ASSERT_NE(available, nullptr);
  available->findChild<QPushButton*>("download")->click();
  auto* progress = static_cast<QProgressDialog*>(world.waitFor("updateProgress"));
  ASSERT_NE(progress, nullptr);
  // Waits until the request has reached the transport; otherwise Cancel could come before the
  // download began and the test would not cover stopping one in flight.
  ASSERT_TRUE(QTest::qWaitFor([&] { return world.transport->count("GET /corvane-0.2.0.tar.gz") == 1; }));
  // Found by type alone, as Cancel is the progress dialog's only push button.
  QPushButton* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // Cancel frees the updater at once while the worker may still be stopping, so the background
  // count is awaited too before looking for leftovers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return world.updater->canCheckForUpdates() && backgroundWorkInFlight() == 0; }));
  EXPECT_EQ(world.updater->dialog(), nullptr);  // the cancelled download shows nothing more
  EXPECT_TRUE(std::filesystem::is_empty(world.folder.path()));
}

TEST(UpdatesMenu, CheckForUpdatesFollowsTheUpdaterFromItsFirstWord) {
  testing::ShellFixture shell;
  shell.start();
  shell.updater->setCanCheck(true);  // before the menu exists: the first delivery enables it
  MainWindow& window = shell.window();
  QAction* check = window.checkForUpdatesAction();
  EXPECT_EQ(check->text(), QString::fromUtf8("Check for Updates\u2026"));
  EXPECT_TRUE(check->isEnabled());
  // In the Help menu, right after About.
  const QList<QAction*> help = check->associatedObjects().isEmpty()
                                   ? QList<QAction*>()
                                   : qobject_cast<QMenu*>(check->associatedObjects().front())->actions();
  // Asserted because the lines below index the list. An action that sits in no menu gives an empty
  // list and stops the test here.
  ASSERT_EQ(help.size(), 2);
  EXPECT_EQ(help[0], window.aboutAction());
  EXPECT_EQ(help[0]->text(), "About Corvane");
  EXPECT_EQ(help[1], check);
  shell.updater->setCanCheck(false);
  // Checked without running the event loop, so the menu has to follow the updater's signal
  // directly.
  EXPECT_FALSE(check->isEnabled());
  check->trigger();  // a disabled command does nothing
  EXPECT_EQ(shell.updater->checks, 0);

  // Without a feed and key in the build, the process's updater can never check.
  if (updates::SoftwareUpdate::Settings::ofBuild(platform::Folders::current()).problem()) {
    Updates updates(platform::Folders::current());
    EXPECT_FALSE(updates.updater().canCheckForUpdates());
  }
}

}  // namespace
}  // namespace cvn::app
