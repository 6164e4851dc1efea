/*
 * Parses the element-shape notation by recursive descent and checks an XML element's children
 * against the result in order. ParseList reads space-separated items up to a closing ')' or the
 * end of the text. ParseItem reads a name, an optional '?', and then either a bracketed child list
 * or, for a bare CLIENT, the children of the fixed client block. CheckShape moves through the
 * shape and the element children together, skipping non-element nodes, and returns the first
 * mismatch as a path.
 */
#include "LabShapes.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace labd {

namespace {

// Its own CLIENT carries parentheses, so expanding it never reaches the bare-CLIENT branch again.
const char *kClientBlock = "CLIENT(VENDORID VERSION ENGINE CLIENTTYPE LANG CURRENCY)";

std::vector<ShapeNode> ParseList(const std::string &text, size_t &pos, bool nested);

ShapeNode ParseItem(const std::string &text, size_t &pos)
{
    ShapeNode node;
    size_t start = pos;
    // Names are letters, digits and underscores; any other character, such as '-' or a tab, ends
    // the name. The next item then has an empty name, which throws.
    while (pos < text.size() && (isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
        ++pos;
    node.name = text.substr(start, pos - start);
    if (node.name.empty())
        throw std::invalid_argument("shape: name expected at " + std::to_string(start) + " in " + text);
    // '?' must follow the name directly, before any '(' as in "FEE?(ID NAME)".
    if (pos < text.size() && text[pos] == '?') {
        node.optional = true;
        ++pos;
    }
    if (pos < text.size() && text[pos] == '(') {
        ++pos;
        node.leaf = false;
        node.children = ParseList(text, pos, true);
    } else if (node.name == "CLIENT") {
        size_t p = 0;
        auto block = ParseList(kClientBlock, p, false);
        node.leaf = false;
        node.children = block[0].children;
    }
    return node;
}

std::vector<ShapeNode> ParseList(const std::string &text, size_t &pos, bool nested)
{
    std::vector<ShapeNode> list;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        if (text[pos] == ')') {
            if (!nested)
                throw std::invalid_argument("shape: unbalanced ')' in " + text);
            ++pos;
            return list;
        }
        list.push_back(ParseItem(text, pos));
    }
    if (nested)
        throw std::invalid_argument("shape: missing ')' in " + text);
    return list;
}

} // namespace

std::vector<ShapeNode> ParseShape(const std::string &notation)
{
    size_t pos = 0;
    return ParseList(notation, pos, false);
}

std::string CheckShape(const pugi::xml_node &parent, const std::vector<ShapeNode> &shape,
                       const std::string &path)
{
    pugi::xml_node child = parent.first_child();
    auto nextElement = [](pugi::xml_node n) {
        while (n && n.type() != pugi::node_element)
            n = n.next_sibling();
        return n;
    };
    child = nextElement(child);
    // An optional entry that does not match is skipped without using up the current child. For
    // shape "A? B", the element list <B/> passes. Matching is greedy and never backtracks.
    for (const ShapeNode &want : shape) {
        if (child && want.name == child.name()) {
            std::string here = path + "/" + want.name;
            if (want.leaf) {
                // A leaf may hold text and attributes, but any element child fails it.
                if (nextElement(child.first_child()))
                    return here + " must hold text only, found element " +
                           nextElement(child.first_child()).name();
            } else {
                std::string inner = CheckShape(child, want.children, here);
                if (!inner.empty())
                    return inner;
            }
            child = nextElement(child.next_sibling());
            continue;
        }
        if (want.optional)
            continue;
        return path + ": expected element " + want.name + ", found " +
               (child ? std::string("element ") + child.name() : std::string("nothing"));
    }
    // Leftover element children after the shape is used up are refused; an empty string means the
    // children fit.
    if (child)
        return path + ": unexpected element " + child.name();
    return {};
}

} // namespace labd
