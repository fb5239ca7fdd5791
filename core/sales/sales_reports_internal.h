#pragma once
// For tests: the gzip reader with a given limit on the unpacked size.

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::sales::SalesReports {

std::string gunzip(std::string_view data, std::size_t maxUnpackedBytes);

}  // namespace cvn::sales::SalesReports
