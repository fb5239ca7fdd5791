#include "core/changes/stored_json.h"

#include <cmath>
#include <cstdint>

#include "core/platform/numbers.h"
#include "core/platform/text.h"

namespace cvn::changes {
namespace {

using api::JSONValue;

void writeString(std::string& out, const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Refused rather than written: a file with broken UTF-8 could not be read back.
  if (!platform::isValidUTF8(text)) throw api::JSONWriteError("Cannot write text that is not valid UTF-8");
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void writeNumber(std::string& out, double number) {
  if (!std::isfinite(number)) throw api::JSONWriteError("Cannot write a number that is not finite");
  if (std::trunc(number) == number && std::fabs(number) < 1e15) {
    out += platform::formatInt(static_cast<std::int64_t>(number));
  } else {
    out += platform::formatDouble(number);
  }
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void write(std::string& out, const JSONValue& value, int depth) {
  switch (value.kind()) {
    case JSONValue::Kind::null: out += "null"; return;
    case JSONValue::Kind::boolean: out += *value.ifBool() ? "true" : "false"; return;
    case JSONValue::Kind::number: writeNumber(out, *value.ifNumber()); return;
    case JSONValue::Kind::string: writeString(out, *value.ifString()); return;
    case JSONValue::Kind::array: {
      // An empty container keeps its blank line: "[\n\n  ]".
      out += "[\n";
      bool first = true;
      for (const JSONValue& element : *value.ifArray()) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        write(out, element, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      return;
    }
    case JSONValue::Kind::object: {
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : *value.ifObject()) {  // std::map: sorted by key
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        writeString(out, key);
        out += " : ";
        write(out, member, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string storedJSONText(const JSONValue& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace cvn::changes
