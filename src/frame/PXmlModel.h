#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// The program's own XML document model. Every XML file and every XML answer of the
// order service is parsed into this tree (over pugixml) and read through slash paths;
// the tree can be written back to a file. Names compare without regard to case.

struct TPXmlAttribute
{
    QString Name;
    QString Value;
};

class TPXmlNode
{
public:
    enum TKind
    {
        Element = 1,
        ProcessingInstruction = 7
    };

    explicit TPXmlNode(const QString &name = QString(), const QString &value = QString(), int kind = Element);
    ~TPXmlNode();
    TPXmlNode(const TPXmlNode &) = delete;
    TPXmlNode &operator=(const TPXmlNode &) = delete;

    QString Name() const { return m_name; }
    QString Value() const { return m_value; }
    int Kind() const { return m_kind; }

    void AddAttribute(const QString &name, const QString &value);
    // The node becomes owned; returns it for chaining.
    TPXmlNode *AddChild(std::unique_ptr<TPXmlNode> node);
    TPXmlNode *AddChild(const QString &name, const QString &value = QString());

    const std::vector<std::unique_ptr<TPXmlAttribute>> &Attributes() const { return m_attributes; }
    const std::vector<std::unique_ptr<TPXmlNode>> &ChildNodes() const { return m_children; }

    TPXmlNode *FirstChild(const QString &name) const;
    // Appends every child of that name to list; returns how many were appended.
    int Children(const QString &name, QList<TPXmlNode *> &list) const;
    QList<TPXmlNode *> Children(const QString &name) const;
    TPXmlAttribute *Attribute(const QString &name) const;

    // Relative paths "A/B/C". With more than one step, every child named like the
    // first step is tried in document order until one holds the rest of the path.
    // An empty path gives the node itself.
    TPXmlNode *NodeAt(const QString &path) const;
    // The attribute named by the last step on the node named by the steps before it.
    TPXmlAttribute *AttributeAt(const QString &path) const;
    // The attribute at the path, else the value of the node at the path, else empty;
    // decoded ("+" is a blank, "%41" is "A"), see DecodeValue.
    QString GetValue(const QString &path) const;
    // Sets the value of the node at the path (the node itself for an empty path) when
    // it exists; does nothing otherwise.
    void SetValue(const QString &path, const QString &value);

private:
    QString m_name;
    QString m_value;
    int m_kind = Element;
    std::vector<std::unique_ptr<TPXmlAttribute>> m_attributes;
    std::vector<std::unique_ptr<TPXmlNode>> m_children;
};

class TPXmlDocument
{
public:
    TPXmlDocument();
    ~TPXmlDocument();

    // The root stands for the document itself; the document element is its child.
    TPXmlNode *Root() const { return m_root.get(); }
    // Replaces the root by a fresh empty one (for documents built in code).
    TPXmlNode *CreateRoot();

    // Absolute paths "/DATA/SETTINGS/X"; a path without the leading "/" finds nothing.
    TPXmlNode *NodeAt(const QString &path) const;
    TPXmlAttribute *AttributeAt(const QString &path) const;
    // The attribute at the path, else the value of the node at the path, undecoded.
    // When neither exists, text is left unchanged and the result is false.
    bool ValueAt(const QString &path, QString &text) const;

private:
    std::unique_ptr<TPXmlNode> m_root;
};

// The decoding of GetValue: the text as 8-bit text, "+" becomes a blank, "%" and two
// hexadecimal digits the character of that code (1..255); any other "%" is dropped
// together with the (at most two) characters after it.
QString DecodeValue(const QString &text);

// Parses XML into the model and writes models back. Hostile input is refused with a
// parse failure: no document type declarations (hence no entities but the five
// predefined ones and character references), no nesting deeper than MaxDepth.
class TPXmlParser
{
public:
    static constexpr int MaxDepth = 256;

    TPXmlParser();
    virtual ~TPXmlParser();
    TPXmlParser(const TPXmlParser &) = delete;
    TPXmlParser &operator=(const TPXmlParser &) = delete;

    // 8-bit text: a byte-order mark or the declared encoding decides; undeclared
    // text that is not valid UTF-8 is read as Windows-1252.
    virtual bool ParseText(const QByteArray &text);
    bool ParseText(const QString &text);
    virtual bool ParseFile(const QString &path);
    virtual bool SaveTo(const QString &path, bool utf16);
    // UTF-16 with a byte-order mark, or UTF-8 (no byte-order mark) with every line
    // feed written as CR LF; the declaration names the encoding.
    virtual bool SaveDocument(const TPXmlDocument &document, const QString &path, bool utf16);

    // The model of the last successful parse; none after a failed one.
    TPXmlDocument *Document() const { return m_document.get(); }
    std::unique_ptr<TPXmlDocument> TakeDocument() { return std::move(m_document); }
    // Why the last parse or save failed.
    QString ErrorText() const { return m_errorText; }

private:
    bool ParseUtf8(const QByteArray &utf8);

    std::unique_ptr<TPXmlDocument> m_document;
    QString m_errorText;
};

// One reader per kind of XML file; they only name the file kind.
#define KIVO_XML_READER(name)                                                                                \
    class name : public TPXmlParser                                                                          \
    {                                                                                                        \
    }
KIVO_XML_READER(TXMLSimpleParser);
KIVO_XML_READER(TPXmlLanguageParser);
KIVO_XML_READER(TXMLSkinParser);
KIVO_XML_READER(TSSLParser);
KIVO_XML_READER(TNQ4Parser);
KIVO_XML_READER(TLisParser);
KIVO_XML_READER(TLisStoreResponseParser);
KIVO_XML_READER(TXMLVoucherParser);
KIVO_XML_READER(TXMLPaymentMethodParser);
KIVO_XML_READER(TXMLPaymentCountriesParser);
KIVO_XML_READER(TXMLDeliveryMethodParser);
KIVO_XML_READER(TXMLDeliveryCountriesParser);
KIVO_XML_READER(TProductLIneParser);
KIVO_XML_READER(TPXmlProductDefinitionParser);
KIVO_XML_READER(TPXmlAvailableLayoutListParser);
#undef KIVO_XML_READER
