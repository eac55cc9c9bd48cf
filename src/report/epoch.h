// Dates as seconds since 1970, for the monitoring forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace report {

// epoch_seconds returns the moment that a record's YYYY-MM-DDTHH:MM:SSZ
// date names, in seconds since 1970-01-01T00:00:00Z (negative before it),
// or nothing for no date.
std::optional<std::int64_t> epoch_seconds(
    const std::optional<std::string>& date);

}  // namespace report
