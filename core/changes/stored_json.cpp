/*
 * Keeps the serializer options in one place so that callers get identical text.
 */
#include "core/changes/stored_json.h"

namespace cvn::changes {

std::string storedJSONText(const api::JSONValue& value) {
  return value.serialized({.pretty = true, .escapeSlashes = true, .blankLineInEmptyContainers = true});
}

}  // namespace cvn::changes
