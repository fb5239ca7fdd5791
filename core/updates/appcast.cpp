/*
 * Turns the XML of an update feed into a list of items in one pass. parseAppcast hands the text to
 * expat, whose callbacks forward to a Reader passed as user data; the Reader follows the depth,
 * fills the item being read and keeps it when its element closes. Problems with the document are
 * noted during the parse and thrown as UpdateError once it has stopped.
 */
#include "core/updates/appcast.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/updates/update_error.h"

namespace cvn::updates {

namespace {

// Expat reports a namespaced name as "<namespace>|<local name>".
constexpr char kSeparator = '|';

// Names are compared by namespace, so a feed may bind whatever prefix it likes to it.
std::string ownName(std::string_view local) {
  return std::string(appcastNamespace) + kSeparator + std::string(local);
}

// The whole text must be digits that fit 64 bits: "12" gives 12, while "", "-1", "12a" and an
// overflowing number give nothing.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct Reader {
  XML_Parser parser = nullptr;
  int depth = 0;            // of the element being read; the root is 1
  bool sawRSS = false;
  bool sawDoctype = false;
  std::optional<AppcastItem> item;  // the <item> being read
  int itemDepth = 0;
  // Points into `item`, so it must be null again before the item is moved out or reset; end() sees
  // to that when the field closes.
  std::string* text = nullptr;      // where character data of the current field goes
  std::string field;
  std::vector<AppcastItem> items;

  void start(const std::string& name, const XML_Char** attributes) {
    ++depth;
    if (depth == 1) sawRSS = name == "rss";
    // Depth 3 is an item inside a child of the root; one nested deeper, or inside another item,
    // starts nothing.
    if (!item && name == "item" && depth == 3) {
      item.emplace();
      itemDepth = depth;
      return;
    }
    // Only direct children of the item are fields, so a title inside other markup cannot replace
    // the item's own.
    if (!item || depth != itemDepth + 1) return;
    if (name == "title") text = &item->title;
    else if (name == "description") text = &item->notes;
    else if (name == ownName("version")) text = &item->version;
    else if (name == "enclosure") readEnclosure(attributes);
    // A repeated field starts afresh: the last one wins instead of being joined to the first.
    if (text != nullptr) text->clear();
  }

  void readEnclosure(const XML_Char** attributes) {
    // Expat gives names and values in turn, ended by a null name.
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      const std::string_view key = attributes[i];
      const std::string_view value = attributes[i + 1];
      if (key == "url") item->url = trimmed(std::string(value));
      else if (key == "length") item->length = decimal(trimmed(std::string(value)));
      else if (key == ownName("edSignature")) item->signature = trimmed(std::string(value));
    }
  }

  // Runs before the depth drops, so `depth` is still that of the element being closed.
  void end() {
    if (item && depth == itemDepth) {
      item->version = trimmed(item->version);
      item->title = trimmed(item->title);
      item->notes = trimmed(item->notes);
      if (!item->version.empty() && !item->url.empty()) items.push_back(std::move(*item));
      item.reset();
    }
    if (item && depth == itemDepth + 1) text = nullptr;  // text of nested markup stays in its field
    --depth;
  }
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  static_cast<Reader*>(user)->start(name, attributes);
}
void XMLCALL onEnd(void* user, const XML_Char*) { static_cast<Reader*>(user)->end(); }
void XMLCALL onText(void* user, const XML_Char* data, int length) {
  auto* reader = static_cast<Reader*>(user);
  // Expat may deliver one run of text in several calls, so each piece is appended.
  if (reader->text != nullptr) reader->text->append(data, static_cast<std::size_t>(length));
}
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* reader = static_cast<Reader*>(user);
  reader->sawDoctype = true;
  // XML_FALSE makes the stop final: XML_Parse then answers with an error.
  XML_StopParser(reader->parser, XML_FALSE);
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::vector<AppcastItem> parseAppcast(std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, kSeparator));
  if (!parser) throw UpdateError("Out of memory reading the update feed.");
  Reader reader;
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Expat takes an int length; feeds are far smaller, but a larger text is read in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  bool ok = true;
  for (std::size_t offset = 0; ok;) {
    const std::size_t piece = std::min(kPiece, xml.size() - offset);
    // The last piece tells expat that the document ends, so a truncated one is an error. An empty
    // text still makes one call, with length 0, and fails as having no root.
    const bool last = offset + piece == xml.size();
    ok = XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(piece), last) == XML_STATUS_OK;
    offset += piece;
    if (last) break;
  }
  // Checked before `ok`, since the stop in onDoctype also makes the parse fail and would be
  // reported as malformed XML.
  if (reader.sawDoctype)
    throw UpdateError("The update feed holds a document type declaration, which update feeds may not have.");
  if (!ok)
    throw UpdateError("The update feed is not well-formed XML (" +
                      std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(parser.get())) + ").");
  if (!reader.sawRSS) throw UpdateError("The update feed is not an RSS feed.");
  return std::move(reader.items);
}

}  // namespace cvn::updates
