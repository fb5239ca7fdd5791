#pragma once
// UrlOpener: the one way the desktop program opens a web page in the user's browser, a seam so
// that tests record the pages a screen opens instead of starting a browser. desktop() hands the
// address to the desktop (QDesktopServices). Use on the GUI thread; never throws.

#include <QDesktopServices>
#include <QUrl>

namespace cvn::app {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Opens `url` in the default browser; a failure to start one is not reported (the desktop
  // shows its own message when it has one).
  virtual void open(const QUrl& url) = 0;

  // The opener of the running desktop, alive for the whole process.
  static UrlOpener& desktop();
};

namespace url_opener_internal {
class DesktopOpener final : public UrlOpener {
 public:
  void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};
}  // namespace url_opener_internal

inline UrlOpener& UrlOpener::desktop() {
  static url_opener_internal::DesktopOpener opener;
  return opener;
}

}  // namespace cvn::app
