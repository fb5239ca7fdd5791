#pragma once
// App icons: AppIconLoader fetches icon images once per address and keeps them for the process;
// AppIconView draws one icon (28 px at the standard 10-point body text at 96 DPI, scaled with
// the text's size in pixels; corners rounded with a radius of 0.225 x the size), showing the dashed app symbol while the image loads, when it fails and
// without an address. paintAppIcon draws the same for the sidebar's rows.
//
// Fetching runs through runInBackground, at most `concurrency` fetches at a time (the others wait
// in the loader's queue, in the order asked), through the core transport: https addresses only
// (and file addresses inside one allowed folder, where demo mode keeps its icons), at most
// `byteCap` bytes, decoded with an allocation limit; a failure is remembered and shows the
// placeholder, never an error. The loader and the views live on the GUI thread; the loader's
// destructor cancels the fetches under way and drops the queue, and their results are no longer
// delivered.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include "core/client/http.h"

class QPainter;
class QRect;

namespace cvn::app {

class AppIconLoader final : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::shared_ptr<client::HTTPTransport> transport;  // the URL-loading transport unless given
    std::filesystem::path fileFolder;                  // empty: no file addresses
    std::size_t byteCap = 1024 * 1024;
    int concurrency = 4;  // fetches under way at once
  };

  explicit AppIconLoader(Options options, QObject* parent = nullptr);
  ~AppIconLoader() override;

  // The image at `url` once loaded; a null image while it loads (the first call starts it), when
  // it failed or for an empty address.
  QImage image(const QString& url);

 signals:
  void loaded(const QString& url);

 private:
  enum class State { loading, loaded, failed };
  struct Entry {
    State state = State::loading;
    QImage image;
  };

  // Starts queued fetches while fewer than `concurrency` run.
  void startQueued();

  Options options_;
  std::map<QString, Entry> entries_;
  std::deque<QString> queued_;  // asked for, not started yet
  int running_ = 0;
  std::stop_source stop_;
};

// Draws the icon (or the placeholder symbol when `image` is null) into `target`, clipped to the
// rounded square.
void paintAppIcon(QPainter& painter, const QRect& target, const QImage& image);

class AppIconView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int standardSize = 28;  // at the standard body text of 10 points at 96 DPI
  // The icon's edge for body text in `font`: standardSize scaled with the text's size in pixels
  // (its points and the font DPI, or its pixel size).
  static int scaledSize(const QFont& font);

  AppIconView(AppIconLoader& loader, const QString& url, QWidget* parent = nullptr);

  void setURL(const QString& url);
  const QString& url() const { return url_; }
  // Whether the loaded image is shown (false: the placeholder).
  bool showsImage() const { return !loader_.image(url_).isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  AppIconLoader& loader_;
  QString url_;
};

}  // namespace cvn::app
