#pragma once

#include <optional>
#include <string>

namespace labd {

// A zip archive holding one entry; with a password the entry uses the traditional zip encryption,
// the only one the order client's zip reader is required to open.
std::optional<std::string> MakeZip(const std::string &entryName, const std::string &data,
                                   const std::string &password, std::string &error);

} // namespace labd
