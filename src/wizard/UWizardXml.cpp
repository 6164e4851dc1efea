/*
 * Parses a service answer into a document, finds the first element below its root and reads raw
 * values; the method-list helpers add the two exceptions, 4 for an error result or unreadable text
 * and 5 when nothing is offered.
 */
#include "wizard/UWizardXml.h"

#include "service/UNQ4.h"
#include "wizard/UOWController.h"

std::unique_ptr<TPXmlDocument> ParseAnswer(const QString &xml)
{
    TPXmlParser parser;
    // Blank text is refused before the parser runs, so an empty answer reaches the caller as
    // nullptr just like a malformed one.
    if (xml.trimmed().isEmpty() || !parser.ParseText(xml) || !parser.Document() || !parser.Document()->Root())
        return nullptr;
    auto document = parser.TakeDocument();
    return DocumentElement(*document) ? std::move(document) : nullptr;
}

const TPXmlNode *DocumentElement(const TPXmlDocument &document)
{
    for (const auto &child : document.Root()->ChildNodes())
        if (child->Kind() == TPXmlNode::Element)
            return child.get();
    return nullptr;
}

QString RawValue(const TPXmlNode &node, const QString &path)
{
    if (const TPXmlAttribute *a = node.AttributeAt(path))
        return a->Value;
    const TPXmlNode *n = node.NodeAt(path);
    return n ? n->Value() : QString();
}

std::unique_ptr<TPXmlDocument> ParseMethodAnswer(const QString &xml, const char *unreadable)
{
    auto document = xml == TNQ4Manager::ErrorResult ? nullptr : ParseAnswer(xml);
    if (!document)
        throw EXMLParseException(4, unreadable);
    return document;
}

void ThrowNoMethodOffered(const char *noneOffered)
{
    throw EXMLParseException(5, noneOffered);
}
