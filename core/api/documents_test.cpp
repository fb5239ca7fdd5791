/*
 * Decodes list, single and error documents from literal JSON and checks both the values read and
 * the exact wording of failures. Successful cases call decode<T>() and look into the optional
 * members; failing ones mostly go through failure<T>(), which turns a DecodingError into text to
 * compare. AppAttributes supplies a member for each kind of value under test, while
 * EmptyAttributes serves where the content of the attributes does not matter. The tests share no
 * state and can run in any order.
 */
#include "core/api/documents.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "core/api/encoding.h"

namespace cvn::api {
namespace {

// Every member is optional, so a missing key or a null leaves it empty, while a present value of
// the wrong kind still fails the whole decode. Keys that the table below does not list are
// skipped.
struct AppAttributes {
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::int64_t> count;
  std::optional<double> price;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::map<std::string, std::int64_t>> scores;
  // Takes whatever JSON stands there without checking its kind.
  std::optional<JSONValue> extra;
  // The order of this table is the order of reading: of two bad members, the one listed first is
  // reported.
  static constexpr auto fields = cvn::api::fields(
      field("name", &AppAttributes::name), field("bundleId", &AppAttributes::bundleId),
      field("count", &AppAttributes::count), field("price", &AppAttributes::price),
      field("enabled", &AppAttributes::enabled), field("tags", &AppAttributes::tags),
      field("scores", &AppAttributes::scores), field("extra", &AppAttributes::extra));
};

// The decoding error's full message, or "" when decoding succeeds.
template <class T>
std::string failure(const std::string& text) {
  // Only DecodingError is turned into text; an exception of another type escapes and fails the
  // calling test.
  try {
    (void)decode<T>(text);
    return "";
  } catch (const DecodingError& e) {
    return e.what();
  }
}

// The four resources differ in their attributes: a full object, no key at all, null, and an empty
// object. The first also carries an "unknown" key, which must not disturb the members around it.
TEST(DocumentsTest, DecodesAListPage) {
  const auto doc = decode<ListDocument<AppAttributes>>(R"({
    "data": [
      {"type": "apps", "id": "1", "attributes": {"name": "One", "bundleId": "com.x.one", "count": 3,
        "price": 4, "enabled": false, "tags": ["a", "b"], "scores": {"x": 1}, "extra": [1, {"y": null}],
        "unknown": {"deep": [1, 2]}},
       "relationships": {"appInfos": {"data": [{"type": "appInfos", "id": "i1"}],
                                      "links": {"related": "https://api.example.com/v1/apps/1/appInfos"}},
                         "build": {"data": {"type": "builds", "id": "b1"}},
                         "empty": {}, "nullData": {"data": null}},
       "links": {"self": "https://api.example.com/v1/apps/1"}},
      {"type": "somethingElse", "id": "2"},
      {"type": "apps", "id": "3", "attributes": null},
      {"type": "apps", "id": "4", "attributes": {}}
    ],
    "included": [{"type": "builds", "id": "b1", "attributes": {"version": "7"}, "relationships": null}],
    "links": {"self": "https://api.example.com/v1/apps", "next": "https://api.example.com/v1/apps?cursor=x"},
    "meta": {"paging": {"total": 4}}
  })");
  // Stops the test here on a wrong size, since the lines below index up to data[3].
  ASSERT_EQ(doc.data.size(), 4u);
  const auto& first = doc.data[0];
  EXPECT_EQ(first.id, "1");
  EXPECT_EQ(first.attributes->name, "One");
  EXPECT_EQ(first.attributes->count, 3);
  // The text holds 4 without a fraction; a double member accepts it.
  EXPECT_EQ(first.attributes->price, 4.0);
  EXPECT_EQ(first.attributes->enabled, false);
  EXPECT_EQ(first.attributes->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first.attributes->scores->at("x"), 1);
  EXPECT_EQ(first.attributes->extra, JSONValue::array({1, JSONValue::object({{"y", nullptr}})}));
  EXPECT_EQ(first.links->self->text(), "https://api.example.com/v1/apps/1");

  const auto& rel = *first.relationships;
  // The kind follows the JSON shape and not the number of identifiers: an array of one is still
  // `many`, and a bare object is `one`.
  EXPECT_EQ(rel.at("appInfos").data->kind(), Relationship::Linkage::Kind::many);
  EXPECT_EQ(rel.at("appInfos").data->identifiers(), (std::vector<ResourceIdentifier>{{"appInfos", "i1"}}));
  EXPECT_EQ(rel.at("appInfos").links->related->text(), "https://api.example.com/v1/apps/1/appInfos");
  EXPECT_EQ(rel.at("build").data->kind(), Relationship::Linkage::Kind::one);
  EXPECT_EQ(first.linkage("build")->identifiers(), (std::vector<ResourceIdentifier>{{"builds", "b1"}}));
  // "empty" has no data key and "nullData" has a null one. Both end up without linkage, so after
  // decoding the two can no longer be told apart by `data`.
  EXPECT_FALSE(rel.at("empty").data.has_value());
  EXPECT_FALSE(rel.at("empty").links.has_value());
  EXPECT_FALSE(rel.at("nullData").data.has_value());
  EXPECT_EQ(first.linkage("nullData"), nullptr);

  // The type text is kept as given; a list does not require its resources to be of one type.
  EXPECT_EQ(doc.data[1].type, "somethingElse");
  EXPECT_FALSE(doc.data[1].attributes.has_value());
  EXPECT_FALSE(doc.data[2].attributes.has_value());
  // An empty object gives a present record whose members are all empty, unlike the missing and
  // null attributes checked just above.
  ASSERT_TRUE(doc.data[3].attributes.has_value());
  EXPECT_FALSE(doc.data[3].attributes->name.has_value());

  ASSERT_EQ(doc.included->size(), 1u);
  EXPECT_FALSE(doc.included->front().relationships.has_value());
  EXPECT_EQ(doc.links->next->text(), "https://api.example.com/v1/apps?cursor=x");
}

// Each row pairs a bad document with its whole message: the path, a colon and the reason. Member
// names are joined with dots and array positions count from zero in brackets, so
// "data[1].attributes.name" is the name of the second resource. When the outermost value itself is
// wrong there is no path, as in the row for `[]`.
TEST(DocumentsTest, FailuresNameTheMemberPath) {
  struct Case {
    const char* text;
    // Empty means that some failure is required but its wording is left open, as for the text that
    // breaks off.
    const char* message;
  };
  // For `count`, 2.5 and 9223372036854775808 (one more than a 64-bit signed integer can hold) are
  // numbers of the right kind but not usable, so they get the range message, while "1" in quotes
  // gets the kind message. In the row with two links, the relative "/x" is accepted and only "a b"
  // fails. Where both links and data are bad, data is reported although links comes first in the
  // text.
  const Case cases[] = {
      {R"({})", "data: required member is missing"},
      {R"({"data": null})", "data: expected an array, found null"},
      {R"({"data": {}})", "data: expected an array, found an object"},
      {R"([])", "expected an object, found an array"},
      {R"({"data": [{"type": "apps"}]})", "data[0].id: required member is missing"},
      {R"({"data": [{"type": "apps", "id": 5}]})", "data[0].id: expected a string, found a number"},
      {R"({"data": [{"type": "a", "id": "1"}, {"type": "a", "id": "2", "attributes": {"name": 1}}]})",
       "data[1].attributes.name: expected a string, found a number"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"count": 2.5}}]})",
       "data[0].attributes.count: expected a whole number within range"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"count": "1"}}]})",
       "data[0].attributes.count: expected a whole number, found a string"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"count": 9223372036854775808}}]})",
       "data[0].attributes.count: expected a whole number within range"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"enabled": 1}}]})",
       "data[0].attributes.enabled: expected a boolean, found a number"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"price": "4.99"}}]})",
       "data[0].attributes.price: expected a number, found a string"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"tags": ["a", null]}}]})",
       "data[0].attributes.tags[1]: expected a string, found null"},
      {R"({"data": [{"type": "a", "id": "1", "attributes": {"scores": {"k": true}}}]})",
       "data[0].attributes.scores.k: expected a whole number, found a boolean"},
      {R"({"data": [], "links": {"next": ""}})", "links.next: not a valid URL"},
      {R"({"data": [], "links": {"next": 3}})", "links.next: expected a URL string, found a number"},
      {R"({"data": [], "links": {"next": "https://a b"}})", "links.next: not a valid URL"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": {"r": {"data": 7}}}]})",
       "data[0].relationships.r.data: expected an object, found a number"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": []}]})",
       "data[0].relationships: expected an object, found an array"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": {"r": 3}}]})",
       "data[0].relationships.r: expected an object, found a number"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": {"r": {"links": []}}}]})",
       "data[0].relationships.r.links: expected an object, found an array"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": {"r": {"links": {"related": "/x", "self": "a b"}}}}]})",
       "data[0].relationships.r.links.self: not a valid URL"},
      {R"({"data": [{"type": "a", "id": "1", "relationships": {"r": {"links": {"self": 1}, "data": 7}}}]})",
       "data[0].relationships.r.data: expected an object, found a number"},
      {R"({"data": [], "included": [{"type": "x"}]})", "included[0].id: required member is missing"},
      {R"({"data": [)", ""},
  };
  for (const auto& c : cases) {
    const std::string message = failure<ListDocument<AppAttributes>>(c.text);
    // An empty result from failure() means success, so comparing for equality here would pass
    // exactly when the broken text was accepted.
    if (*c.message == '\0') {
      EXPECT_NE(message, "") << c.text;
    } else {
      EXPECT_EQ(message, c.message) << c.text;
    }
  }
  // An empty array is enough for `data`, which must be present and not null; `included` and
  // `links` may be null, which counts as missing.
  EXPECT_EQ(failure<ListDocument<AppAttributes>>(R"({"data": []})"), "");
  EXPECT_EQ(failure<ListDocument<AppAttributes>>(R"({"data": [], "included": null, "links": null})"), "");
}

// Relationships are held compactly; read back they are what the answer said, and a repeated name
// counts once, with its last value.
TEST(DocumentsTest, RelationshipsReadBackAsTheAnswerGaveThem) {
  // "b" comes twice, and the later one replaces the earlier as a whole. Nothing is merged, so the
  // identifier "old" must not show through even though the second "b" has no data of its own.
  const auto doc = decode<ListDocument<EmptyAttributes>>(R"({"data": [{"type": "a", "id": "1", "relationships": {
      "b": {"data": {"type": "x", "id": "old"}, "links": {"self": "https://a.com/old"}},
      "a": {"links": {"related": "https://a.com/a", "self": null}},
      "b": {"links": {"related": "https://a.com/b/related", "self": "https://a.com/b/self", "extra": 1}},
      "c": {"data": [], "links": null}}}]})");
  const Relationships& rel = *doc.data[0].relationships;
  // Names come back sorted, not in the order b, a, b, c of the text.
  EXPECT_EQ(rel.names(), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(rel.size(), 3u);
  EXPECT_EQ(doc.data[0].linkage("b"), nullptr) << "the later \"b\" has no data";
  EXPECT_EQ(rel.at("b").links->related->text(), "https://a.com/b/related");
  EXPECT_EQ(rel.at("b").links->self->text(), "https://a.com/b/self");
  EXPECT_EQ(rel.at("a").links->related->host(), "a.com");
  EXPECT_FALSE(rel.at("a").links->self.has_value());
  // An empty array still counts as linkage, of kind `many` with no identifiers, so the pointer is
  // not null here as it is for "b".
  EXPECT_EQ(doc.data[0].linkage("c")->kind(), Relationship::Linkage::Kind::many);
  EXPECT_FALSE(rel.at("c").links.has_value());
  EXPECT_FALSE(rel.contains("d"));
  // An unknown name can be looked up in three ways: contains() says false, find() gives an empty
  // result and at() throws.
  EXPECT_FALSE(rel.find("d").has_value());
  EXPECT_THROW(rel.at("d"), std::out_of_range);

  // The same with more relationships than are compared pairwise.
  std::string many = R"({"data": [{"type": "a", "id": "1", "relationships": {)";
  // Writes r0 to r39, each with a trailing comma because one more entry is always appended after
  // the loop. That entry repeats r5, which makes 41 entries under 40 names.
  for (int i = 0; i < 40; ++i) many += "\"r" + std::to_string(i) + R"(": {"links": {"self": "/first"}},)";
  many += R"("r5": {"links": {"self": "/last"}}}}]})";
  const auto largeDoc = decode<ListDocument<EmptyAttributes>>(many);
  const Relationships& large = *largeDoc.data[0].relationships;
  EXPECT_EQ(large.size(), 40u);
  EXPECT_EQ(large.at("r5").links->self->text(), "/last");
  // The neighbour of the repeated name keeps its own link, so the replacement hit r5 alone.
  EXPECT_EQ(large.at("r6").links->self->text(), "/first");
}

// The array's only element lacks an id, yet the message complains about the array and its path
// stops at `data`, without reaching "[0].id". A linkage may be an array or a single identifier,
// and the error shown is that of the single form.
TEST(DocumentsTest, LinkageArrayFailureReportsTheSingleIdentifierAttempt) {
  const auto message = failure<ListDocument<EmptyAttributes>>(
      R"({"data": [{"type": "a", "id": "1", "relationships": {"r": {"data": [{"type": "x"}]}}}]})");
  EXPECT_EQ(message, "data[0].relationships.r.data: expected an object, found an array");

  // Decoded on its own, null gives a linkage of kind `none`; inside a relationship, null leaves
  // `data` without a value instead.
  EXPECT_EQ(decode<Relationship::Linkage>("null").kind(), Relationship::Linkage::Kind::none);
  EXPECT_TRUE(decode<Relationship::Linkage>("null").identifiers().empty());
  // Both this and null have no identifiers, so only kind() tells an empty to-many linkage from
  // none.
  EXPECT_EQ(decode<Relationship::Linkage>("[]").kind(), Relationship::Linkage::Kind::many);
  EXPECT_TRUE(decode<Relationship::Linkage>("[]").identifiers().empty());
}

TEST(DocumentsTest, SingleDocumentAndEmptyAttributes) {
  // A single document needs its resource: null is refused for `data`, although it is accepted for
  // the attributes further down.
  EXPECT_NE(failure<SingleDocument<EmptyAttributes>>(R"({"data": null})"), "");
  // EmptyAttributes accepts a value of any kind and only records that one was there; null alone
  // reads as absent.
  for (const char* attributes : {R"("text")", "3", "[1]", "{}", "true"}) {
    const auto doc = decode<SingleDocument<EmptyAttributes>>(
        std::string(R"({"data": {"type": "a", "id": "1", "attributes": )") + attributes + "}}");
    EXPECT_TRUE(doc.data.attributes.has_value()) << attributes;
  }
  const auto doc = decode<SingleDocument<EmptyAttributes>>(R"({"data": {"type": "a", "id": "1", "attributes": null}})");
  EXPECT_FALSE(doc.data.attributes.has_value());
  EXPECT_EQ(doc.data.identifier(), (ResourceIdentifier{"a", "1"}));
}

// Attributes of included resources are not checked while the document is decoded. The resource
// with id "4" has a number for its name, and the document still reads; the error appears only when
// attributesAs<T>() asks for the typed record.
TEST(DocumentsTest, IncludedAttributesReadLater) {
  const auto doc = decode<SingleDocument<EmptyAttributes>>(R"({"data": {"type": "a", "id": "1"},
      "included": [{"type": "apps", "id": "2", "attributes": {"name": "N", "count": 4}},
                   {"type": "apps", "id": "3", "attributes": null},
                   {"type": "apps", "id": "4", "attributes": {"name": 4}}]})");
  const auto& included = *doc.included;
  EXPECT_EQ(included[0].attributesAs<AppAttributes>()->name, "N");
  EXPECT_EQ(included[0].attributesAs<AppAttributes>()->count, 4);
  EXPECT_FALSE(included[1].attributes.has_value());
  // Null attributes give an empty optional, not an exception, so callers must test the result
  // before using it.
  EXPECT_FALSE(included[1].attributesAs<AppAttributes>().has_value());
  EXPECT_THROW((void)included[2].attributesAs<AppAttributes>(), DecodingError);
}

TEST(DocumentsTest, ResourceIdentifierRoundTripsAndHashes) {
  const ResourceIdentifier id{"apps", "1"};
  // encodeValue() sorts keys, so "id" precedes "type" here although `type` is the member read
  // first.
  EXPECT_EQ(encodeValue(id).serialized(), R"({"id":"1","type":"apps"})");
  EXPECT_EQ(decodeJSON<ResourceIdentifier>(encodeValue(id)), id);
  EXPECT_NE(id, (ResourceIdentifier{"builds", "1"}));
  // Three entries go in, but {"apps", "1"} equals `id` and is dropped, leaving two. This needs a
  // hash that agrees with ==: equal identifiers must hash alike.
  std::unordered_set<ResourceIdentifier> set{id, {"apps", "1"}, {"builds", "1"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(DocumentsTest, ErrorDocument) {
  const auto doc = decode<ErrorDocument>(R"({"errors": [{"status": "409", "code": "STATE_ERROR",
      "title": "T", "detail": "D", "source": {"pointer": "/data/attributes/name"}, "id": "x"}]})");
  ASSERT_EQ(doc.errors.size(), 1u);
  EXPECT_EQ(doc.errors[0].status, "409");
  EXPECT_EQ(doc.errors[0].source->pointer, "/data/attributes/name");
  EXPECT_FALSE(doc.errors[0].source->parameter.has_value());
  // Writing back gives only what the record holds: the "id" of the text does not return, and the
  // absent `parameter` is left out, not written as null.
  EXPECT_EQ(encodeValue(doc.errors[0]).serialized(),
            R"({"code":"STATE_ERROR","detail":"D","source":{"pointer":"/data/attributes/name"},"status":"409","title":"T"})");
  // The status is text even though it looks like a number, so a bare 409 is refused. The `errors`
  // member itself is required.
  EXPECT_THROW(decode<ErrorDocument>(R"({"errors": [{"status": 409}]})"), DecodingError);
  EXPECT_THROW(decode<ErrorDocument>(R"({})"), DecodingError);
}

TEST(DocumentsTest, MembersAreReadInTheirDeclaredOrderWhateverTheTextOrder) {
  // The first member in the type's own order decides which failure is reported.
  EXPECT_EQ(failure<ResourceIdentifier>(R"({"id": 5, "type": 7})"), "type: expected a string, found a number");
  // The id is of the wrong kind too, but `type` is read first, so its absence is what gets
  // reported.
  EXPECT_EQ(failure<ResourceIdentifier>(R"({"id": 5})"), "type: required member is missing");
  // Three things are wrong here: the URL, the name and the missing id. `data` is read before
  // `links`, and within a resource `id` before `attributes`, so the missing id wins.
  EXPECT_EQ(failure<ListDocument<AppAttributes>>(
                R"({"links": {"next": ""}, "data": [{"attributes": {"name": 1}, "type": "a"}]})"),
            "data[0].id: required member is missing");
  // Within a resource, `attributes` are read before `links`, so the bad self link goes unreported.
  EXPECT_EQ(failure<ListDocument<AppAttributes>>(
                R"({"data": [{"links": {"self": 1}, "attributes": {"name": 1}, "type": "a", "id": "1"}]})"),
            "data[0].attributes.name: expected a string, found a number");
}

TEST(DocumentsTest, DuplicateKeysKeepTheLaterValue) {
  const auto id = decode<ResourceIdentifier>(R"({"type": "a", "id": "1", "id": "2"})");
  EXPECT_EQ(id.id, "2");
  // A later null also replaces the earlier value, so the name ends up absent and does not fall
  // back to "a".
  const auto attributes = decode<AppAttributes>(R"({"name": "a", "name": null})");
  EXPECT_FALSE(attributes.name.has_value());
  // Only the value that is kept is read.
  EXPECT_EQ(decode<AppAttributes>(R"({"name": 1, "name": "b"})").name, "b");
}

}  // namespace
}  // namespace cvn::api
