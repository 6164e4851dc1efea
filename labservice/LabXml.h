#pragma once
// Reading request documents: values by element path and a JSON copy for the order record.

#include <cstddef>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace labd {

// Text of the element at `path` below `node` ("ORDER/TAN"); empty when absent.
std::string Leaf(const pugi::xml_node &node, const char *path);
// The element's children as a JSON object (repeated names become arrays, text elements strings).
std::string XmlToJson(const pugi::xml_node &node);
// Elements a parse of `text` would create, counted without parsing (start tags).
size_t CountElements(std::string_view text);
// Documents with more elements are refused before parsing: each costs the parser about 64 bytes.
inline constexpr size_t kMaxDocumentElements = 100000;
// Appends one HTML table row "path | text" per leaf element below `root`, walking without recursion.
// Returns the reason when the elements nest deeper than `maxDepth` or the rows outgrow `maxBytes`.
std::string LeafTableRows(const pugi::xml_node &root, size_t maxDepth, size_t maxBytes, std::string &rows);

} // namespace labd
