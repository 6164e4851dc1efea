#pragma once
// "kivo-labd orders" and "kivo-labd requests": the stored orders and the request record as JSON.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace labd {

struct InspectFilter
{
    std::string tan;
    std::string request; // short request name
    int64_t sinceId = 0;
};

void PrintOrders(const std::filesystem::path &dataDir, const InspectFilter &filter, bool summary,
                 std::ostream &out);
void PrintRequests(const std::filesystem::path &dataDir, const InspectFilter &filter, std::ostream &out);

} // namespace labd
