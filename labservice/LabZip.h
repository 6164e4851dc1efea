#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace labd {

// A zip archive holding one entry; with a password the entry uses the traditional zip encryption,
// the only one the order client's zip reader is required to open.
std::optional<std::string> MakeZip(const std::string &entryName, const std::string &data,
                                   const std::string &password, std::string &error);
// A zip archive of several entries (name with '/' for folders, bytes), in the given order.
std::optional<std::string> MakeZipArchive(const std::vector<std::pair<std::string, std::string>> &entries,
                                          const std::string &password, std::string &error);

} // namespace labd
