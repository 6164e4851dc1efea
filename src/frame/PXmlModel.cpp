/*
 * Reads XML bytes into a tree of TPXmlNode objects owned by a TPXmlDocument and writes such a tree
 * back out, with pugixml doing the parsing and serialising. ParseFile reads the bytes, ParseText
 * turns them into Unicode with DecodeXmlBytes, and ParseUtf8 lets pugixml parse them before
 * ConvertChildren copies the result under a "#document" root. Lookups take slash-separated paths
 * and compare names without regard to case; document paths start with "/". SaveDocument rebuilds a
 * pugixml tree with BuildDom and adds its own declaration. It then writes UTF-16LE with a
 * byte-order mark, or UTF-8 with CRLF line ends, through QSaveFile.
 */
#include "frame/PXmlModel.h"

#include "platform/UCodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <string>

namespace {

bool SameName(const QString &a, const QString &b)
{
    // Names match regardless of case, so "Item" and "ITEM" are the same element or attribute in
    // every lookup below.
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Splits "first/rest"; hasRest is false when the path has no "/".
void SplitPath(const QString &path, QString &first, QString &rest, bool &hasRest)
{
    // Only the first slash splits: "a/b/c" gives first "a" and rest "b/c", while "a" gives hasRest
    // false and an empty rest.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    hasRest = slash >= 0;
    first = hasRest ? path.left(slash) : path;
    rest = hasRest ? path.mid(slash + 1) : QString();
}

// Attribute values and node values pass through the 8-bit code page and lose every
// character below 32.
QString Clean8Bit(const QString &text)
{
    QString result = FromCp1252(ToCp1252(text));
    // Tab, carriage return and line feed are below 32 too, so a multi-line attribute value becomes
    // one line.
    result.removeIf([](QChar c) { return c.unicode() < 32; });
    return result;
}

QString FromPugi(const pugi::char_t *text)
{
    // ParseUtf8 loads with encoding_utf8, so the text pugixml hands back is UTF-8.
    return QString::fromUtf8(text);
}

int HexDigit(char c)
{
    // Gives 0 to 15 for a hex digit in either case and -1 for any other byte, which DecodeValue
    // treats as a broken escape.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns the bytes of an XML text into Unicode by its byte-order mark or its declared
// encoding. Undeclared or UTF-8-declared text that is not valid UTF-8 is read as
// Windows-1252 (files edited by hand in a Windows editor).
QString DecodeXmlBytes(const QByteArray &bytes)
{
    // A byte-order mark wins over any declared encoding; texts with one of these three marks go to
    // DecodeText.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeText(bytes);
    // Without a mark, "<" followed by a zero byte means UTF-16 little-endian, and a zero byte then
    // "<" means big-endian; such text would not match the ASCII declaration pattern below.
    if (bytes.size() >= 2 && bytes.at(0) == '<' && bytes.at(1) == '\0') {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder(bytes);
    }
    if (bytes.size() >= 2 && bytes.at(0) == '\0' && bytes.at(1) == '<') {
        QStringDecoder decoder(QStringConverter::Utf16BE);
        return decoder(bytes);
    }
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the first 256 bytes are searched, read as Latin-1 so every byte maps to one character;
    // encoding="ISO-8859-1" yields "iso-8859-1" after lowercasing.
    const auto match = declaration.match(QString::fromLatin1(bytes.left(256)));
    const QString encoding = match.hasMatch() ? match.captured(1).toLower() : QString();
    static const QStringList eightBit = {QStringLiteral("windows-1252"), QStringLiteral("cp1252"),
                                         QStringLiteral("iso-8859-1"),   QStringLiteral("iso-8859-15"),
                                         QStringLiteral("latin1"),       QStringLiteral("us-ascii")};
    // Every listed 8-bit name, ISO-8859-15 and US-ASCII included, is read with the one
    // Windows-1252 decoder.
    if (eightBit.contains(encoding))
        return FromCp1252(bytes);
    // Any other or missing encoding name is tried as UTF-8, and a single invalid sequence anywhere
    // sends the whole text to Windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return FromCp1252(bytes);
    return text;
}

bool ConvertChildren(const pugi::xml_node &from, TPXmlNode &to, int depth, QString &error)
{
    // The check comes before any child is read, so a document nested beyond MaxDepth fails as a
    // whole and the parser keeps no partial tree.
    if (depth > TPXmlParser::MaxDepth) {
        error = QStringLiteral("XML nesting deeper than %1 levels").arg(TPXmlParser::MaxDepth);
        return false;
    }
    for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_pcdata:
            // Each text piece replaces the node's value (an empty path is the node itself), so
            // only the last piece stays; parse_ws_pcdata keeps whitespace-only pieces, so
            // whitespace after the last child element is what remains.
            to.SetValue(QString(), FromPugi(child.value()));
            break;
        case pugi::node_element: {
            TPXmlNode *node = to.AddChild(FromPugi(child.name()));
            // Attribute values pass through Clean8Bit, while element names and text values are
            // kept as decoded.
            for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
                node->AddAttribute(FromPugi(a.name()), Clean8Bit(FromPugi(a.value())));
            if (!ConvertChildren(child, *node, depth + 1, error))
                return false;
            break;
        }
        case pugi::node_pi:
            // A processing instruction becomes a child of kind ProcessingInstruction, keeping its
            // place among the element children.
            to.AddChild(std::make_unique<TPXmlNode>(FromPugi(child.name()),
                                                    Clean8Bit(FromPugi(child.value())),
                                                    TPXmlNode::ProcessingInstruction));
            break;
        case pugi::node_declaration: {
            // The declaration appears as the processing instruction "xml".
            QStringList data;
            // pugixml splits the declaration into pseudo-attributes; they are joined back as text
            // such as version="1.0" encoding="UTF-8".
            for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
                data.append(FromPugi(a.name()) + QStringLiteral("=\"") + FromPugi(a.value()) +
                            QLatin1Char('"'));
            to.AddChild(std::make_unique<TPXmlNode>(QStringLiteral("xml"),
                                                    Clean8Bit(data.join(QLatin1Char(' '))),
                                                    TPXmlNode::ProcessingInstruction));
            break;
        }
        case pugi::node_doctype:
            // The parse options include parse_doctype so that this case is seen and refused.
            error = QStringLiteral("XML document type declarations are not accepted");
            return false;
        // CDATA sections reach here as their own node type and are skipped, so their text never
        // becomes a value.
        default: // comments, CDATA sections
            break;
        }
    }
    return true;
}

bool IsXmlName(const QString &name)
{
    // A name must be non-empty, must not start with a digit, "-" or ".", and must hold no
    // whitespace, control character or any of <>&"'/=?!; colons and non-ASCII letters pass.
    if (name.isEmpty() || name.at(0).isDigit() || name.at(0) == QLatin1Char('-') ||
        name.at(0) == QLatin1Char('.'))
        return false;
    for (QChar c : name)
        if (c.isSpace() || c.unicode() < 32 || QStringLiteral("<>&\"'/=?!").contains(c))
            return false;
    return true;
}

bool BuildDom(const TPXmlNode &from, pugi::xml_node to, QString &error)
{
    for (const auto &child : from.ChildNodes()) {
        // Only elements and processing instructions are written; other kinds are skipped.
        if (child->Kind() == TPXmlNode::Element) {
            if (!IsXmlName(child->Name())) {
                error = QStringLiteral("invalid element name \"%1\"").arg(child->Name());
                return false;
            }
            // Children are written before the node's own value, so node "a" with value "x" and
            // child "b" becomes <a><b/>x</a>, and reading it back keeps "x" as the last text
            // piece.
            pugi::xml_node element = to.append_child(child->Name().toUtf8().constData());
            for (const auto &a : child->Attributes()) {
                if (!IsXmlName(a->Name)) {
                    error = QStringLiteral("invalid attribute name \"%1\"").arg(a->Name);
                    return false;
                }
                // Values are written as held, without the %XX scheme that DecodeValue reads.
                element.append_attribute(a->Name.toUtf8().constData()) = a->Value.toUtf8().constData();
            }
            if (!BuildDom(*child, element, error))
                return false;
            if (!child->Value().isEmpty())
                element.append_child(pugi::node_pcdata).set_value(child->Value().toUtf8().constData());
        } else if (child->Kind() == TPXmlNode::ProcessingInstruction) {
            // The declaration is written by SaveDocument itself, naming the real encoding.
            if (SameName(child->Name(), QStringLiteral("xml")))
                continue;
            if (!IsXmlName(child->Name())) {
                error = QStringLiteral("invalid processing instruction \"%1\"").arg(child->Name());
                return false;
            }
            pugi::xml_node pi = to.append_child(pugi::node_pi);
            pi.set_name(child->Name().toUtf8().constData());
            pi.set_value(child->Value().toUtf8().constData());
        }
    }
    return true;
}

struct TStringWriter : pugi::xml_writer
{
    // Collects the serialised body in memory so SaveDocument can prepend its declaration and
    // convert the encoding before writing.
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

} // namespace

// --- TPXmlNode ---

TPXmlNode::TPXmlNode(const QString &name, const QString &value, int kind)
    : m_name(name), m_value(value), m_kind(kind)
{}

// Destroying a node frees its attributes and its whole subtree, since both lists hold unique_ptrs.
TPXmlNode::~TPXmlNode() = default;

void TPXmlNode::AddAttribute(const QString &name, const QString &value)
{
    m_attributes.push_back(std::make_unique<TPXmlAttribute>(TPXmlAttribute{name, value}));
}

TPXmlNode *TPXmlNode::AddChild(std::unique_ptr<TPXmlNode> node)
{
    m_children.push_back(std::move(node));
    // The returned pointer stays valid while the parent lives, because each child is a separate
    // heap object owned by the list.
    return m_children.back().get();
}

TPXmlNode *TPXmlNode::AddChild(const QString &name, const QString &value)
{
    return AddChild(std::make_unique<TPXmlNode>(name, value));
}

TPXmlNode *TPXmlNode::FirstChild(const QString &name) const
{
    for (const auto &child : m_children)
        if (SameName(child->m_name, name))
            return child.get();
    return nullptr;
}

int TPXmlNode::Children(const QString &name, QList<TPXmlNode *> &list) const
{
    // Appends to the caller's list without clearing it; the return value counts only this call's
    // matches.
    int count = 0;
    for (const auto &child : m_children) {
        if (SameName(child->m_name, name)) {
            list.append(child.get());
            ++count;
        }
    }
    return count;
}

QList<TPXmlNode *> TPXmlNode::Children(const QString &name) const
{
    QList<TPXmlNode *> list;
    Children(name, list);
    return list;
}

TPXmlAttribute *TPXmlNode::Attribute(const QString &name) const
{
    for (const auto &a : m_attributes)
        if (SameName(a->Name, name))
            return a.get();
    return nullptr;
}

TPXmlNode *TPXmlNode::NodeAt(const QString &path) const
{
    if (path.isEmpty())
        return const_cast<TPXmlNode *>(this);
    QString first, rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    // With one segment the first matching child is returned; with more, every child of that name
    // is tried in order, so "a/b" finds a "b" under a later "a" when the first "a" has none.
    if (!hasRest)
        return FirstChild(first);
    for (const auto &child : m_children)
        if (SameName(child->m_name, first))
            if (TPXmlNode *found = child->NodeAt(rest))
                return found;
    return nullptr;
}

TPXmlAttribute *TPXmlNode::AttributeAt(const QString &path) const
{
    QString first, rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    // The last segment names an attribute: "item/price" is the "price" attribute of the first
    // "item" child that has one.
    if (!hasRest)
        return Attribute(first);
    for (const auto &child : m_children)
        if (SameName(child->m_name, first))
            if (TPXmlAttribute *found = child->AttributeAt(rest))
                return found;
    return nullptr;
}

QString TPXmlNode::GetValue(const QString &path) const
{
    // The attribute is tried first, so a path naming both an attribute and a child element returns
    // the attribute's value.
    if (const TPXmlAttribute *a = AttributeAt(path))
        return DecodeValue(a->Value);
    if (const TPXmlNode *n = NodeAt(path))
        return DecodeValue(n->m_value);
    return QString();
}

void TPXmlNode::SetValue(const QString &path, const QString &value)
{
    // Absent nodes are not created, so setting a value on a path that does not exist does nothing.
    if (TPXmlNode *n = NodeAt(path))
        n->m_value = value;
}

// --- TPXmlDocument ---

TPXmlDocument::TPXmlDocument() = default;
TPXmlDocument::~TPXmlDocument() = default;

TPXmlNode *TPXmlDocument::CreateRoot()
{
    // Any earlier tree is replaced; the "#document" root only holds the top-level nodes, and paths
    // start below it.
    m_root = std::make_unique<TPXmlNode>(QStringLiteral("#document"));
    return m_root.get();
}

TPXmlNode *TPXmlDocument::NodeAt(const QString &path) const
{
    // Only absolute paths are accepted: "/order/item" looks for "order" under the root, and a path
    // without the leading slash gives null.
    if (!m_root || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    return m_root->NodeAt(path.mid(1));
}

TPXmlAttribute *TPXmlDocument::AttributeAt(const QString &path) const
{
    if (!m_root || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    return m_root->AttributeAt(path.mid(1));
}

bool TPXmlDocument::ValueAt(const QString &path, QString &text) const
{
    // Unlike GetValue, this returns the stored text without DecodeValue.
    if (const TPXmlAttribute *a = AttributeAt(path)) {
        text = a->Value;
        return true;
    }
    if (const TPXmlNode *n = NodeAt(path)) {
        text = n->Value();
        return true;
    }
    return false;
}

QString DecodeValue(const QString &text)
{
    // Works on the Windows-1252 bytes, so "%E4" becomes that code page's character for byte 0xE4,
    // and "+" becomes a space.
    const QByteArray bytes = ToCp1252(text);
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%') {
            // Never look past the end: a "%" near the end takes what is left with it.
            const int high = i + 1 < bytes.size() ? HexDigit(bytes.at(i + 1)) : -1;
            const int low = i + 2 < bytes.size() ? HexDigit(bytes.at(i + 2)) : -1;
            // A "%00" escape, or one with a non-hex digit, is dropped together with the two
            // characters after the "%": "a%zzb" becomes "ab".
            if (high >= 0 && low >= 0 && (high * 16 + low) >= 1)
                out.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return FromCp1252(out);
}

// --- TPXmlParser ---

TPXmlParser::TPXmlParser() = default;
TPXmlParser::~TPXmlParser() = default;

bool TPXmlParser::ParseUtf8(const QByteArray &utf8)
{
    // Clearing first means that after any failure the parser holds no document.
    m_document.reset();
    m_errorText.clear();
    pugi::xml_document dom;
    // parse_ws_pcdata keeps whitespace-only text, and parse_pi and parse_declaration bring those
    // nodes into the tree for ConvertChildren.
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_pi |
                              pugi::parse_declaration | pugi::parse_doctype);
    const pugi::xml_parse_result result =
        dom.load_buffer(utf8.constData(), utf8.size(), options, pugi::encoding_utf8);
    if (!result) {
        m_errorText = QStringLiteral("XML error at offset %1: %2")
                          .arg(result.offset)
                          .arg(QString::fromUtf8(result.description()));
        return false;
    }
    // A text with only a declaration or processing instructions parses, but is refused here.
    if (!dom.document_element()) {
        m_errorText = QStringLiteral("XML text without a document element");
        return false;
    }
    auto document = std::make_unique<TPXmlDocument>();
    TPXmlNode *root = document->CreateRoot();
    // On failure the half-built document is freed when it goes out of scope, and m_document stays
    // empty.
    if (!ConvertChildren(dom, *root, 0, m_errorText))
        return false;
    m_document = std::move(document);
    return true;
}

bool TPXmlParser::ParseText(const QByteArray &text)
{
    // The bytes are decoded and re-encoded as UTF-8 because ParseUtf8 always tells pugixml the
    // input is UTF-8, whatever encoding the text declares.
    return ParseUtf8(DecodeXmlBytes(text).toUtf8());
}

bool TPXmlParser::ParseText(const QString &text)
{
    return ParseUtf8(text.toUtf8());
}

bool TPXmlParser::ParseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_document.reset();
        m_errorText = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return ParseText(file.readAll());
}

bool TPXmlParser::SaveTo(const QString &path, bool utf16)
{
    if (!m_document) {
        m_errorText = QStringLiteral("no document to save");
        return false;
    }
    return SaveDocument(*m_document, path, utf16);
}

bool TPXmlParser::SaveDocument(const TPXmlDocument &document, const QString &path, bool utf16)
{
    m_errorText.clear();
    if (!document.Root()) {
        m_errorText = QStringLiteral("no document to save");
        return false;
    }
    pugi::xml_document dom;
    if (!BuildDom(*document.Root(), dom, m_errorText))
        return false;
    TStringWriter writer;
    // format_no_declaration because the declaration is added below with the encoding actually
    // written; format_raw adds no indentation or line breaks.
    dom.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const QString body = QString::fromUtf8(writer.text.data(), qsizetype(writer.text.size()));
    QByteArray bytes;
    if (utf16) {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + body;
        // Writes UTF-16LE after the mark, low byte then high byte of each code unit; a surrogate
        // pair passes as its two units. Line feeds stay bare in this branch.
        bytes = QByteArray("\xFF\xFE", 2);
        for (QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    } else {
        QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body;
        // Only line feeds without a carriage return before them become CRLF, so an existing "\r\n"
        // is not doubled; the declaration's own "\n" is converted too.
        static const QRegularExpression bareLineFeed(QStringLiteral("(?<!\r)\n"));
        text.replace(bareLineFeed, QStringLiteral("\r\n"));
        bytes = text.toUtf8();
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_errorText = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
