#include "app/widgets/app_icon_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include "app/model/background.h"
#include "app/testing/gate_transport.h"
#include "app/testing/qt_printers.h"
#include "testing/failing_allocations.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

std::string pngBytes(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(AppIconLoader, LoadsOnlyAllowedAddressesWithinTheCap) {
  cvn::testing::TemporaryFolder folder;
  const std::string png = pngBytes(256);
  std::filesystem::create_directories(folder.path() / "Icons");
  std::ofstream(folder.path() / "Icons" / "quillnote.png", std::ios::binary) << png;
  std::ofstream(folder.path() / "elsewhere.png", std::ios::binary) << png;

  auto transport = std::make_shared<cvn::testing::ScriptedTransport>();
  transport->on("GET https://icons.test/a.png", cvn::client::HTTPResponse{200, png, std::nullopt});
  transport->on("GET https://icons.test/big.png", cvn::client::HTTPResponse{200, std::string(4096, 'x') + png, std::nullopt});
  transport->on("GET https://icons.test/gone.png", cvn::client::HTTPResponse{404, "", std::nullopt});
  transport->on("GET https://icons.test/junk.png", cvn::client::HTTPResponse{200, "not an image", std::nullopt});
  AppIconLoader loader({transport, folder.path() / "Icons", png.size() + 10});

  const auto fileURL = [&](const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
  };
  struct Case {
    QString url;
    bool loads;
  };
  const Case cases[] = {
      {"https://icons.test/a.png", true},
      {fileURL(folder.path() / "Icons" / "quillnote.png"), true},
      {"https://icons.test/big.png", false},   // over the byte cap
      {"https://icons.test/gone.png", false},  // not found
      {"https://icons.test/junk.png", false},  // not an image
      {"http://icons.test/a.png", false},      // not https
      {fileURL(folder.path() / "Icons" / ".." / "elsewhere.png"), false},  // outside the icons folder
      {fileURL(folder.path() / "elsewhere.png"), false},
  };
  QSignalSpy loaded(&loader, &AppIconLoader::loaded);
  for (const Case& c : cases) EXPECT_TRUE(loader.image(c.url).isNull()) << c.url.toStdString();  // loading
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == static_cast<int>(std::size(cases)); }));
  for (const Case& c : cases) {
    const QImage image = loader.image(c.url);
    EXPECT_EQ(!image.isNull(), c.loads) << c.url.toStdString();
    if (!image.isNull()) {
      EXPECT_LE(image.width(), 128);  // kept small
    }
  }
  EXPECT_EQ(transport->count("GET http://icons.test/a.png"), 0u);
  EXPECT_EQ(transport->count("GET https://icons.test/a.png"), 1u);  // once per address

  EXPECT_TRUE(loader.image({}).isNull());
  QWidget host;
  QFont body = host.font();
  body.setPointSizeF(10);  // the standard text size
  host.setFont(body);
  AppIconView view(loader, {}, &host);
  EXPECT_EQ(view.size(), QSize(28, 28));
  body.setPointSizeF(12.5);  // 125% text
  host.setFont(body);
  EXPECT_EQ(view.size(), QSize(35, 35));
  EXPECT_FALSE(view.showsImage());
  view.setURL("https://icons.test/a.png");
  EXPECT_TRUE(view.showsImage());
}

// Text made larger through the font DPI (QT_FONT_DPI=120: 10-point text drawn as 12.5 points are
// at 96 DPI, the window itself not scaled) grows the icon as larger points do. The DPI is read
// when the program starts, so the size is taken in a child run of this test started with it.
TEST(AppIconView, GrowsWithTextEnlargedThroughTheFontDPI) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh and reads the variables
  qputenv("QT_FONT_DPI", "120");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");  // else Qt scales the whole window, icons included
  EXPECT_EXIT(
      {
        QFont body;
        body.setPointSizeF(10);
        std::exit(AppIconView::scaledSize(body));
      },
      ::testing::ExitedWithCode(35), "");
  qunsetenv("QT_FONT_DPI");
  qunsetenv("QT_ENABLE_HIGHDPI_SCALING");

  QFont pixels;  // text sized in pixels rather than points: 20 px are 15 points at 96 DPI
  pixels.setPixelSize(20);
  EXPECT_EQ(AppIconView::scaledSize(pixels), 42);
}

// At most `concurrency` fetches run at once; the others wait in the loader's queue, start as
// earlier ones end, and each address is fetched once.
TEST(AppIconLoader, FetchesAFewAtATimeAndEachAddressOnce) {
  const std::string png = pngBytes(32);
  auto scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  auto gate = std::make_shared<testing::GateTransport>(scripted);
  AppIconLoader::Options options{gate, {}, 1024 * 1024};
  options.concurrency = 2;
  AppIconLoader loader(options);
  QStringList urls;
  for (int i = 0; i < 5; ++i) {
    urls << QStringLiteral("https://icons.test/%1.png").arg(i);
    scripted->on("GET " + urls.back().toStdString(), cvn::client::HTTPResponse{200, png, std::nullopt});
  }

  gate->close();
  QSignalSpy loaded(&loader, &AppIconLoader::loaded);
  const int before = backgroundWorkInFlight();
  for (const QString& url : urls) EXPECT_TRUE(loader.image(url).isNull());
  for (const QString& url : urls) EXPECT_TRUE(loader.image(url).isNull()) << "asked again while loading";
  ASSERT_TRUE(gate->waitForWaiting(2));
  EXPECT_EQ(backgroundWorkInFlight() - before, 2) << "the rest wait in the queue";
  EXPECT_EQ(gate->waiting(), 2u);

  gate->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 5; }));
  for (const QString& url : urls) {
    EXPECT_FALSE(loader.image(url).isNull()) << url.toStdString();
    EXPECT_EQ(scripted->count("GET " + url.toStdString()), 1u) << url.toStdString();
  }
  EXPECT_EQ(backgroundWorkInFlight(), before);
}

// The loader's end stops its fetches under way; their results are dropped and the queue with them.
TEST(AppIconLoader, DestructionStopsFetchesAndDropsTheQueue) {
  auto scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  scripted->otherwise(cvn::testing::ScriptedAnswer::hangUntilCancelled());
  AppIconLoader::Options options{scripted, {}, 1024 * 1024};
  options.concurrency = 1;
  const int before = backgroundWorkInFlight();
  {
    AppIconLoader loader(options);
    loader.image("https://icons.test/first.png");
    loader.image("https://icons.test/queued.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted->requests().size() == 1; }));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return backgroundWorkInFlight() == before; }));
  EXPECT_EQ(scripted->requests().size(), 1u);
}

// Leaves a thread of Qt's pool waiting for work, so that the next start hands its work to that
// thread (Qt's own start of a new pool thread does not survive a failed allocation).
bool aPoolThreadWaits() {
  runInBackground<int>({}, [](std::stop_token) { return 0; }, Done<int>());
  return QTest::qWaitFor(
      [] { return backgroundWorkInFlight() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; });
}

// A fetch whose start runs out of memory leaves the placeholder, as a failed fetch does, and the
// loader goes on: a later address loads. Each allocation of the first image() call fails in turn;
// one that the call itself throws (its own bookkeeping, before the fetch's hand-back exists) is the
// caller's.
TEST(AppIconLoader, AFetchThatCannotStartLeavesThePlaceholder) {
  const std::string png = pngBytes(32);
  auto transport = std::make_shared<cvn::testing::ScriptedTransport>();
  transport->on("GET https://icons.test/a.png", cvn::client::HTTPResponse{200, png, std::nullopt});
  transport->on("GET https://icons.test/b.png", cvn::client::HTTPResponse{200, png, std::nullopt});
  for (unsigned long failing = 1;; ++failing) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failing);
    ASSERT_TRUE(aPoolThreadWaits());
    AppIconLoader loader({transport, {}, 1024 * 1024});
    QSignalSpy loaded(&loader, &AppIconLoader::loaded);
    const QString first = QStringLiteral("https://icons.test/a.png");
    bool threw = false;
    cvn::testing::failAllocationNumber(failing);
    try {
      (void)loader.image(first);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool struck = cvn::testing::numberedAllocationFailed();
    cvn::testing::failAllocationNumber(0);
    if (!struck) break;
    if (threw) continue;
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    EXPECT_TRUE(loader.image(first).isNull());
    EXPECT_TRUE(loader.image(QStringLiteral("https://icons.test/b.png")).isNull());  // loading
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 2; }));
    EXPECT_FALSE(loader.image(QStringLiteral("https://icons.test/b.png")).isNull());
  }
}

}  // namespace
}  // namespace cvn::app
