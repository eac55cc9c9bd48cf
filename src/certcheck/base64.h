// Base64 as Kubernetes writes a Secret's values: the standard alphabet with
// padding. Nothing here prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace certcheck {

// decode_base64 returns the bytes the text encodes, white space inside it
// passed over (a folded YAML scalar keeps its line breaks), or empty when
// the text is not base64: a byte outside the alphabet, padding before the
// end, or a length that no encoding has.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace certcheck
