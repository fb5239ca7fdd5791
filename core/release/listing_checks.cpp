/*
 * Finds em and en dashes in listing texts, and judges from a project's files whether an iPad app
 * declares all four orientations or requires full screen. For a folder, a bounded depth-first walk
 * gathers the texts of the known project files. The evaluation then searches the joined texts for
 * the device family and the full-screen setting, but collects orientations from each text on its
 * own. A walk cut short by its limits still gets a verdict, with a note saying so. The compiled
 * patterns are one shared static, built at first use or earlier through prepare.
 */
#include "core/release/listing_checks.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <system_error>

#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"

namespace cvn::release {
namespace {

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kEnDash = "\u2013";

// The order here is the order of declared and missing orientations in the result. The sets below
// hold views of these literals, so they do not depend on the lifetime of the text searched.
constexpr std::array<std::string_view, 4> kOrientations{
    "UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
    "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"};
constexpr std::string_view kOrientationPrefix = "UIInterfaceOrientation";

constexpr std::array<std::string_view, 3> kProjectFiles{"Info.plist", "project.pbxproj", "project.yml"};
// The slashes on both sides make these match whole folder names, so a folder named builder is not
// excluded. A path ending in /build does not match by itself; the entries below it do.
constexpr std::array<std::string_view, 4> kExcluded{"/build/", "/DerivedData/", "/.build/", "/Pods/"};

// Takes the = of build settings and the : of project.yml, quoted or not. "1,2" and 1, 2 match
// because a 2 follows in the list; 1; does not.
constexpr const char* kDeviceFamily = R"(TARGETED_DEVICE_FAMILY\s*[:=]\s*"?[0-9,\s]*2)";
constexpr const char* kFullScreenSetting = R"(UIRequiresFullScreen\S*\s*[:=]\s*"?(YES|true))";
constexpr const char* kFullScreenPlist = R"(<key>UIRequiresFullScreen</key>\s*<true/>)";
// The lazy [\s\S]*? crosses line breaks, which a dot would not, and stops at the first closing
// tag, so strings of a later array are not taken in.
constexpr const char* kOrientationsPlist =
    R"(<key>UISupportedInterfaceOrientations~ipad</key>\s*<array>[\s\S]*?</array>)";

constexpr std::string_view kSettingLine = "UISupportedInterfaceOrientations_iPad";
constexpr std::string_view kSpecificationKey = "UISupportedInterfaceOrientations~ipad:";
constexpr std::string_view kListItem = "- ";

// The check's patterns, compiled once (at the program's start: OrientationCheck::prepare).
struct Patterns {
  std::unique_ptr<icu::RegexPattern> deviceFamily = platform::compileFixedPattern(kDeviceFamily);
  std::unique_ptr<icu::RegexPattern> fullScreenSetting =
      platform::compileFixedPattern(kFullScreenSetting, UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> fullScreenPlist = platform::compileFixedPattern(kFullScreenPlist);
  std::unique_ptr<icu::RegexPattern> orientationsPlist = platform::compileFixedPattern(kOrientationsPlist);
};

// The language initialises a local static once even when threads race for it. After that the
// patterns are only read, and each search makes its own matcher.
const Patterns& patterns() {
  static const Patterns instance;
  return instance;
}

// The first match of `pattern` in `text` as UTF-8, or nullopt (also when the search fails).
std::optional<std::string> firstMatch(const icu::RegexPattern& pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // An ICU matcher refers to its input instead of owning it, so the converted text stays in a
  // local declared before the matcher and destroyed after it.
  const icu::UnicodeString source = platform::icuString(text);
  const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(pattern, source);
  const bool found = platform::searchNext(*matcher, status);
  if (U_FAILURE(status) || !found) return std::nullopt;
  const icu::UnicodeString group = platform::groupText(*matcher, 0, status);
  if (U_FAILURE(status)) return std::nullopt;
  return platform::utf8String(group);
}

// Lines split at every single line-break character (so "\r\n" gives an empty line between).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t width = 0;
    // A plain char may be signed, and then a byte such as 0xC2 would be negative and never equal
    // the constants below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      width = 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      // C2 85 is U+0085 (next line) in UTF-8.
      width = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, the line and paragraph separators.
      width = 3;
    }
    if (width == 0) {
      ++i;
      continue;
    }
    result.push_back(text.substr(start, i - start));
    i += width;
    start = i;
  }
  // What follows the last break is added even when empty: "a\n" gives "a" and "", and an empty
  // text gives one empty line.
  result.push_back(text.substr(start));
  return result;
}

// Adds the orientations one text declares in any of three notations: a build setting line, a
// project.yml list and a property list array.
void collectDeclared(const std::string& text, std::set<std::string_view>& declared) {
  const std::vector<std::string_view> all = lines(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    if (line.find(kSettingLine) != std::string_view::npos) {
      for (std::string_view name : kOrientations) {
        // A substring search: the upside-down name contains the plain portrait name, so a line
        // with the former alone declares both.
        if (line.find(name) != std::string_view::npos) declared.insert(name);
      }
    }
    if (platform::trimmedSpacesAndTabs(line).starts_with(kSpecificationKey)) {
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        const std::string_view item = platform::trimmedSpacesAndTabs(all[j]);
        // The list ends at the first line that is not an item, an empty line included.
        if (!item.starts_with(kListItem)) break;
        for (std::string_view name : kOrientations) {
          // The whole item must equal the name, so an item with a trailing comment declares
          // nothing.
          if (item.substr(kListItem.size()) == name) declared.insert(name);
        }
      }
    }
  }
  if (std::optional<std::string> block = firstMatch(*patterns().orientationsPlist, text)) {
    for (std::string_view name : kOrientations) {
      // The tags around the name keep the plain portrait name from matching inside the upside-down
      // one.
      if (block->find("<string>" + std::string(name) + "</string>") != std::string::npos) declared.insert(name);
    }
  }
}

bool excluded(const std::string& path) {
  return std::any_of(kExcluded.begin(), kExcluded.end(),
                     [&](std::string_view part) { return path.find(part) != std::string::npos; });
}

// One walk of a project folder: depth first, the entries of a folder in name order so that the
// texts come in a stable order; stops at the limits and throws once stopped.
class Walker {
 public:
  Walker(std::stop_token stop, ProjectWalkLimits limits) : stop_(std::move(stop)), limits_(limits) {}

  void walk(const std::filesystem::path& folder, std::size_t depth) {
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    // The error-code overloads do not throw: a folder that cannot be opened or read further just
    // ends the listing, and the entries got so far are still handled.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      platform::throwIfCancelled(stop_);
      // The count runs over the whole walk, not per folder. It is tested before an entry is added,
      // so a limit of 149 lets 149 items through and the next one sets cutShort.
      if (listed_ == limits_.entries) {
        result.cutShort = true;
        break;
      }
      ++listed_;
      entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
      platform::throwIfCancelled(stop_);
      const std::string name = entry.path().filename().string();
      // Hidden entries are skipped only here, after listing, so they still count towards the
      // limit.
      if (name.starts_with('.')) continue;
      const std::string path = entry.path().string();
      if (excluded(path)) continue;
      // is_directory follows links, hence the second test: a linked folder is not entered, so a
      // link back to a parent cannot make the walk loop. Linked files go on to the name test.
      if (entry.is_directory(error) && !entry.is_symlink(error)) {
        if (depth == limits_.depth) {
          result.cutShort = true;
        } else {
          walk(entry.path(), depth + 1);
        }
      } else if (std::find(kProjectFiles.begin(), kProjectFiles.end(), name) != kProjectFiles.end()) {
        // The cancellation checks and the recursion stay outside this try; inside it, a stop would
        // be swallowed as an unreadable file.
        try {
          // Refuses anything but a regular file before opening it, so a pipe cannot hang the check.
          std::string text = platform::readRegularFile(entry.path());
          if (platform::isValidUTF8(text)) result.texts.push_back(std::move(text));
        } catch (const std::exception&) {
          platform::passOutOfMemory();
          // Unreadable: left out.
        }
      }
    }
  }

  ProjectWalk result;

 private:
  std::stop_token stop_;
  ProjectWalkLimits limits_;
  std::size_t listed_ = 0;
};

}  // namespace

std::vector<PreflightReport::DashHit> Preflight::dashFields(
    std::string_view locale, const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) {
  std::vector<PreflightReport::DashHit> hits;
  for (const auto& [label, value] : fields) {
    if (!value) continue;
    // A byte search is enough, since in UTF-8 one character's bytes cannot start in the middle of
    // another. One condition for both dashes gives one hit per field.
    if (value->find(kEmDash) != std::string::npos || value->find(kEnDash) != std::string::npos) {
      hits.push_back(PreflightReport::DashHit{std::string(locale), label});
    }
  }
  return hits;
}

ProjectWalk OrientationCheck::walkProject(const std::filesystem::path& folder, std::stop_token stop,
                                          ProjectWalkLimits limits) {
  std::error_code error;
  // Made absolute so that the exclusion test also sees the folders above a relative path.
  std::filesystem::path root = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return {};
  if (!root.has_filename()) root = root.parent_path();  // no trailing slash
  // The added slash lets a root that is itself named build or Pods match.
  if (excluded(root.string() + "/")) return {};
  if (!std::filesystem::is_directory(root, error)) return {};
  Walker walker(std::move(stop), limits);
  walker.walk(root, 0);
  return std::move(walker.result);
}

std::vector<std::string> OrientationCheck::projectTexts(const std::filesystem::path& folder) {
  return walkProject(folder).texts;
}

OrientationCheck OrientationCheck::evaluate(const std::filesystem::path& folder, std::stop_token stop,
                                            ProjectWalkLimits limits) {
  ProjectWalk walk = walkProject(folder, std::move(stop), limits);
  OrientationCheck check = evaluate(walk.texts);
  // The verdict stands as computed from the part read; the note only qualifies it.
  if (walk.cutShort) {
    check.note = fmt::format(
        "The project folder was read only in part (more than {} items, or folders more than {} deep); the "
        "iPad orientation check covers the part read",
        limits.entries, limits.depth);
  }
  return check;
}

void OrientationCheck::prepare() { (void)patterns(); }

OrientationCheck OrientationCheck::evaluate(const std::vector<std::string>& texts) {
  // Joined because the device family and the full-screen setting may sit in different files, and
  // one search must find either anywhere.
  const std::string joined = platform::joined(texts, "\n");
  OrientationCheck check;
  check.supportsIPad = firstMatch(*patterns().deviceFamily, joined).has_value();
  check.requiresFullScreen = firstMatch(*patterns().fullScreenSetting, joined).has_value() ||
                             firstMatch(*patterns().fullScreenPlist, joined).has_value();
  std::set<std::string_view> declared;
  for (const std::string& text : texts) collectDeclared(text, declared);
  std::vector<std::string> missing;
  // Going through the table instead of the set gives both lists the table's order, whatever order
  // the names were found in.
  for (std::string_view name : kOrientations) {
    if (declared.contains(name)) {
      check.declared.emplace_back(name);
    } else {
      missing.emplace_back(name.substr(kOrientationPrefix.size()));
    }
  }
  // An app without iPad support or with full screen required has no problem, however few
  // orientations it declares.
  if (check.supportsIPad && !check.requiresFullScreen && !missing.empty()) {
    check.problem = "iPad orientations missing " + platform::joined(missing, ", ") +
                    " without UIRequiresFullScreen; upload fails with error 90474";
  }
  return check;
}

}  // namespace cvn::release
