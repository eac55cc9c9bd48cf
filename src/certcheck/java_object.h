// The length of one serialized Java object, as a JCEKS keystore keeps a
// secret key: nothing records it, so the stream is walked to its end
// without building anything. Nothing here prints.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace certcheck {

// java_object_length returns how many bytes at the start of bytes one
// object stream takes: the stream's magic and version, then one object
// (TC_OBJECT, an array, a string, an enum, a class or null) with every
// class description it names. Empty when the stream does not parse, is cut
// off, holds what a keystore never writes (an exception, a reset,
// externalized data of the old protocol), or nests or refers in ways that
// could not end.
std::optional<size_t> java_object_length(std::string_view bytes);

}  // namespace certcheck
