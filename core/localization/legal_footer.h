#pragma once
// LegalFooter: the subscription legal footer of a store description (the subscription terms and
// labelled links to the licence agreement and the privacy policy) in the description's language,
// appended when the end of a description lacks any of the three, with repair of licence links that
// aim at a wrong path of the vendor's legal pages. Pure text work over constant tables: no state,
// thread-safe, nothing here throws (beyond std::bad_alloc).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/json_fields.h"

namespace cvn::localization::LegalFooter {

// The store's limit of a description, in Unicode scalars.
inline constexpr std::size_t descriptionLimit = 4000;

// The footer texts of one language. Its JSON form (the legal-footer cache files) is an object with
// exactly the keys "terms", "labelTerms" and "labelPrivacy", all three required.
struct Parts {
  std::string terms{};         // the subscription terms paragraph
  std::string labelTerms{};    // put before the licence-agreement link
  std::string labelPrivacy{};  // put before the privacy-policy link

  static constexpr auto fields =
      api::fields(api::field("terms", &Parts::terms), api::field("labelTerms", &Parts::labelTerms),
                  api::field("labelPrivacy", &Parts::labelPrivacy));
  // The compact JSON object, members in declared order.
  std::string jsonText() const;

  // The English parts; also the source texts a model translates.
  static const Parts& english();

  friend bool operator==(const Parts&, const Parts&) = default;
};

// The built-in translations: canonical store locale code to its parts, 33 entries, none of them
// English. Built once, on first use (safe against concurrent first use).
const std::map<std::string, Parts, std::less<>>& builtIn();

// What apply() did to one description.
struct Outcome {
  std::string description{};        // the text to write
  std::optional<std::string> note{};  // what was done, or why the footer is missing
  bool isWarning = false;             // the note reports a footer that is still missing

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The footer alone: the terms paragraph, an empty line, the labelled licence link and, on the next
// line, the labelled privacy link; no line feed at its end.
std::string footerText(const Parts& parts, std::string_view privacyURL);

// `description` with every link into the vendor's legal pages that runs to a "std..." segment but is
// not one of the two accepted addresses of the standard licence agreement replaced by the standard
// address.
std::string repairEULALinks(std::string_view description);

// Compiles the footer's patterns (startup::prepareICU).
void prepare();

// Repairs the licence links of `description` and, when its last characters lack the licence link,
// a privacy link or the subscription terms, appends the footer (after removing bare lines that hold
// only a link into the vendor's legal pages), as long as the result stays within descriptionLimit
// scalars. An absent and an empty `privacyURL` are the same: no footer can be made.
Outcome apply(std::string_view description, const Parts& parts, const std::optional<std::string>& privacyURL);

}  // namespace cvn::localization::LegalFooter
