#pragma once
// The element shapes of the request documents, written in a small notation:
//   "VENDORID ORDER(TAN ORDERID) FEE?(ID NAME) CLIENT"
// Names are elements in this order; "(...)" lists the element children; "?" marks an optional element;
// a name without "(...)" is a text-only element. "CLIENT" alone stands for the client block.

#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

namespace labd {

struct ShapeNode
{
    std::string name;
    bool optional = false;
    bool leaf = true;
    std::vector<ShapeNode> children;
};

// Parses the notation; throws std::invalid_argument on a malformed shape (a programming error).
std::vector<ShapeNode> ParseShape(const std::string &notation);

// Checks the element children of `parent` against `shape`; returns an empty string or the reason.
std::string CheckShape(const pugi::xml_node &parent, const std::vector<ShapeNode> &shape,
                       const std::string &path);

} // namespace labd
