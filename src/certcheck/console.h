// The one way this program writes to the console.
#pragma once

#include <initializer_list>
#include <string_view>

namespace certcheck {

enum class Stream { out, err };

// write_line writes the pieces to the stream in order, then a line break,
// then flushes the stream. The pieces carry no line breaks of their own.
void write_line(Stream stream, std::initializer_list<std::string_view> pieces);

}  // namespace certcheck
