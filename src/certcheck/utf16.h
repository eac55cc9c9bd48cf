// Text saved as UTF-16, as Windows tools write it, turned into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace certcheck {

// utf16_to_utf8 converts the UTF-16 bytes (the byte order mark already taken
// off) to UTF-8 in out. Returns false, with out empty, on an odd number of
// bytes or a surrogate without its other half.
[[nodiscard]] bool utf16_to_utf8(std::string_view bytes, bool big_endian,
                                 std::string& out);

}  // namespace certcheck
