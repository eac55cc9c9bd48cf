#include <string_view>

#include "report/utf8.h"
#include "report/writers.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;

// Characters a terminal acts on rather than shows: the C1 controls, among
// them the 8-bit CSI, and the controls that reorder text on screen.
bool acts_on_terminal(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// One record, one line, and nothing that a terminal would act on: control
// bytes, those characters and bytes that are not UTF-8 are spelled out.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\n' || ch == '\t') {
      out += ch == '\n' ? "\\n" : "\\t";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, text.substr(i, 1));
      ++i;
    } else if (byte < 0x80) {
      out += ch;
      ++i;
    } else {
      char32_t cp = 0;
      const size_t n = utf8_sequence(text.substr(i), cp);
      if (n == 0) {
        append_hex(out, text.substr(i, 1));
        ++i;
      } else {
        if (acts_on_terminal(cp)) {
          append_hex(out, text.substr(i, n));
        } else {
          out.append(text, i, n);
        }
        i += n;
      }
    }
  }
  return out;
}

std::string right_aligned(std::string text, size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

std::string left_aligned(std::string text, size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

const char* colour_of(RecordStatus status) {
  switch (status) {
    case RecordStatus::valid:
      return "\033[32m";
    case RecordStatus::expiring:
      return "\033[33m";
    default:
      return "\033[31m";
  }
}

}  // namespace

LineWithoutPath text_line_without_path(const CertificateRecord& r,
                                       bool colour) {
  const std::string status(certcheck::status_name(r.status));
  // The padding stays outside the colour, so columns line up either way.
  std::string line = colour ? colour_of(r.status) + status + "\033[0m" : status;
  line += std::string(status.size() < 14 ? 14 - status.size() : 0, ' ');
  line += ' ';
  line += right_aligned(r.days_left ? std::to_string(*r.days_left) : "-", 8);
  line += ' ';
  line += left_aligned(r.not_after.value_or("-"), 20);
  line += ' ';
  const size_t path_at = line.size();
  if (r.block) {
    line += ':' + std::to_string(*r.block);
  }
  line += ' ';
  line += escaped(r.subject ? *r.subject : r.error.value_or("-"));
  return {std::move(line), path_at};
}

std::string text_path(const std::string& path) { return escaped(path); }

std::string text_line(const CertificateRecord& r, bool colour) {
  LineWithoutPath line = text_line_without_path(r, colour);
  line.text.insert(line.path_at, text_path(*r.path));
  return std::move(line.text);
}

void count(Tally& tally, const CertificateRecord& record) {
  ++tally.by_status[static_cast<int>(record.status)];
}

std::string summary_line(const Tally& tally, std::time_t window_days) {
  auto counted = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  size_t blocks = 0;
  for (int s = 0; s <= static_cast<int>(RecordStatus::unparsable); ++s) {
    blocks += tally.by_status[s];
  }
  std::string line = counted(blocks, "certificate", "certificates") + " in " +
                     counted(tally.files_read, "file", "files");
  const std::string expiring_label =
      "expiring within " +
      counted(static_cast<size_t>(window_days), "day", "days");
  // Block statuses follow a colon, file-level ones a semicolon.
  const char* separator = ": ";
  for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
    const auto status = static_cast<RecordStatus>(s);
    if (status == RecordStatus::unreadable) {
      separator = "; ";
    }
    const size_t n = tally.by_status[s];
    if (n == 0) {
      continue;
    }
    line += separator;
    line += std::to_string(n) + " ";
    line += status == RecordStatus::expiring
                ? expiring_label
                : std::string(certcheck::status_name(status));
    separator = ", ";
  }
  return line;
}

}  // namespace report
