#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace labd {

// A charge the lab already holds for the order (shipping, payment), shown on the page after sending.
struct OverviewCharge
{
    std::string name;
    std::string value; // decimal text as the client sent it
};

// The value of the first string field `key` in a JSON text the lab wrote (escapes undone); empty when
// there is none. Enough for the lab's own records, not a JSON parser.
std::string JsonStringField(std::string_view json, std::string_view key);

// True when the manifest is the client's order information document (root "DATA" with "Images").
bool IsOrderDocument(const pugi::xml_node &root);

// The page the customer sees for an order document: who orders, every picture with its product,
// copies and price, the fees, the charges, a voucher and the total; type 41 (after sending) thanks
// and names the order number, type 4 asks to check the order. German when the document's language
// is "DE", English otherwise. Every value is escaped.
std::string OrderOverviewPage(const pugi::xml_node &root, long long type, const std::vector<OverviewCharge> &charges);

} // namespace labd
