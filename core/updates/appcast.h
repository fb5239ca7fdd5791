#pragma once
// The update feed: an RSS 2.0 document whose items are releases of the program (the format is
// written down in docs/updates.md). Reading is strict about the document (well-formed XML, an
// <rss> root, no document type declaration, so no entities can expand) and lenient about items:
// an item without a version or a download address is not a release and is left out. Pure;
// thread-safe; throws UpdateError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::updates {

// The namespace of the feed's own elements and attributes.
inline constexpr std::string_view appcastNamespace = "https://brindlemoor.com/xmlns/corvane-updates";

struct AppcastItem {
  std::string title;                 // <title>, as written (may be empty)
  std::string version;               // <corvane:version>: what is compared with the running version
  std::string notes;                 // <description>: release notes, plain text
  std::string url;                   // <enclosure url>
  std::optional<std::uint64_t> length;   // <enclosure length>, when it is a decimal number
  std::optional<std::string> signature;  // <enclosure corvane:edSignature>, Base64 as written

  bool operator==(const AppcastItem&) const = default;
};

// The releases of the feed `xml`, in document order.
std::vector<AppcastItem> parseAppcast(std::string_view xml);

}  // namespace cvn::updates
