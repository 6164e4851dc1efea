/*
 * Loads the skin document, "scin.xml" from the skin folder or, failing that, the member of that
 * name in the folder's "skin.zip", into a tree of TSkinNode and answers lookups on it. Load
 * fetches the bytes and LoadText parses them into nodes and collects the "Globals/Var" values.
 * Dialog, Resolve and VersionWarning read that tree and those globals, so they give empty results
 * until a load has succeeded. Resource reads a named file only from inside the skin or files
 * folder, else from the archive, with checks on the name, the size and the compression ratio.
 */
#include "ui/USkinner.h"

#include "frame/LanguageManager.h"
#include "frame/ULogging.h"
#include "service/UNQ4.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <functional>

namespace {

const QString kUnit = QStringLiteral("TXMLSkin");

} // namespace

const TSkinNode *TSkinNode::Child(const QString &name) const
{
    // Names match without regard to case and the first match wins, so a later child of the same
    // name is reached only through ChildrenNamed.
    for (const auto &child : Children)
        if (child->Name.compare(name, Qt::CaseInsensitive) == 0)
            return child.get();
    return nullptr;
}

QList<const TSkinNode *> TSkinNode::ChildrenNamed(const QString &name) const
{
    QList<const TSkinNode *> list;
    for (const auto &child : Children)
        if (child->Name.compare(name, Qt::CaseInsensitive) == 0)
            list.append(child.get());
    return list;
}

QString TSkinNode::Value(const QString &path) const
{
    const TSkinNode *node = this;
    // Empty parts are skipped, so "Link//Option" equals "Link/Option" and an empty path gives this
    // node's own text; a missing part gives an empty string, which Has tells apart from empty
    // text.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = node->Child(part);
        if (!node)
            return QString();
    }
    return node->Text;
}

bool TSkinNode::Has(const QString &path) const
{
    const TSkinNode *node = this;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = node->Child(part);
        if (!node)
            return false;
    }
    return true;
}

TXMLSkin::TXMLSkin(const QString &skinFolder, const QString &filesFolder)
    : m_skinFolder(skinFolder), m_filesFolder(filesFolder)
{
}

bool TXMLSkin::Load()
{
    m_root.reset();
    m_globals.clear();
    // The plain file takes precedence; the archive is opened only when it cannot be opened.
    QFile file(m_skinFolder + QStringLiteral("scin.xml"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        m_skinFile = file.fileName();
        // At most 8 << 20 = 8,388,608 bytes are read.
        text = file.read(8 << 20);
    } else if (QFileInfo::exists(m_skinFolder + QStringLiteral("skin.zip"))) {
        m_skinFile = m_skinFolder + QStringLiteral("skin.zip");
        text = ZipMember(QStringLiteral("scin.xml"));
    }
    // A missing or empty file or member counts as failure, with the tree and the globals already
    // cleared.
    if (text.isEmpty())
        return false;
    return LoadText(text);
}

bool TXMLSkin::LoadText(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    auto root = std::make_shared<TSkinNode>();
    QList<TSkinNode *> stack{root.get()};
    int skipped = 0; // depth below the limit being skipped
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The stack holds the synthetic root plus the open elements. With MaxDepth 2, after A
            // and its child B the stack size is 3, so B's child C is not created, every node on
            // the stack gets TooDeep once, and C with all its content is only counted in skipped.
            if (skipped > 0 || stack.size() > MaxDepth) {
                if (skipped == 0)
                    for (TSkinNode *node : stack)
                        node->TooDeep = true;
                ++skipped;
                continue;
            }
            auto node = std::make_shared<TSkinNode>();
            node->Name = reader.name().toString();
            stack.last()->Children.append(node);
            stack.append(node.get());
        } else if (reader.isEndElement()) {
            // End tags of skipped elements only lower the counter; the size check keeps the
            // synthetic root on the stack.
            if (skipped > 0)
                --skipped;
            else if (stack.size() > 1)
                stack.removeLast();
        } else if (reader.isCharacters() && skipped == 0 && !reader.isWhitespace()) {
            // Pieces of text are trimmed and joined without a separator, so text split by a child
            // element is run together; whitespace-only pieces are dropped.
            stack.last()->Text += reader.text().toString().trimmed();
        }
    }
    // m_root is replaced only on success; a parse error or a document without an element leaves it
    // as it was.
    if (reader.hasError() || root->Children.isEmpty()) {
        LogFile().LogError(kUnit, QStringLiteral("Load"), QStringLiteral("the skin cannot be read: ") + reader.errorString());
        return false;
    }
    m_root = root->Children.first();
    if (const TSkinNode *globals = m_root->Child(QStringLiteral("Globals"))) {
        for (const TSkinNode *var : globals->ChildrenNamed(QStringLiteral("Var"))) {
            QString value = var->Value(QStringLiteral("Value"));
            // Hexadecimal values become decimal so that Resolve can add them: "0x1F" is stored as
            // "31"; invalid hex stays as written.
            if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
                bool ok = false;
                const qlonglong number = value.mid(2).toLongLong(&ok, 16);
                if (ok)
                    value = QString::number(number);
            }
            // Names are stored lower-cased, so a later Var of the same name overwrites an earlier
            // one.
            m_globals.insert(var->Value(QStringLiteral("Name")).toLower(), value);
        }
    }
    return true;
}

const TSkinNode *TXMLSkin::Dialog(const QString &formName) const
{
    if (!m_root)
        return nullptr;
    const TSkinNode *elements = m_root->Child(QStringLiteral("Elements"));
    if (!elements)
        return nullptr;
    // Unlike node names, the dialog's name is compared case-sensitively; the first matching dialog
    // wins.
    for (const TSkinNode *dialog : elements->ChildrenNamed(QStringLiteral("Dialog")))
        if (dialog->Value(QStringLiteral("Name")) == formName)
            return dialog;
    return nullptr;
}

QString TXMLSkin::Resolve(const QString &value) const
{
    // Language texts are resolved first, so a language text may itself yield a "$" expression.
    QString text = Languages().Resolve(value);
    if (!text.startsWith(QLatin1Char('$')))
        return text;
    // "$name" gives the global; "$name.term" gives the global plus the term as integers. With
    // width=100 and gap=8, "$width.$gap" gives "108" and "$width.20" gives "120"; an unknown name
    // or a non-integer side returns the text unchanged.
    const QString expression = text.mid(1);
    const qsizetype dot = expression.indexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? expression : expression.left(dot);
    if (!m_globals.contains(name.toLower()))
        return text;
    const QString base = m_globals.value(name.toLower());
    if (dot < 0)
        return base;
    QString term = expression.mid(dot + 1);
    if (term.startsWith(QLatin1Char('$')))
        term = m_globals.value(term.mid(1).toLower(), term);
    bool okBase = false, okTerm = false;
    const qlonglong sum = base.toLongLong(&okBase) + term.toLongLong(&okTerm);
    return okBase && okTerm ? QString::number(sum) : text;
}

int TXMLSkin::ResolveInt(const QString &value, bool *ok) const
{
    return Resolve(value).toInt(ok);
}

bool TXMLSkin::SafeName(const QString &name)
{
    // Only relative names pass: no leading slash or backslash, no colon, no empty, "." or ".."
    // part (which also catches doubled or trailing separators), and no control characters.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return false;
    for (const QString &part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    for (const QChar c : name)
        if (c.unicode() < 0x20)
            return false;
    return true;
}

QByteArray TXMLSkin::Resource(const QString &name) const
{
    if (!SafeName(name)) {
        LogFile().LogError(kUnit, QStringLiteral("Resource"), QStringLiteral("refused resource name: ") + name);
        return QByteArray();
    }
    const QString relative = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The skin folder is tried before the files folder; the folder strings are joined directly, so
    // they must end with a separator.
    for (const QString &folder : {m_skinFolder, m_filesFolder}) {
        if (folder.isEmpty())
            continue;
        const QFileInfo info(folder + relative);
        // A link must not lead out of the folder.
        const QString real = info.canonicalFilePath();
        const QString base = QFileInfo(folder).canonicalFilePath();
        // canonicalFilePath resolves links and is empty for a missing file; the file must lie
        // strictly inside the canonical folder. Files of 100 bytes or fewer are passed over as
        // well.
        if (real.isEmpty() || base.isEmpty() || !real.startsWith(base + QLatin1Char('/')) || info.size() <= 100)
            continue;
        QFile file(real);
        if (file.open(QIODevice::ReadOnly))
            return file.read(32 << 20);
    }
    return ZipMember(relative);
}

QByteArray TXMLSkin::ZipMember(const QString &name) const
{
    const QString path = m_skinFolder + QStringLiteral("skin.zip");
    if (!QFileInfo::exists(path))
        return QByteArray();
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return QByteArray();
    // zip_discard closes the archive without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
    // Members are looked up by their exact name only: a member named with ".." is never asked for.
    const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return QByteArray();
    zip_stat_t stat;
    zip_stat_init(&stat);
    const TZipLimits limits;
    // Refused when the stat fails, the size is unknown or above MaxEntrySize, or when a member
    // above RatioCheckAbove expands more than MaxRatio times its compressed size, a compressed
    // size of 0 counting as 1.
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        qint64(stat.size) > limits.MaxEntrySize ||
        ((stat.valid & ZIP_STAT_COMP_SIZE) && qint64(stat.size) > limits.RatioCheckAbove &&
         qint64(stat.size) > limits.MaxRatio * qint64(std::max<zip_uint64_t>(stat.comp_size, 1)))) {
        LogFile().LogError(kUnit, QStringLiteral("ZipMember"), QStringLiteral("refused zip member: ") + name);
        return QByteArray();
    }
    zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!entry)
        return QByteArray();
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entryGuard(entry, &zip_fclose);
    QByteArray bytes;
    char block[65536];
    for (;;) {
        // Reading ends at the end of the member or on a read error, returning what was read until
        // then.
        const zip_int64_t n = zip_fread(entry, block, sizeof block);
        if (n <= 0)
            break;
        bytes.append(block, int(n));
        // The directory may lie about the size: stop at the limit whatever it says.
        if (bytes.size() > limits.MaxEntrySize || bytes.size() > qint64(stat.size)) {
            LogFile().LogError(kUnit, QStringLiteral("ZipMember"), QStringLiteral("zip member too large: ") + name);
            return QByteArray();
        }
    }
    return bytes;
}

int TXMLSkin::CompareVersions(const QString &a, const QString &b)
{
    auto parts = [](const QString &text) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        // Only the text after the first blank is compared, so "Version 5.2.1" is read as "5.2.1".
        return (blank < 0 ? text : text.mid(blank + 1)).split(QLatin1Char('.'));
    };
    const QStringList pa = parts(a), pb = parts(b);
    for (int i = 0; i < 4; ++i) {
        const int na = pa.value(i).toInt(), nb = pb.value(i).toInt();
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    return 0;
}

QString TXMLSkin::VersionWarning(const QString &programVersion) const
{
    if (!m_root)
        return QString();
    const QString suitable = m_root->Value(QStringLiteral("Version/SuitableEngine"));
    // A warning is given only when the skin names a SuitableEngine newer than the running program.
    if (suitable.isEmpty() || CompareVersions(programVersion, suitable) >= 0)
        return QString();
    // The lines of the message are separated by "\r".
    return QStringLiteral("Attention:\r\rYou are using a skin which was intended for KIVO-Version ") + suitable +
           QStringLiteral("\rThis version of KIVO is ") + programVersion +
           QStringLiteral("\r\rYou can proceed, but be aware of gui malfunctions - please revalidate your skin!!!");
}
