/*
 * Measures one serialized Java object stream without building anything from it. java_object_length
 * checks the four bytes of magic and version, then a Walker consumes one object from the front of
 * left, recursing through objects, arrays, strings, enums and class descriptions. The Walker
 * assigns handles in the order the stream numbers them, so a reference can be checked against its
 * table. Only class descriptions keep their flags, fields and superclass, and new_object uses
 * these to know what data follows. Each read checks the bytes left, and nesting depth and
 * superclass chains are bounded, so a malformed stream gives empty rather than a read past the
 * end.
 */
#include "certcheck/java_object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace certcheck {
namespace {

// The stream's type codes.
enum : unsigned char {
  // A code not listed here, such as a reset or an exception, reaches object()'s default case and
  // ends the walk.
  kNull = 0x70,
  kReference = 0x71,
  kClassDesc = 0x72,
  kObject = 0x73,
  kString = 0x74,
  kArray = 0x75,
  kClass = 0x76,
  kBlockData = 0x77,
  kEndBlockData = 0x78,
  kBlockDataLong = 0x7A,
  kLongString = 0x7C,
  kProxyClassDesc = 0x7D,
  kEnum = 0x7E,
};
// A class description's flags.
constexpr unsigned kWriteMethod = 0x01;
// new_object reads these bits for each class of an object's chain: externalized data must be block
// data, a serializable class has field values, and a write method adds an annotation after them.
constexpr unsigned kSerializable = 0x02;
constexpr unsigned kExternalizable = 0x04;
constexpr unsigned kBlockDataFlag = 0x08;

// The first handle number the stream assigns; reference() subtracts it to index handles, so
// 0x7E0002 names handles[2].
constexpr std::uint32_t kBaseHandle = 0x7E0000;
// Bounds on what a crafted stream could make the walk do: nested objects
// (the walk recurses into each) and a class's chain of superclasses (each
// object walks it).
constexpr int kMaxDepth = 64;
constexpr size_t kMaxHierarchy = 64;

// Only the type code is kept: values() needs it to tell an object field from a primitive and how
// many bytes a primitive takes.
struct Field {
  char type;  // B C D F I J S Z for primitives, L or [ for objects
};

// What a handle stands for; only class descriptions are looked up again.
struct Handle {
  bool class_desc = false;
  bool complete = false;  // its superclass is read: it may be referred to
  unsigned flags = 0;
  std::string_view name;
  std::vector<Field> fields;
  long super = -1;  // handle index, -1 for none
};

// A return of 0 marks a code that is not a primitive, which new_class_desc refuses for a field and
// new_array takes as an array of objects or arrays.
size_t primitive_size(char type) {
  switch (type) {
    case 'B':
    case 'Z':
      return 1;
    case 'C':
    case 'S':
      return 2;
    case 'I':
    case 'F':
      return 4;
    case 'J':
    case 'D':
      return 8;
    default:
      return 0;
  }
}

// left is what remains unread; handles grows by one for each thing the stream numbers, in stream
// order, so an index in it matches a handle minus kBaseHandle.
struct Walker {
  std::string_view left;
  std::vector<Handle> handles;

  // Fails without consuming anything when fewer than n bytes remain, which is how a cut-off stream
  // is found.
  bool skip(size_t n) {
    if (n > left.size()) {
      return false;
    }
    left.remove_prefix(n);
    return true;
  }

  // Reads size bytes as a big-endian number: 0x01 0x02 with size 2 gives 258. Callers pass at most
  // 8, so the value fits.
  std::optional<std::uint64_t> number(size_t size) {
    if (size > left.size()) {
      return std::nullopt;
    }
    std::uint64_t n = 0;
    for (size_t i = 0; i < size; ++i) {
      n = (n << 8) | static_cast<unsigned char>(left[i]);
    }
    left.remove_prefix(size);
    return n;
  }

  std::optional<unsigned char> byte() {
    const std::optional<std::uint64_t> n = number(1);
    return n ? std::optional<unsigned char>(static_cast<unsigned char>(*n))
             : std::nullopt;
  }

  // A modified UTF-8 string of a 2-byte length.
  std::optional<std::string_view> utf() {
    // The length counts bytes, so the text is only stepped over, never decoded.
    const std::optional<std::uint64_t> length = number(2);
    if (!length || *length > left.size()) {
      return std::nullopt;
    }
    const std::string_view text = left.substr(0, static_cast<size_t>(*length));
    left.remove_prefix(text.size());
    return text;
  }

  // The new entry is a default Handle, not a class description, until a caller stores one there.
  long new_handle() {
    handles.emplace_back();
    return static_cast<long>(handles.size()) - 1;
  }

  std::optional<long> reference() {
    const std::optional<std::uint64_t> handle = number(4);
    // The handle must already be assigned: with three handles, 0x7E0002 is taken and 0x7E0003
    // refused.
    if (!handle || *handle < kBaseHandle ||
        *handle - kBaseHandle >= handles.size()) {
      return std::nullopt;
    }
    return static_cast<long>(*handle - kBaseHandle);
  }

  // A class description, its index or -1 for TC_NULL; empty on a fault.
  std::optional<long> class_desc(int depth) {
    const std::optional<unsigned char> tc = byte();
    if (!tc) {
      return std::nullopt;
    }
    return class_desc_of(*tc, depth);
  }

  std::optional<long> class_desc_of(unsigned char tc, int depth) {
    if (depth > kMaxDepth) {
      return std::nullopt;
    }
    switch (tc) {
      case kNull:
        return -1;
      case kReference: {
        const std::optional<long> at = reference();
        // A description still being read is not complete, so a class cannot name itself or a
        // descendant as its superclass, and the chain walk in new_object always reaches -1.
        if (!at || !handles[static_cast<size_t>(*at)].class_desc ||
            !handles[static_cast<size_t>(*at)].complete) {
          return std::nullopt;
        }
        return at;
      }
      case kClassDesc:
        return new_class_desc(depth);
      case kProxyClassDesc:
        return new_proxy_class_desc(depth);
      default:
        return std::nullopt;
    }
  }

  std::optional<long> new_class_desc(int depth) {
    const std::optional<std::string_view> name = utf();
    if (!name || !skip(8)) {  // the serialVersionUID
      return std::nullopt;
    }
    // The handle is taken after the name and serialVersionUID and before the flags, as the stream
    // numbers descriptions.
    const long at = new_handle();
    Handle desc;
    desc.class_desc = true;
    desc.name = *name;
    const std::optional<unsigned char> flags = byte();
    const std::optional<std::uint64_t> count = number(2);
    if (!flags || !count) {
      return std::nullopt;
    }
    desc.flags = *flags;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const std::optional<unsigned char> type = byte();
      if (!type || !utf()) {
        return std::nullopt;
      }
      const char t = static_cast<char>(*type);
      // An object field carries its type's class name as a string or a reference to one.
      if (t == 'L' || t == '[') {
        if (!string_or_reference()) {  // the field's class name
          return std::nullopt;
        }
      } else if (primitive_size(t) == 0) {
        return std::nullopt;
      }
      desc.fields.push_back({t});
    }
    return finish_class_desc(at, std::move(desc), depth);
  }

  std::optional<long> new_proxy_class_desc(int depth) {
    const long at = new_handle();
    const std::optional<std::uint64_t> count = number(4);
    // Each interface name takes at least its two-byte length, so a count above half the bytes left
    // is refused before looping.
    if (!count || *count > left.size() / 2) {
      return std::nullopt;
    }
    for (std::uint64_t i = 0; i < *count; ++i) {
      if (!utf()) {
        return std::nullopt;
      }
    }
    Handle desc;
    desc.class_desc = true;
    // A proxy description has no fields; marking it serializable lets new_object pass over it with
    // no data.
    desc.flags = kSerializable;
    return finish_class_desc(at, std::move(desc), depth);
  }

  // The annotation and the superclass, after which the description may be
  // referred to: a description cannot be its own ancestor.
  std::optional<long> finish_class_desc(long at, Handle desc, int depth) {
    // Until desc is stored, the handle is no class description, so a reference to it from inside
    // its own annotation is refused; afterward it is one but not complete until the superclass is
    // read.
    if (!annotation(depth)) {
      return std::nullopt;
    }
    handles[static_cast<size_t>(at)] = std::move(desc);
    const std::optional<long> super = class_desc(depth + 1);
    if (!super) {
      return std::nullopt;
    }
    Handle& h = handles[static_cast<size_t>(at)];
    h.super = *super;
    h.complete = true;
    return at;
  }

  bool string_or_reference() {
    const std::optional<unsigned char> tc = byte();
    if (!tc) {
      return false;
    }
    if (*tc == kReference) {
      return reference().has_value();
    }
    return (*tc == kString || *tc == kLongString) && string_body(*tc);
  }

  // The string takes its handle before its length; TC_STRING has a two-byte length and
  // TC_LONGSTRING an eight-byte one. Comparing with the bytes left before the cast keeps a huge
  // length from wrapping into a small size_t.
  bool string_body(unsigned char tc) {
    (void)new_handle();
    const std::optional<std::uint64_t> length = number(tc == kString ? 2 : 8);
    return length && *length <= left.size() &&
           skip(static_cast<size_t>(*length));
  }

  // Contents up to TC_ENDBLOCKDATA: block data and objects.
  bool annotation(int depth) {
    for (;;) {
      if (left.empty()) {
        return false;
      }
      // The type code is peeked, not taken, so object() reads it again for anything but block data
      // or the end marker.
      const auto tc = static_cast<unsigned char>(left[0]);
      if (tc == kEndBlockData) {
        left.remove_prefix(1);
        return true;
      }
      if (tc == kBlockData || tc == kBlockDataLong) {
        left.remove_prefix(1);
        // A short block has a one-byte length, a long block a four-byte one.
        const std::optional<std::uint64_t> n = number(tc == kBlockData ? 1 : 4);
        if (!n || !skip(static_cast<size_t>(*n))) {
          return false;
        }
      } else if (!object(depth + 1)) {
        return false;
      }
    }
  }

  // Values follow the order the description lists its fields: objects recursively, primitives
  // stepped over by their size.
  bool values(const Handle& desc, int depth) {
    for (const Field& f : desc.fields) {
      if (f.type == 'L' || f.type == '[') {
        if (!object(depth + 1)) {
          return false;
        }
      } else if (!skip(primitive_size(f.type))) {
        return false;
      }
    }
    return true;
  }

  bool new_object(int depth) {
    const std::optional<long> desc = class_desc(depth + 1);
    if (!desc || *desc < 0) {
      return false;
    }
    (void)new_handle();
    // Superclass first, as the data is written.
    std::vector<long> chain;
    // Follows super from the object's class to -1; up to kMaxHierarchy classes are taken, and one
    // more fails the object.
    for (long at = *desc; at >= 0;
         at = handles[static_cast<size_t>(at)].super) {
      if (chain.size() == kMaxHierarchy) {
        return false;
      }
      chain.push_back(at);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // Copied: the walk below may add handles and move the table.
      const Handle h = handles[static_cast<size_t>(*it)];
      if ((h.flags & kExternalizable) != 0) {
        // Externalized data without the block data flag is of the old protocol, whose length
        // cannot be found, so it is refused.
        if ((h.flags & kBlockDataFlag) == 0 || !annotation(depth)) {
          return false;
        }
        continue;
      }
      if ((h.flags & kSerializable) != 0 && !values(h, depth)) {
        return false;
      }
      if ((h.flags & kWriteMethod) != 0 && !annotation(depth)) {
        return false;
      }
    }
    return true;
  }

  bool new_array(int depth) {
    const std::optional<long> desc = class_desc(depth + 1);
    if (!desc || *desc < 0) {
      return false;
    }
    // The name is read before new_handle may move the table; an array class name starts with '['
    // and its second character gives the element type, as in "[B".
    const std::string_view name = handles[static_cast<size_t>(*desc)].name;
    (void)new_handle();
    const std::optional<std::uint64_t> size = number(4);
    if (!size || name.size() < 2 || name[0] != '[') {
      return false;
    }
    if (const size_t width = primitive_size(name[1]); width != 0) {
      // Dividing rather than multiplying keeps size times width from overflowing: 10 ints need 40
      // bytes left.
      return *size <= left.size() / width &&
             skip(static_cast<size_t>(*size) * width);
    }
    // Each element takes at least one byte, so a size above the bytes left is refused before
    // looping.
    if ((name[1] != 'L' && name[1] != '[') || *size > left.size()) {
      return false;
    }
    for (std::uint64_t i = 0; i < *size; ++i) {
      if (!object(depth + 1)) {
        return false;
      }
    }
    return true;
  }

  bool object(int depth) {
    if (depth > kMaxDepth) {
      return false;
    }
    const std::optional<unsigned char> tc = byte();
    if (!tc) {
      return false;
    }
    switch (*tc) {
      case kNull:
        return true;
      case kReference:
        return reference().has_value();
      case kObject:
        return new_object(depth);
      case kArray:
        return new_array(depth);
      case kString:
      case kLongString:
        return string_body(*tc);
      case kClass: {
        // A class object is numbered after its description, and a null description is accepted
        // here, unlike for an object, array or enum.
        const std::optional<long> desc = class_desc(depth + 1);
        (void)new_handle();
        return desc.has_value();
      }
      case kEnum: {
        const std::optional<long> desc = class_desc(depth + 1);
        (void)new_handle();
        // An enum constant is its class description, its own handle, then its constant name as a
        // string or a reference.
        return desc && *desc >= 0 && string_or_reference();
      }
      case kClassDesc:
      case kProxyClassDesc:
        return class_desc_of(*tc, depth + 1).has_value();
      default:
        return false;  // block data outside an annotation, an exception
    }
  }
};

}  // namespace

std::optional<size_t> java_object_length(std::string_view bytes) {
  // Any other start means the bytes are not an object stream.
  if (bytes.substr(0, 4) != std::string_view("\xAC\xED\x00\x05", 4)) {
    return std::nullopt;
  }
  Walker walker{bytes.substr(4), {}};
  if (!walker.object(0)) {
    return std::nullopt;
  }
  // The length includes the four header bytes: a 30-byte input that leaves 5 unread gives 25.
  return bytes.size() - walker.left.size();
}

}  // namespace certcheck
