#include "LabXml.h"

#include "LabText.h"

#include <pugixml.hpp>

#include <map>
#include <vector>

namespace labd {

std::string Leaf(const pugi::xml_node &node, const char *path)
{
    return node.first_element_by_path(path).child_value();
}

std::string XmlToJson(const pugi::xml_node &node)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        bool hasElements = false;
        for (pugi::xml_node g = child.first_child(); g; g = g.next_sibling())
            hasElements = hasElements || g.type() == pugi::node_element;
        std::string value = hasElements ? XmlToJson(child) : JsonEscape(child.child_value());
        if (!values.count(child.name()))
            order.push_back(child.name());
        values[child.name()].push_back(value);
    }
    JsonObject obj;
    for (const auto &name : order) {
        const auto &list = values[name];
        obj.Raw(name, list.size() == 1 ? list[0] : JsonArray(list));
    }
    return obj.Text();
}

} // namespace labd
