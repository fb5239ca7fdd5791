/*
 * Loads app icons in the background and paints them as rounded squares. A view asks the loader for
 * its address; the first request records an entry, queues the address and returns a null image, so
 * the placeholder is drawn. A worker fetches and decodes the bytes, then the completion stores the
 * result and emits loaded, upon which views with that address repaint and read the image from the
 * loader. Views hold the loader by reference, so it must outlive them.
 */
#include "app/widgets/app_icon_view.h"

#include <QBuffer>
#include <QEvent>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "app/model/background.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "core/client/url_session_transport.h"

namespace cvn::app {

namespace {

// Decoded images may take at most this many MiB: a hostile file cannot exhaust memory.
constexpr int kDecodeLimitMiB = 64;
constexpr double kTimeout = 30;

// The bytes behind `url`, or none when the address is not allowed, the read fails or the bytes pass the cap.
std::optional<std::string> fetch(const QUrl& url, const AppIconLoader::Options& options, std::stop_token stop) {
  if (url.scheme() == QLatin1String("https")) {
    client::HTTPRequest request{"GET", url.toString(QUrl::FullyEncoded).toStdString(), {}, std::nullopt, kTimeout};
    client::HTTPResponse response = options.transport->send(request, stop);
    if (response.status != 200 || response.body.size() > options.byteCap) return std::nullopt;
    return std::move(response.body);
  }
  // An empty fileFolder turns file addresses off altogether.
  if (url.isLocalFile() && !options.fileFolder.empty()) {
    // Resolving symbolic links and ".." first makes the comparison below work on real locations.
    // These calls can throw; the worker in startQueued catches that and the icon counts as failed.
    const std::filesystem::path path = std::filesystem::weakly_canonical(url.toLocalFile().toStdString());
    const std::filesystem::path folder = std::filesystem::weakly_canonical(options.fileFolder);
    // Paths are compared by component, not by character: /a/icons contains /a/icons/x.png but not
    // /a/icons-old/x.png. Reaching the folder's end means that all of its components matched.
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (end != folder.end()) return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > options.byteCap) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has failbit set without eofbit, so it is rejected here
    // instead of passing as empty.
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

QImage decode(const std::string& bytes) {
  // fromRawData does not copy, so `bytes` must stay alive and unchanged while the reader works.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  // Icons are drawn small: keep a copy at twice the largest size drawn, not the source's size.
  if (!image.isNull() && (image.width() > 128 || image.height() > 128)) {
    // The aspect ratio is kept, so 512x256 becomes 128x64.
    image = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace

AppIconLoader::AppIconLoader(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (!options_.transport) options_.transport = client::URLSessionTransport::shared();
  // With zero or less, startQueued would start nothing and the queue would wait forever.
  options_.concurrency = std::max(1, options_.concurrency);
  // This limit is static in QImageReader and so applies to every reader in the process.
  QImageReader::setAllocationLimit(kDecodeLimitMiB);
}

AppIconLoader::~AppIconLoader() { stop_.request_stop(); }

QImage AppIconLoader::image(const QString& url) {
  if (url.isEmpty()) return {};
  const auto found = entries_.find(url);
  if (found != entries_.end()) return found->second.image;
  // The entry goes in before the fetch starts, so repeated requests for the address find it and
  // queue nothing more. Entries are not removed, so a failed address is not tried again.
  entries_.emplace(url, Entry{});
  queued_.push_back(url);
  startQueued();
  return {};
}

void AppIconLoader::startQueued() {
  // With a concurrency of 4 and six addresses, four start and two wait; each completion frees a
  // place and calls this again.
  while (running_ < options_.concurrency && !queued_.empty()) {
    const QString url = queued_.front();
    queued_.pop_front();
    ++running_;
    // The work captures copies of the address and options, so it does not touch the loader from
    // the worker thread.
    runInBackground<QImage>(
        stop_.get_token(),
        [url, options = options_](std::stop_token stop) {
          QImage image;
          try {
            if (auto bytes = fetch(QUrl(url), options, stop)) image = decode(*bytes);
          } catch (...) {
            // A failed icon shows the placeholder; nothing is reported.
          }
          return image;
        },
        Done<QImage>(this, [this, url](const Outcome<QImage>& outcome) {
          // Must come before startQueued below, which would otherwise still see this place as
          // taken.
          --running_;
          // The work above never throws; a work that could not start (no memory) has no icon.
          const QImage image = outcome.ok() ? outcome.value() : QImage();
          Entry& entry = entries_[url];
          entry.state = image.isNull() ? State::failed : State::loaded;
          entry.image = image;
          // Emitted after the entry is filled in, because slots call image() and must find the
          // result there.
          emit loaded(url);
          startQueued();
        }));
  }
}

void paintAppIcon(QPainter& painter, const QRect& target, const QImage& image) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // At a width of 28 the radius is 6.3.
  const qreal radius = 0.225 * target.width();
  QPainterPath clip;
  clip.addRoundedRect(QRectF(target), radius, radius);
  painter.setClipPath(clip);
  if (!image.isNull()) {
    // The image is stretched to fill the target, so one that is not square is distorted.
    painter.drawImage(QRectF(target), image);
  } else {
    // The placeholder in a tertiary tone: the symbol, faded, inset by 3 on every side.
    painter.setOpacity(0.35);
    const QRect inset = target.adjusted(3, 3, -3, -3);
    Symbols::icon("app.dashed").paint(&painter, inset);
  }
  painter.restore();
}

int AppIconView::scaledSize(const QFont& font) {
  // A scale of 1.25 gives 35; a scale of 0.5 would give 14 and is raised to 16.
  return std::max(16, static_cast<int>(std::lround(standardSize * textScale(font))));
}

AppIconView::AppIconView(AppIconLoader& loader, const QString& url, QWidget* parent)
    : QWidget(parent), loader_(loader), url_(url) {
  setFixedSize(scaledSize(font()), scaledSize(font()));
  setAccessibleName(QString());  // decoration: the row names the app
  // The signal goes to all views of the loader, so each one repaints for its own address only.
  connect(&loader_, &AppIconLoader::loaded, this, [this](const QString& loadedURL) {
    if (loadedURL == url_) update();
  });
  loader_.image(url_);
}

void AppIconView::setURL(const QString& url) {
  if (url == url_) return;
  url_ = url;
  loader_.image(url_);
  // Needed because an image that is already loaded causes no further loaded signal.
  update();
}

void AppIconView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) setFixedSize(scaledSize(font()), scaledSize(font()));
}

void AppIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Looking the image up by the current address on each paint keeps a late result for an earlier
  // address from being drawn.
  paintAppIcon(painter, rect(), loader_.image(url_));
}

}  // namespace cvn::app
