#pragma once
// The one table by which a record describes its JSON form, read by core/api/decoding.h and written
// by core/api/encoding.h. A record declares its members once:
//
//   struct AppAttributes {
//     std::optional<std::string> name;
//     std::optional<std::string> bundleId;
//     static constexpr auto fields = cvn::api::fields(cvn::api::field("name", &AppAttributes::name),
//                                                     cvn::api::field("bundleId", &AppAttributes::bundleId));
//   };
//
// A header that declares records includes this one; the files that read JSON include decoding.h,
// the files that write it encoding.h, so the decoding templates reach only the files that decode.
// Types with a JSON form of their own declare `static T fromJSON(const JSONNode&, const DecodePath&)`
// or specialise JSONDecoder<T> (both declared here, defined in decoding.h).

#include <concepts>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace cvn::api {

class JSONNode;
struct DecodePath;

// How a T is read from a node (core/api/decoding.h).
template <class T>
struct JSONDecoder;

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
};

// A member read as `fallback` when its key is missing (it is always written).
template <class T, class M, class D>
struct FieldWithDefault {
  std::string_view key;
  M T::*member;
  D fallback;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return Field<T, M>{key, member};
}

template <class T, class M, class D>
  requires std::constructible_from<M, D>
constexpr FieldWithDefault<T, M, D> field(std::string_view key, M T::*member, D fallback) {
  return FieldWithDefault<T, M, D>{key, member, fallback};
}

template <class... F>
constexpr std::tuple<F...> fields(F... f) {
  return std::tuple<F...>{f...};
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept HasFields = requires { std::tuple_size<std::remove_cvref_t<decltype(T::fields)>>::value; };

template <class T>
inline constexpr bool alwaysFalse = false;

}  // namespace detail

}  // namespace cvn::api
