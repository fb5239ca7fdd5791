/*
 * Runs checks and downloads against a loopback server, through the real transport with its
 * addresses rewritten. UpdateWorld sets up a case that succeeds: a signed payload, a feed that
 * describes it and settings that trust the key. The failure tests then change one thing in it and
 * look at the error text, the requests the server received and the files left on disk. Settings,
 * file names and signatures are also tested on their own, without a server.
 */
#include "core/updates/software_update.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/client/url_session_transport.h"
#include "core/platform/files.h"
#include "core/updates/update_error.h"
#include "core/updates/update_signature.h"
#include "testing/loopback_server.h"
#include "testing/temporary_folder.h"
#include "testing/test_keys.h"

namespace cvn::updates {
namespace {

using ::testing::HasSubstr;
using cvn::testing::LoopbackServer;
using cvn::testing::ReceivedRequest;
using cvn::testing::ScriptedReply;
using SigningKey = cvn::testing::Ed25519SigningKey;

// The real transport, with "https://updates.test" served by a loopback server over plain http
// (the only way a test reaches curl without a certificate).
class LoopbackHTTPS final : public client::HTTPTransport {
 public:
  LoopbackHTTPS(const LoopbackServer& server, std::size_t maxBodyBytes) : base_(server.url("")), inner_(maxBodyBytes) {
    // Request paths begin with a slash, so one at the end of the base would be doubled.
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
  }
  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    constexpr std::string_view host = "https://updates.test";
    client::HTTPRequest forwarded = request;
    // The code under test sees the https address and accepts it; the swap happens after that
    // check. Any other address is forwarded unchanged.
    if (forwarded.url.starts_with(host)) forwarded.url = base_ + forwarded.url.substr(host.size());
    return inner_.send(forwarded, stop);
  }

 private:
  std::string base_;
  client::URLSessionTransport inner_;
};

// Puts an older release, 0.1.5, ahead of the one under test. Both are newer than the 0.1.0 that
// UpdateWorld runs as, so a check that took the first item would offer the wrong one.
std::string feedWith(const std::string& enclosure, const std::string& version = "0.2.0") {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:corvane="https://brindlemoor.com/xmlns/corvane-updates"><channel>
<item><title>Corvane 0.1.5</title><corvane:version>0.1.5</corvane:version>
  <enclosure url="https://updates.test/old.tar.gz" length="3" corvane:edSignature="AAAA"/></item>
<item><title>Corvane )" + version + R"(</title><corvane:version>)" + version + R"(</corvane:version>
  <description>Faster charts.</description>)" + enclosure + R"(</item>
</channel></rss>)";
}

// The server and transport lambdas capture this, so an object must stay where it was built. Member
// order matters as well: served is initialised from payload, and the server is declared after the
// strings its handler reads, so it is destroyed before them.
struct UpdateWorld {
  SigningKey key;
  // 24 bytes of text and 70000 of filler, 70024 in all, which is the length the feed states by
  // default.
  std::string payload = std::string("corvane release archive\n") + std::string(70000, 'z');
  std::string feed;
  std::string served = payload;  // what the download address answers with
  LoopbackServer server{[this](const ReceivedRequest& request) {
    // Both strings are read at each request, so a test can change feed or served after
    // construction and the next answer shows it.
    if (request.target == "/appcast.xml") return ScriptedReply(200, feed);
    if (request.target == "/corvane-0.2.0.tar.gz") return ScriptedReply(200, served);
    return ScriptedReply(404, "not here");
  }};
  SoftwareUpdate::Transports transport = [this](std::size_t maxBodyBytes) {
    return std::make_shared<LoopbackHTTPS>(server, maxBodyBytes);
  };
  cvn::testing::TemporaryFolder folder;
  SoftwareUpdate::Settings settings;

  UpdateWorld() {
    settings.feedURL = "https://updates.test/appcast.xml";
    settings.publicKey = key.publicKeyBase64();
    settings.currentVersion = "0.1.0";
    // These folders are not created here, so a download has to create them itself.
    settings.downloadFolder = folder.path() / "cache" / "Updates";
    // Needs the key and the payload, and describes them as they are now; a later change to served
    // does not alter the signature or the length in the feed.
    feed = feedWith(enclosure(key.signBase64(payload)));
  }

  // An empty length stands for the payload's true size, and an empty signature leaves the
  // attribute out altogether. Any other text goes in as given, which lets a test write a length
  // that is not a number.
  std::string enclosure(const std::string& signature, std::string url = "https://updates.test/corvane-0.2.0.tar.gz",
                        std::string length = "") const {
    if (length.empty()) length = std::to_string(payload.size());
    return R"(<enclosure url=")" + url + R"(" length=")" + length + R"(" type="application/gzip")" +
           (signature.empty() ? std::string() : R"( corvane:edSignature=")" + signature + R"(")") + "/>";
  }

  std::size_t downloadRequests() const {
    std::size_t count = 0;
    // Adds one for each request to an address other than the feed's, so requests that end in a 404
    // count too.
    for (const ReceivedRequest& request : server.requests()) count += request.target != "/appcast.xml";
    return count;
  }
};

TEST(SoftwareUpdate, OffersTheNewestReleaseAndKeepsItsVerifiedDownload) {
  UpdateWorld world;
  const std::optional<AppcastItem> release = SoftwareUpdate::check(world.settings, world.transport, {});
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->notes, "Faster charts.");
  // The header carries the running version, not the one on offer.
  EXPECT_EQ(world.server.requests().front().header("User-Agent"), "Corvane/0.1.0");

  const std::filesystem::path path = SoftwareUpdate::download(world.settings, *release, world.transport, {});
  EXPECT_EQ(path, world.settings.downloadFolder / "corvane-0.2.0.tar.gz");
  EXPECT_EQ(platform::readFile(path, SoftwareUpdate::maxDownloadBytes), world.payload);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masks off the file type bits; the saved file may be read and written by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Nothing newer than the running version: nothing to offer.
  world.settings.currentVersion = "0.2";
  // The missing third part counts as zero, so 0.2 equals the 0.2.0 on offer.
  EXPECT_EQ(SoftwareUpdate::check(world.settings, world.transport, {}), std::nullopt);
  // Parts compare as numbers, so 10 is above 2, although as text "0.10" would sort below "0.2.0".
  world.settings.currentVersion = "0.10";
  EXPECT_EQ(SoftwareUpdate::check(world.settings, world.transport, {}), std::nullopt);
}

// A symbolic link in the download's place (left there by another program) is replaced by the
// verified file; what it names, a user's file or a path that does not exist yet, is never written.
TEST(SoftwareUpdate, ReplacesALinkInTheDownloadsPlaceAndNeverWritesThroughIt) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    UpdateWorld world;
    const std::optional<AppcastItem> release = SoftwareUpdate::check(world.settings, world.transport, {});
    ASSERT_TRUE(release.has_value());
    // Lies outside the download folder, so a change to it could come only through the link.
    const std::filesystem::path target = world.folder.path() / "notes.txt";
    if (!dangling) std::ofstream(target) << "a user's notes";
    platform::createFolders(world.settings.downloadFolder);
    const std::filesystem::path path = world.settings.downloadFolder / SoftwareUpdate::fileName(*release);
    // Creating a link does not need its target to exist, which makes the dangling case possible.
    std::filesystem::create_symlink(target, path);

    EXPECT_EQ(SoftwareUpdate::download(world.settings, *release, world.transport, {}), path);
    // is_symlink looks at the entry itself and does not follow it, so this shows that the link is
    // gone.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole 70024-byte payload.
    EXPECT_TRUE(platform::readFile(path, SoftwareUpdate::maxDownloadBytes) == world.payload);
    // A missing file reads as no value, which the dangling case relies on to show that nothing was
    // created.
    const std::optional<std::string> left = platform::readFile(target, SoftwareUpdate::maxDownloadBytes);
    if (dangling) {
      EXPECT_FALSE(left.has_value()) << "created through the link";
    } else {
      EXPECT_TRUE(left == "a user's notes") << "written through the link";
    }
  }
}

// Each case starts from a fresh world, breaks one property of the feed or the served file, and
// expects both the matching message and the matching number of download requests.
TEST(SoftwareUpdate, DiscardsEveryDownloadThatIsNotVerified) {
  struct Case {
    const char* name;
    // Runs before the check, so a feed it replaces is the one the release is read from.
    std::function<void(UpdateWorld&)> arrange;
    const char* message;
    bool fetched;  // whether the download address was asked at all
  };
  // Cases that keep the length reach the signature test: the tampered file changes one filler byte
  // at index 100 and still has 70024 bytes. One byte less is caught by the length comparison, and
  // four bytes more already by the transport limit.
  const Case cases[] = {
      {"signed by another key",
       [](UpdateWorld& w) { w.feed = feedWith(w.enclosure(SigningKey().signBase64(w.payload))); },
       "signature does not match", true},
      {"signature of other bytes",
       [](UpdateWorld& w) { w.feed = feedWith(w.enclosure(w.key.signBase64(w.payload + "!"))); },
       "signature does not match", true},
      {"tampered file", [](UpdateWorld& w) { w.served[100] = 'Y'; }, "signature does not match", true},
      {"signature not Base64", [](UpdateWorld& w) { w.feed = feedWith(w.enclosure("!!not base64!!")); },
       "signature does not match", true},
      {"missing signature", [](UpdateWorld& w) { w.feed = feedWith(w.enclosure("")); }, "carries no signature",
       false},
      {"longer than the feed says", [](UpdateWorld& w) { w.served += "more"; },
       "larger than the update feed says", true},
      {"shorter than the feed says", [](UpdateWorld& w) { w.served.pop_back(); }, "where the update feed says",
       true},
      {"no length",
       [](UpdateWorld& w) {
         // The item remains a release without a readable length, so the check offers it and the
         // download refuses it.
         w.feed = feedWith(w.enclosure(w.key.signBase64(w.payload), "https://updates.test/corvane-0.2.0.tar.gz", "x"));
       },
       "gives no length", false},
      {"plain http address",
       [](UpdateWorld& w) {
         // Uses the server's real address, which would answer, so the refusal comes from the
         // scheme and not from a failed connection.
         w.feed = feedWith(w.enclosure(w.key.signBase64(w.payload), w.server.url("/corvane-0.2.0.tar.gz")));
       },
       "not an https address", false},
      {"larger than any update",
       [](UpdateWorld& w) {
         // One byte over the limit, 536870913, is refused from the feed's figure alone, without
         // such a file being served.
         w.feed = feedWith(w.enclosure(w.key.signBase64(w.payload), "https://updates.test/corvane-0.2.0.tar.gz",
                                       std::to_string(SoftwareUpdate::maxDownloadBytes + 1)));
       },
       "larger than 512 MB", false},
      {"download missing", [](UpdateWorld& w) { w.feed = feedWith(w.enclosure(w.key.signBase64(w.payload),
                                                                              "https://updates.test/gone.tar.gz")); },
       "HTTP status 404", true},
  };
  for (const Case& c : cases) {
    UpdateWorld world;
    c.arrange(world);
    const std::optional<AppcastItem> release = SoftwareUpdate::check(world.settings, world.transport, {});
    ASSERT_TRUE(release.has_value()) << c.name;
    // A file left under the same name by an earlier run does not stay beside a failed download.
    platform::createFolders(world.settings.downloadFolder);
    // Takes the name from the release because the cases differ in it: the missing download would
    // be saved as gone.tar.gz.
    const std::filesystem::path stale = world.settings.downloadFolder / SoftwareUpdate::fileName(*release);
    std::ofstream(stale) << "stale";
    try {
      SoftwareUpdate::download(world.settings, *release, world.transport, {});
      ADD_FAILURE() << c.name << ": download kept";
    } catch (const UpdateError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.name;
    }
    // Shows that a refusal based on the feed alone happened before the network was used.
    EXPECT_EQ(world.downloadRequests(), c.fetched ? 1u : 0u) << c.name;
    // Releases refused before the request do not reach the step that removes an earlier file, so
    // its absence is expected only after a fetch.
    if (c.fetched) {
      EXPECT_FALSE(std::filesystem::exists(stale)) << c.name;
    }
  }
}

TEST(SoftwareUpdate, ReportsFeedsItCannotUse) {
  UpdateWorld world;
  world.settings.feedURL = "https://updates.test/missing.xml";
  // The inner handler examines the message and throws again, so that EXPECT_THROW still sees the
  // exception and checks its type.
  EXPECT_THROW(
      try { SoftwareUpdate::check(world.settings, world.transport, {}); } catch (const UpdateError& error) {
        EXPECT_THAT(error.what(), HasSubstr("HTTP status 404"));
        throw;
      },
      UpdateError);
  world.settings.feedURL = "https://updates.test/appcast.xml";
  // 4194305 spaces are no XML either, so the size message shows that the limit is applied before
  // parsing.
  world.feed = std::string(SoftwareUpdate::maxFeedBytes + 1, ' ');
  EXPECT_THROW(
      try { SoftwareUpdate::check(world.settings, world.transport, {}); } catch (const UpdateError& error) {
        EXPECT_THAT(error.what(), HasSubstr("larger than 4 MB"));
        throw;
      },
      UpdateError);
}

TEST(SoftwareUpdate, ChecksOnlyWithAnHTTPSFeedAndAnEd25519Key) {
  const std::string key = SigningKey().publicKeyBase64();
  struct Case {
    std::string feed;
    std::string key;
    // A fragment of the expected message, not the whole sentence.
    const char* problem;  // empty: none
  };
  // Dropping four Base64 characters from the key removes three bytes, which leaves valid Base64 of
  // 29 bytes and so tests the size rule separately from the decoding. The two cases with one empty
  // field show that either one missing is enough.
  const Case cases[] = {
      {"https://example.com/appcast.xml", key, ""},
      {"", "", "names no update feed"},
      {"https://example.com/appcast.xml", "", "names no update feed"},
      {"", key, "names no update feed"},
      {"http://example.com/appcast.xml", key, "not an https address"},
      {"HTTPS://example.com/appcast.xml", key, "not an https address"},
      {"https:///appcast.xml", key, "not an https address"},
      {"https://example.com/appcast.xml", key.substr(4), "not an Ed25519"},
      {"https://example.com/appcast.xml", "not base64 at all", "not an Ed25519"},
  };
  for (const Case& c : cases) {
    SoftwareUpdate::Settings settings;
    // The other fields keep their defaults, as problem() reads just the address and the key.
    settings.feedURL = c.feed;
    settings.publicKey = c.key;
    const std::optional<std::string> problem = settings.problem();
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, std::nullopt) << c.feed;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.feed << " " << c.key;
      EXPECT_THAT(*problem, HasSubstr(c.problem)) << c.feed << " " << c.key;
    }
  }
}

TEST(SoftwareUpdate, SavesUnderAPlainFileNameOnly) {
  // The query is not part of the path and so does not reach the name. The escaped slash is not
  // decoded; its percent sign alone makes the name unacceptable.
  const std::pair<const char*, const char*> cases[] = {
      {"https://e.com/dl/corvane-0.2.0-x86_64.tar.gz", "corvane-0.2.0-x86_64.tar.gz"},
      {"https://e.com/dl/corvane.tar.gz?token=1", "corvane.tar.gz"},
      {"https://e.com/dl/..", "Corvane-update"},
      {"https://e.com/dl/.hidden", "Corvane-update"},
      {"https://e.com/dl/a%2Fb", "Corvane-update"},
      {"https://e.com/", "Corvane-update"},
      {"https://e.com", "Corvane-update"},
  };
  for (const auto& [url, name] : cases) {
    AppcastItem release;
    release.url = url;
    EXPECT_EQ(SoftwareUpdate::fileName(release), name) << url;
  }
}

TEST(UpdateSignature, VerifiesTheRFC8032Vectors) {
  // RFC 8032, section 7.1, tests 1 (the empty message) and 2 (the one byte 0x72).
  const auto key1 = UpdatePublicKey::fromBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  const auto key2 = UpdatePublicKey::fromBase64("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
  const std::string signature1 = "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw==";
  const std::string signature2 = "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==";
  ASSERT_TRUE(key1 && key2);
  EXPECT_TRUE(key1->verifies("", signature1));
  EXPECT_TRUE(key2->verifies("r", signature2));
  // Key and signature belong together here and just the message differs; the next line changes the
  // key instead.
  EXPECT_FALSE(key2->verifies("s", signature2));
  EXPECT_FALSE(key1->verifies("r", signature2));
  // 84 characters need no padding and decode cleanly, so the size check is what refuses this one.
  EXPECT_FALSE(key2->verifies("r", signature2.substr(0, 84)));  // 63 bytes
  EXPECT_TRUE(key2->verifies("r", signature2.substr(0, 86)));  // the "=" padding may be left out
  EXPECT_TRUE(UpdatePublicKey::fromBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo"));
  EXPECT_FALSE(UpdatePublicKey::fromBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcH"));  // 30 bytes
}

}  // namespace
}  // namespace cvn::updates
