/*
 * Implements the read-only INI reader. The base class turns every typed read into ReadString plus
 * a number parse, and TTnTIniFile builds its value table once, in the constructor. Load keeps the
 * header lines as written, joins each folded header with its folded key into one lookup key and
 * sorts the table. Find bisects it with the same folding, writes are dropped, and ReadSections
 * rebuilds names from the kept header lines.
 */
#include "frame/UTnTIniFile.h"

#include "frame/UNumberText.h"
#include "platform/UCodePage.h"

#include <algorithm>

TTnTCustomIniFile::TTnTCustomIniFile(const QString &fileName) : m_fileName(fileName)
{}

TTnTCustomIniFile::~TTnTCustomIniFile() = default;

int TTnTCustomIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    // An absent key reaches the parse as empty text; the parse then chooses between that text and
    // defaultValue.
    return StrToIntDefHex(ReadString(section, key, QString()), defaultValue);
}

qint64 TTnTCustomIniFile::ReadInt64(const QString &section, const QString &key, qint64 defaultValue) const
{
    return StrToInt64DefHex(ReadString(section, key, QString()), defaultValue);
}

bool TTnTCustomIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Built on ReadInteger, so any value that parses to non-zero is true, and the default goes in
    // as 1 or 0.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TTnTCustomIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    return TolerantStrToFloat(ReadString(section, key, QString()), defaultValue);
}

TTnTIniFile::TTnTIniFile(const QString &fileName) : TTnTCustomIniFile(fileName)
{
    Load();
}

TTnTIniFile::~TTnTIniFile() = default;

void TTnTIniFile::Load()
{
    bool ok = false;
    QStringList lines = LoadTextLines(FileName(), &ok);
    // An unreadable file leaves both tables empty, so every read answers its default.
    if (!ok)
        return;
    // Keys are folded once here, so that sorting and looking up compare plain strings (a dealer's
    // product list has hundreds of thousands of values at worst).
    QString section;
    bool inSection = false;
    for (QString &line : lines) {
        if (line.isEmpty())
            continue;
        if (line.at(0) == QLatin1Char('[')) {
            // The whole header line, brackets included, becomes the key prefix, so lookups match
            // only headers written exactly as "[name]".
            section = line.toCaseFolded();
            inSection = true;
            m_sections.append(line);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before the first header, lines without "=" and lines starting with "=" add no
        // value.
        if (eq > 0 && inSection)
            m_values.push_back({section + QLatin1Char('-') + QStringView(line).left(eq).toString().toCaseFolded(),
                                line.mid(eq + 1)});
        line = QString(); // the text of the file goes as its values come
    }
    lines = QStringList();
    m_values.shrink_to_fit();
    // The stable sort keeps duplicates in file order; lower_bound finds the first, so the earliest
    // duplicate in the file wins.
    std::stable_sort(m_values.begin(), m_values.end(),
                     [](const TValue &a, const TValue &b) { return a.lookupKey < b.lookupKey; });
}

const TTnTIniFile::TValue *TTnTIniFile::Find(const QString &lookupKey) const
{
    // Folded the same way as in Load, so "[Info]-ShopName" and "[INFO]-shopname" meet the same
    // entry.
    const QString folded = lookupKey.toCaseFolded();
    auto it = std::lower_bound(m_values.begin(), m_values.end(), folded,
                               [](const TValue &entry, const QString &k) { return entry.lookupKey < k; });
    if (it != m_values.end() && it->lookupKey == folded)
        return &*it;
    return nullptr;
}

QString TTnTIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const TValue *v = Find(QLatin1Char('[') + section + QLatin1String("]-") + key);
    return v ? v->value : defaultValue;
}

void TTnTIniFile::WriteString(const QString &, const QString &, const QString &)
{}

void TTnTIniFile::ReadSections(QStringList &sections) const
{
    sections.clear();
    for (const QString &line : m_sections) {
        // Drops "[" and cuts at the first "]"; a header without "]" keeps the rest of its line.
        // Names keep their case as written.
        QString name = line.mid(1);
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close >= 0)
            name = name.left(close);
        sections.append(name);
    }
}

bool TTnTIniFile::ValueExists(const QString &section, const QString &key) const
{
    return Find(QLatin1Char('[') + section + QLatin1String("]-") + key) != nullptr;
}
