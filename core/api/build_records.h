/*
 * Holds API attributes as structs of optional members, each struct with a static `fields` table
 * that pairs JSON names with pointers to those members. The structs have no logic of their own:
 * code that walks a table can reach each listed member by name. A new member needs its own entry
 * in the table, and must be declared above it because the table's initializer names it. Empty
 * optionals keep an absent value distinct from false, zero or an empty text, so readers must test
 * for presence before using a value.
 */
#pragma once
// Attribute records that the release and screenshot features read: builds, pre-release versions,
// App Review details, categories, review submissions and items, bundle IDs, screenshot sets and
// screenshots with their nested image asset, delivery state and upload operations. Read-only
// plain values; decoding throws DecodingError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/json_fields.h"
#include "core/api/url.h"

namespace cvn::api {

// The dates stay as text, so a malformed date does not by itself have to make the record
// unreadable. ASCDate::parse accepts these optional strings directly and gives nullopt for an
// absent or unreadable one.
struct BuildAttributes {
  std::optional<std::string> version{};
  std::optional<std::string> uploadedDate{};
  std::optional<std::string> expirationDate{};
  // Has three states: absent, false and true. A bare `if (expired)` asks only whether a value is
  // present, so compare with true or use value_or.
  std::optional<bool> expired{};
  std::optional<std::string> minOsVersion{};
  std::optional<std::string> processingState{};
  std::optional<bool> usesNonExemptEncryption{};

  using T = BuildAttributes;
  // The function is written with its namespace because the static member of the same name hides it
  // inside the struct.
  static constexpr auto fields = cvn::api::fields(
      field("version", &T::version), field("uploadedDate", &T::uploadedDate),
      field("expirationDate", &T::expirationDate), field("expired", &T::expired),
      field("minOsVersion", &T::minOsVersion), field("processingState", &T::processingState),
      field("usesNonExemptEncryption", &T::usesNonExemptEncryption));
};

// platform is unrestricted text here, so code that branches on it needs a path for values it does
// not know.
struct PreReleaseVersionAttributes {
  std::optional<std::string> version{};
  std::optional<std::string> platform{};

  using T = PreReleaseVersionAttributes;
  static constexpr auto fields = cvn::api::fields(field("version", &T::version), field("platform", &T::platform));
};

// Contact details and the demo password are ordinary strings, so printing a whole record would
// print them too.
struct AppStoreReviewDetailAttributes {
  std::optional<std::string> contactFirstName{};
  std::optional<std::string> contactLastName{};
  std::optional<std::string> contactPhone{};
  std::optional<std::string> contactEmail{};
  std::optional<std::string> demoAccountName{};
  std::optional<std::string> demoAccountPassword{};
  // Separate from the name and password: nothing in this struct ties the three together, so a true
  // value does not guarantee that either text is present.
  std::optional<bool> demoAccountRequired{};
  std::optional<std::string> notes{};

  using T = AppStoreReviewDetailAttributes;
  static constexpr auto fields = cvn::api::fields(
      field("contactFirstName", &T::contactFirstName), field("contactLastName", &T::contactLastName),
      field("contactPhone", &T::contactPhone), field("contactEmail", &T::contactEmail),
      field("demoAccountName", &T::demoAccountName), field("demoAccountPassword", &T::demoAccountPassword),
      field("demoAccountRequired", &T::demoAccountRequired), field("notes", &T::notes));
};

struct AppCategoryAttributes {
  // An absent list and an empty list are different values; check for presence before iterating.
  std::optional<std::vector<std::string>> platforms{};

  static constexpr auto fields = cvn::api::fields(field("platforms", &AppCategoryAttributes::platforms));
};

// submittedDate and state are independent optionals, so neither can be inferred from the other
// being present.
struct ReviewSubmissionAttributes {
  std::optional<std::string> platform{};
  std::optional<std::string> submittedDate{};
  std::optional<std::string> state{};

  using T = ReviewSubmissionAttributes;
  static constexpr auto fields = cvn::api::fields(field("platform", &T::platform),
                                                  field("submittedDate", &T::submittedDate), field("state", &T::state));
};

struct ReviewSubmissionItemAttributes {
  // This is the state of a single item, held apart from the state of the submission in
  // ReviewSubmissionAttributes.
  std::optional<std::string> state{};

  static constexpr auto fields = cvn::api::fields(field("state", &ReviewSubmissionItemAttributes::state));
};

struct BundleIDAttributes {
  std::optional<std::string> identifier{};
  std::optional<std::string> name{};
  std::optional<std::string> platform{};
  std::optional<std::string> seedId{};

  using T = BundleIDAttributes;
  static constexpr auto fields = cvn::api::fields(field("identifier", &T::identifier), field("name", &T::name),
                                                  field("platform", &T::platform), field("seedId", &T::seedId));
};

struct AppScreenshotSetAttributes {
  // Kept as text rather than an enum, so a display type unknown to this program can still be held
  // and compared.
  std::optional<std::string> screenshotDisplayType{};

  static constexpr auto fields =
      cvn::api::fields(field("screenshotDisplayType", &AppScreenshotSetAttributes::screenshotDisplayType));
};

struct ImageAsset {
  std::optional<std::string> templateUrl{};  // holds "{w}"-style placeholders: text, not a URL
  // Width and height are separate optionals, so one may be present without the other; check both
  // before computing a size or a ratio.
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};

  using T = ImageAsset;
  static constexpr auto fields =
      cvn::api::fields(field("templateUrl", &T::templateUrl), field("width", &T::width), field("height", &T::height));
};

struct AssetDeliveryState {
  // Declared ahead of the members because the vectors below use it; it has its own table so that
  // its members can be reached by name as well.
  struct AssetError {
    std::optional<std::string> code{};
    std::optional<std::string> description{};

    static constexpr auto fields =
        cvn::api::fields(field("code", &AssetError::code), field("description", &AssetError::description));
  };

  std::optional<std::string> state{};  // "COMPLETE" once accepted
  // Errors and warnings share one element type, so only the list an entry sits in tells how
  // serious it is.
  std::optional<std::vector<AssetError>> errors{};
  std::optional<std::vector<AssetError>> warnings{};

  using T = AssetDeliveryState;
  static constexpr auto fields =
      cvn::api::fields(field("state", &T::state), field("errors", &T::errors), field("warnings", &T::warnings));
};

struct UploadOperation {
  // One request header as a name and value pair; either part can be absent, so check both before
  // sending it.
  struct Header {
    std::optional<std::string> name{};
    std::optional<std::string> value{};

    static constexpr auto fields = cvn::api::fields(field("name", &Header::name), field("value", &Header::value));
  };

  std::optional<std::string> method{};
  // Typed as URL, unlike the template text in ImageAsset, because this address is meant to be used
  // as it stands.
  std::optional<URL> url{};
  std::optional<std::int64_t> length{};
  // A present 0 is a real position and differs from an absent offset, so test has_value() rather
  // than the number.
  std::optional<std::int64_t> offset{};
  // A vector rather than a map, so header order and repeated names can be kept.
  std::optional<std::vector<Header>> requestHeaders{};

  using T = UploadOperation;
  static constexpr auto fields =
      cvn::api::fields(field("method", &T::method), field("url", &T::url), field("length", &T::length),
                       field("offset", &T::offset), field("requestHeaders", &T::requestHeaders));
};

// Screenshots and the App Review screenshots of in-app purchases and subscriptions.
struct ScreenshotAttributes {
  // 64 bits wide, like length and offset in UploadOperation, so sizes and positions can be
  // compared without narrowing.
  std::optional<std::int64_t> fileSize{};
  std::optional<std::string> fileName{};
  std::optional<std::string> sourceFileChecksum{};
  // Nested records are optional as a whole and again member by member, so reaching the width takes
  // two presence checks: imageAsset first, then its width.
  std::optional<ImageAsset> imageAsset{};
  std::optional<AssetDeliveryState> assetDeliveryState{};
  // One screenshot can carry several operations, each with its own method, address, range and
  // headers. An absent list is distinct from an empty one.
  std::optional<std::vector<UploadOperation>> uploadOperations{};

  using T = ScreenshotAttributes;
  static constexpr auto fields = cvn::api::fields(
      field("fileSize", &T::fileSize), field("fileName", &T::fileName),
      field("sourceFileChecksum", &T::sourceFileChecksum), field("imageAsset", &T::imageAsset),
      field("assetDeliveryState", &T::assetDeliveryState), field("uploadOperations", &T::uploadOperations));
};

}  // namespace cvn::api
