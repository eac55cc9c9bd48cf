#include <cstdio>

#include "report/writers.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;

// One record, one line: control bytes are spelled out.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += ch;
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

std::string text_line(const CertificateRecord& r, bool colour) {
  const std::string status(certcheck::status_name(r.status));
  // The padding stays outside the colour, so columns line up either way.
  std::string line = colour ? colour_of(r.status) + status + "\033[0m" : status;
  line += std::string(status.size() < 14 ? 14 - status.size() : 0, ' ');
  line += ' ';
  line += right_aligned(r.days_left ? std::to_string(*r.days_left) : "-", 8);
  line += ' ';
  line += left_aligned(r.not_after.value_or("-"), 20);
  line += ' ';
  line += escaped(r.path);
  if (r.block) {
    line += ':' + std::to_string(*r.block);
  }
  line += ' ';
  line += escaped(r.subject ? *r.subject : r.error.value_or("-"));
  return line;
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
