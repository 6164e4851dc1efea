// The storefront locator's requests, answered from "storefronts.xml" of the dealer folder:
//
//   <DATA><STOREFRONTS>
//     <STOREFRONT><ID>..</ID><VENDORID>..</VENDORID><NAME>..</NAME>...<ZIP/><CITY/><LAND>1</LAND><LANDTEXT/>
//       <PICKUPS><PICKUP><ID>..</ID><NAME>..</NAME>...</PICKUP>...</PICKUPS>
//     </STOREFRONT>...
//   </STOREFRONTS></DATA>
//
// getAvailableCountriesOfStorefronts answers each country that has a storefront once (LAND, LANDTEXT).
// getStorefronts answers the storefronts of the country LANDID (any country for a LANDID of 0 or less):
// with SENDTO "Shop" result type 1 and, below each storefront, its pickup points whose postal code begins
// with ZIP and whose city begins with CITY (letters of A-Z compared without regard to case); storefronts
// left without a pickup point are left out. Otherwise result type 0 and the storefronts themselves, with
// the same postal code and city filter. Both answers are zipped like the other zipped lists. Without the
// file both requests fall back to the plain "<request>.xml" answers.

#include "LabServer.h"
#include "LabText.h"
#include "LabXml.h"
#include "LabZip.h"

#include <pugixml.hpp>

#include <set>
#include <sstream>

namespace labd {

namespace {

bool BeginsWith(const std::string &text, const std::string &prefix, bool ignoreCase)
{
    if (prefix.size() > text.size())
        return false;
    const std::string head = text.substr(0, prefix.size());
    return ignoreCase ? ToLower(head) == ToLower(prefix) : head == prefix;
}

bool Matches(const pugi::xml_node &place, const std::string &zip, const std::string &city)
{
    return BeginsWith(Trim(Leaf(place, "ZIP")), zip, false) && BeginsWith(Trim(Leaf(place, "CITY")), city, true);
}

} // namespace

bool LabServer::StorefrontRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data)
{
    if (name != "getAvailableCountriesOfStorefronts" && name != "getStorefronts")
        return false;
    const auto file = DealerFile("storefronts.xml");
    if (file.empty())
        return false;
    pugi::xml_document storefronts;
    if (!storefronts.load_file(file.c_str()) || !storefronts.child("DATA").child("STOREFRONTS")) {
        Refuse(ex, 500, "storefronts.xml cannot be read", 500);
        return true;
    }
    const pugi::xml_node list = storefronts.child("DATA").child("STOREFRONTS");

    pugi::xml_document answer;
    pugi::xml_node root = answer.append_child("DATA");
    pugi::xml_node status = root.append_child("STATUS");
    status.append_child("CODE").text().set("0");
    status.append_child("MESSAGE");
    if (name == "getAvailableCountriesOfStorefronts") {
        pugi::xml_node countries = root.append_child("STOREFRONTS");
        std::set<int64_t> seen;
        for (pugi::xml_node s : list.children("STOREFRONT")) {
            int64_t land = 0;
            if (!ParseInt64(Trim(Leaf(s, "LAND")), land) || land <= 0 || !seen.insert(land).second)
                continue;
            pugi::xml_node entry = countries.append_child("STOREFRONT");
            entry.append_child("LAND").text().set(std::to_string(land).c_str());
            entry.append_child("LANDTEXT").text().set(Leaf(s, "LANDTEXT").c_str());
        }
    } else {
        int64_t landId = 0;
        ParseInt64(Trim(Leaf(data, "CUSTOMER/LANDID")), landId);
        const std::string zip = Trim(Leaf(data, "CUSTOMER/ZIP"));
        const std::string city = Trim(Leaf(data, "CUSTOMER/CITY"));
        const bool pickups = Trim(Leaf(data, "ORDER/SENDTO")) == "Shop";
        root.append_child("RESULTTYPE").text().set(pickups ? "1" : "0");
        pugi::xml_node found = root.append_child("STOREFRONTS");
        for (pugi::xml_node s : list.children("STOREFRONT")) {
            int64_t land = 0;
            ParseInt64(Trim(Leaf(s, "LAND")), land);
            if (landId > 0 && land != landId)
                continue;
            if (!pickups) {
                if (Matches(s, zip, city)) {
                    pugi::xml_node copy = found.append_copy(s);
                    copy.remove_child("PICKUPS");
                }
                continue;
            }
            std::vector<pugi::xml_node> points;
            for (pugi::xml_node p : s.child("PICKUPS").children("PICKUP"))
                if (Matches(p, zip, city))
                    points.push_back(p);
            if (points.empty())
                continue;
            pugi::xml_node copy = found.append_copy(s);
            copy.remove_child("PICKUPS");
            pugi::xml_node target = copy.append_child("PICKUPS");
            for (const pugi::xml_node &p : points)
                target.append_copy(p);
        }
    }
    std::ostringstream out;
    answer.save(out, "", pugi::format_raw);
    if (Leaf(data, "ZIPPED") != "1") {
        ex.answer = out.str();
        return true;
    }
    const std::string password = !m_settings.zipPassword.empty() ? m_settings.zipPassword
                                 : !m_settings.vendorId.empty()  ? m_settings.vendorId
                                                                 : Leaf(data, "CLIENT/VENDORID");
    std::string error;
    auto packed = MakeZip(name + ".xml", out.str(), password, error);
    if (!packed) {
        Refuse(ex, 500, "cannot zip the storefronts: " + error, 500);
        return true;
    }
    ex.answer = std::move(*packed);
    ex.binaryAnswer = true;
    ex.contentType = "application/zip";
    return true;
}

} // namespace labd
