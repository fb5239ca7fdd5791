// SalesReports::gunzip: the gzip container of a sales report taken apart by hand (so that every
// header field is walked with bounds checks and every member of a multi-member file is read) and
// its DEFLATE data inflated with zlib.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "core/api/asc_error.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_reports_internal.h"

namespace cvn::sales::SalesReports {

namespace {

constexpr std::string_view kPath = "/v1/salesReports";
constexpr std::size_t kFixedHeader = 10;
constexpr std::size_t kTrailer = 8;  // CRC-32 and ISIZE, ignored

constexpr unsigned char kFHCRC = 0x02;
constexpr unsigned char kFEXTRA = 0x04;
constexpr unsigned char kFNAME = 0x08;
constexpr unsigned char kFCOMMENT = 0x10;

[[noreturn]] void refuse(std::string message) { throw api::ASCError::decoding(std::string(kPath), std::move(message)); }

unsigned char byteAt(std::string_view data, std::size_t i) { return static_cast<unsigned char>(data[i]); }

bool startsMember(std::string_view data, std::size_t at) {
  return at + 3 <= data.size() && byteAt(data, at) == 0x1F && byteAt(data, at + 1) == 0x8B && byteAt(data, at + 2) == 0x08;
}

// The position of the compressed data of the member whose header starts at `at` (which holds the
// three magic bytes). May lie at or past `end` when the header fills the data.
std::size_t skipHeader(std::string_view data, std::size_t at) {
  const std::size_t size = data.size();
  if (at + kFixedHeader > size) return size;
  const unsigned char flags = byteAt(data, at + 3);
  std::size_t position = at + kFixedHeader;
  if ((flags & kFEXTRA) != 0) {
    if (position + 2 > size) return size;
    const std::size_t extraLength = byteAt(data, position) | (std::size_t{byteAt(data, position + 1)} << 8);
    position += 2 + extraLength;
  }
  for (unsigned char flag : {kFNAME, kFCOMMENT}) {
    if ((flags & flag) == 0) continue;
    // To the first zero byte at or after the position (the end of the data when none), and past it.
    const std::size_t zero = position < size ? data.find('\0', position) : std::string_view::npos;
    position = zero == std::string_view::npos ? size : zero + 1;
  }
  if ((flags & kFHCRC) != 0) position += 2;
  return position;
}

// zlib's state and window come from the program's allocator, like all its other memory.
voidpf allocate(voidpf, uInt items, uInt size) {
  return ::operator new(std::size_t{items} * std::size_t{size}, std::nothrow);
}
void release(voidpf, voidpf memory) { ::operator delete(memory); }

class Inflater {
 public:
  explicit Inflater(std::size_t limit) : limit_(limit) {
    stream_.zalloc = &allocate;
    stream_.zfree = &release;
    started_ = inflateInit2(&stream_, -MAX_WBITS);
    if (started_ == Z_MEM_ERROR) throw std::bad_alloc();
  }
  ~Inflater() {
    if (started_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the raw DEFLATE stream that starts at data[begin], reading no further than `end`,
  // and appends it to `out`. Returns the position just after the stream's last byte.
  std::size_t inflateMember(std::string_view data, std::size_t begin, std::size_t end, std::string& out) {
    if (started_ != Z_OK) fail(started_);
    if (inflateReset(&stream_) != Z_OK) fail(Z_STREAM_ERROR);
    stream_.avail_in = 0;  // what the previous member left unread is not this one's
    std::size_t position = begin;
    for (;;) {
      if (stream_.avail_in == 0 && position < end) {
        const std::size_t chunk = std::min<std::size_t>(end - position, UINT_MAX);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + position));
        stream_.avail_in = static_cast<uInt>(chunk);
        position += chunk;
      }
      if (out.size() > limit_) tooLarge();
      // Room for as much again as so far (at least 64 KB), and one byte more than the limit.
      const std::size_t before = out.size();
      const auto room = static_cast<uInt>(
          std::min({std::max<std::size_t>(before, 64 * 1024), limit_ + 1 - before, std::size_t{UINT_MAX}}));
      out.resize(before + room);
      stream_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      stream_.avail_out = room;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      out.resize(before + (room - stream_.avail_out));
      if (result == Z_STREAM_END) {
        if (out.size() > limit_) tooLarge();
        return position - stream_.avail_in;
      }
      if (result == Z_BUF_ERROR && stream_.avail_in == 0 && position >= end) {
        refuse("could not inflate the report: the compressed data ends before the end of the stream");
      }
      if (result != Z_OK && result != Z_BUF_ERROR) fail(result);
    }
  }

 private:
  [[noreturn]] void tooLarge() {
    refuse("could not inflate the report: it unpacks to more than " + std::to_string(limit_) + " bytes");
  }
  // zlib running out of memory is no fault of the report.
  [[noreturn]] void fail(int result) {
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    const char* reason = stream_.msg != nullptr ? stream_.msg : zError(result);
    refuse(std::string("could not inflate the report: ") + reason);
  }

  const std::size_t limit_;
  z_stream stream_{};
  int started_ = Z_STREAM_ERROR;
};

}  // namespace

std::string gunzip(std::string_view data) { return gunzip(data, kMaxUnpackedBytes); }

std::string gunzip(std::string_view data, std::size_t maxUnpackedBytes) {
  if (data.size() < kFixedHeader + 1 + kTrailer || !startsMember(data, 0)) refuse("not a gzip stream");
  // The compressed data of the last member ends where the final trailer begins.
  const std::size_t end = data.size() - kTrailer;
  std::string out;
  Inflater inflater(maxUnpackedBytes);
  std::size_t member = 0;
  for (;;) {
    const std::size_t position = skipHeader(data, member);
    if (position >= end) refuse("truncated gzip stream");
    const std::size_t after = inflater.inflateMember(data, position, end, out);
    // Another member may follow this one's trailer (RFC 1952 allows concatenated members);
    // anything else after it is ignored, as gzip itself does with trailing zeros.
    member = after + kTrailer;
    if (!startsMember(data, member)) break;
  }
  return out;
}

}  // namespace cvn::sales::SalesReports
