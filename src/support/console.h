// The one way both programs write to the console.
#pragma once

#include <initializer_list>
#include <string_view>

namespace support {

enum class Stream { out, err };

// write_line writes the pieces to the stream in order, then a line break,
// then flushes the stream unless flush is false; an unflushed line waits in
// the stream's buffer for a later flush. The pieces carry no line breaks of
// their own. Returns false when a write or the flush failed, with errno
// telling why; a stream that failed once keeps failing.
[[nodiscard]] bool write_line(Stream stream,
                              std::initializer_list<std::string_view> pieces,
                              bool flush = true);

// finish_standard_output flushes standard output and closes it, so that a
// failure to write the last bytes is seen. Returns false on failure, with
// errno telling why. Nothing may be written to standard output after it.
[[nodiscard]] bool finish_standard_output();

}  // namespace support
