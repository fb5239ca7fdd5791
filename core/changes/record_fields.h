#pragma once
// The JSON form of the change-set records, declared once per record and used both ways: a record
// lists its members as `static constexpr auto jsonFields = recordFields(member(...), ...)`, and
// encodeRecord / decodeRecord follow the file rules: snake_case keys; std::optional members are
// left out when absent and read as absent when missing or null; other members are always written
// and required on reading unless they carry a default (memberOr); unknown members are ignored;
// dates are ISO 8601 texts. Decoding throws api::DecodingError with the member path. Reentrant.

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/api/decoding.h"
#include "core/api/json_value.h"
#include "core/changes/iso_date.h"

namespace cvn::changes {

template <class T, class M>
struct RecordMember {
  std::string_view key;
  M T::*member;
  const char* fallback = nullptr;  // value of a required text member that is missing
};

template <class T, class M>
constexpr RecordMember<T, M> member(std::string_view key, M T::*pointer) {
  return RecordMember<T, M>{key, pointer, nullptr};
}

// A text member that reads as `fallback` when it is missing (it is still always written).
template <class T>
constexpr RecordMember<T, std::string> memberOr(std::string_view key, std::string T::*pointer, const char* fallback) {
  return RecordMember<T, std::string>{key, pointer, fallback};
}

template <class... M>
constexpr std::tuple<M...> recordFields(M... members) {
  return std::tuple<M...>{members...};
}

namespace detail {

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <class M>
api::JSONValue encodeValue(const M& value) {
  if constexpr (std::is_same_v<M, std::chrono::sys_seconds>) {
    return api::JSONValue(formatISODate(value));
  } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool> || std::is_same_v<M, double> ||
                       std::is_same_v<M, api::JSONValue>) {
    return api::JSONValue(value);
  } else if constexpr (IsOptional<M>::value) {
    return value ? encodeValue(*value) : api::JSONValue();
  } else if constexpr (requires { value.toJSON(); }) {
    return value.toJSON();
  } else if constexpr (requires { typename M::mapped_type; }) {
    api::JSONValue::Object object;
    for (const auto& [key, element] : value) object.emplace(key, encodeValue(element));
    return api::JSONValue(std::move(object));
  } else {
    api::JSONValue::Array array;
    array.reserve(value.size());
    for (const auto& element : value) array.push_back(encodeValue(element));
    return api::JSONValue(std::move(array));
  }
}

template <class M>
M decodeValue(const api::JSONNode& node, const api::DecodePath& path) {
  if constexpr (std::is_same_v<M, std::chrono::sys_seconds>) {
    if (!node.isString()) api::failKind(path, "an ISO 8601 date text", node);
    if (auto date = parseISODate(node.string())) return *date;
    api::failDecoding(path, "expected an ISO 8601 date-time with a zone and whole seconds, found \"" +
                                std::string(node.string()) + "\"");
  } else if constexpr (std::is_same_v<M, std::optional<std::chrono::sys_seconds>>) {
    if (node.isNull()) return std::nullopt;
    return decodeValue<std::chrono::sys_seconds>(node, path);
  } else {
    return api::JSONDecoder<M>::decode(node, path);
  }
}

}  // namespace detail

// The record's JSON object: every member in `T::jsonFields`, optional ones only when present.
template <class T>
api::JSONValue encodeRecord(const T& record) {
  api::JSONValue::Object object;
  std::apply(
      [&](const auto&... members) {
        (
            [&](const auto& m) {
              const auto& value = record.*(m.member);
              if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                if (!value) return;
              }
              object.emplace(std::string(m.key), detail::encodeValue(value));
            }(members),
            ...);
      },
      T::jsonFields);
  return api::JSONValue(std::move(object));
}

// Reads the record from an object node; see the rules at the top.
template <class T>
T decodeRecord(const api::JSONNode& node, const api::DecodePath& path) {
  if (!node.isObject()) api::failKind(path, "an object", node);
  T record{};
  std::apply(
      [&](const auto&... members) {
        (
            [&](const auto& m) {
              using M = std::remove_cvref_t<decltype(record.*(m.member))>;
              const auto found = node.find(m.key);
              if (found) {
                record.*(m.member) = detail::decodeValue<M>(*found, path.member(m.key));
              } else if constexpr (detail::IsOptional<M>::value) {
                record.*(m.member) = std::nullopt;
              } else if constexpr (std::is_same_v<M, std::string>) {
                if (m.fallback == nullptr) api::failDecoding(path.member(m.key), "required member is missing");
                record.*(m.member) = m.fallback;
              } else {
                api::failDecoding(path.member(m.key), "required member is missing");
              }
            }(members),
            ...);
      },
      T::jsonFields);
  return record;
}

}  // namespace cvn::changes
