#pragma once
// The two readers under ParsedJSON::parse, for tests that compare them and for benchmarks that
// measure the earlier reader beside the current one. Thread-safe (simdjson's parser is per thread).

#include <optional>
#include <string_view>

#include "core/api/decoding.h"

namespace cvn::api::detail {

// nlohmann's SAX parser writing the tape: the reader used for every text before simdjson, and now
// for the texts simdjson refuses. Throws DecodingError.
ParsedJSON parseWithNlohmann(std::string_view text);
// simdjson's parse, or nullopt when it refuses the text or the text is larger than it reads (4 MB).
std::optional<ParsedJSON> parseWithSimdjson(std::string_view text);

}  // namespace cvn::api::detail
