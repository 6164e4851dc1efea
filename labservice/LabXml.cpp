/*
 * Turns parsed XML into other forms: one leaf's text, a JSON object per element, an HTML table of
 * leaf paths, and an element count taken from the raw text before parsing. LeafTableRows walks the
 * tree with an explicit path stack and checks its depth and size limits at every step.
 */
#include "LabXml.h"

#include "LabText.h"

#include <pugixml.hpp>

#include <map>
#include <vector>

namespace labd {

std::string Leaf(const pugi::xml_node &node, const char *path)
{
    // A missing element gives a null node, and pugixml returns an empty string as the child_value
    // of a null node.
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
        // An element with any element child becomes a nested object, and its own text is dropped;
        // any other element's text is escaped.
        std::string value = hasElements ? XmlToJson(child) : JsonEscape(child.child_value());
        // Names keep the order in which they first appear: for children A, B, A the object holds A
        // as an array of two values, then B.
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

namespace {

pugi::xml_node ElementFrom(pugi::xml_node n)
{
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    return n;
}

} // namespace

size_t CountElements(std::string_view text)
{
    size_t n = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('<', at + 1)) {
        const char next = text[at + 1];
        // Only start tags count: "<?x?><a><!--c--><b/></a>" gives 2, for <a> and <b/>. A '<' that
        // is the last character is not counted.
        n += next != '/' && next != '!' && next != '?';
    }
    return n;
}

std::string LeafTableRows(const pugi::xml_node &root, size_t maxDepth, size_t maxBytes, std::string &rows)
{
    // The path grows and shrinks with the walk; `marks` holds its length before each level's name.
    std::string path;
    std::vector<size_t> marks;
    auto enter = [&](const pugi::xml_node &n) {
        marks.push_back(path.size());
        if (!path.empty())
            path += '/';
        path += n.name();
    };
    auto leave = [&] {
        path.resize(marks.back());
        marks.pop_back();
    };
    pugi::xml_node node = ElementFrom(root.first_child());
    if (!node)
        return {};
    enter(node);
    for (;;) {
        // marks has one entry per entered level, so this refuses any path longer than maxDepth
        // names.
        if (marks.size() > maxDepth)
            return "elements nest deeper than " + std::to_string(maxDepth) + " levels";
        if (pugi::xml_node child = ElementFrom(node.first_child())) {
            node = child;
            enter(node);
            continue;
        }
        rows += "<tr><td>" + XmlEscape(path) + "</td><td>" + XmlEscape(node.child_value()) + "</td></tr>\n";
        if (rows.size() > maxBytes)
            return "the overview would be larger than " + std::to_string(maxBytes) + " bytes";
        // Climbs out until an ancestor has a following element sibling; reaching root means every
        // leaf has been written.
        for (;;) {
            leave();
            if (pugi::xml_node sibling = ElementFrom(node.next_sibling())) {
                node = sibling;
                enter(node);
                break;
            }
            node = node.parent();
            if (node == root)
                return {};
        }
    }
}

} // namespace labd
