/*
 * Loads a sectioned key=value file into memory, serves case-insensitive lookups and writes the
 * whole file back. Sections live in a vector with a case-folded name index, and each section keeps
 * its entries in file order with its own case-folded key index. Both indexes store positions, so
 * entries are only ever appended. Pointers returned by the Find functions point into these vectors
 * and stay valid only until the next section or entry is added.
 */
#include "frame/UPlainIniFile.h"

#include "frame/UNumberText.h"
#include "platform/UCodePage.h"

#include <QSaveFile>

TPlainIniFile::TPlainIniFile(const QString &fileName) : m_fileName(fileName)
{
    bool ok = false;
    const QStringList lines = LoadTextLines(fileName, &ok);
    m_loaded = ok;
    TSection *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // "[Main] x" gives "Main"; without "]" the rest of the line is the name. A header seen
            // again continues the existing section.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = FindSection(name);
            // current is taken only after AddSection, since appending may move every section.
            if (!current)
                current = &AddSection(name);
            continue;
        }
        // Key lines before the first section header are dropped.
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no "=" or with an empty key is skipped. Only the first "=" splits, so
        // "a=b=c" has the value "b=c".
        if (eq <= 0)
            continue;
        current->Add(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

const TPlainIniFile::TEntry *TPlainIniFile::TSection::Find(const QString &key) const
{
    const auto found = index.find(key.toCaseFolded());
    return found == index.end() ? nullptr : &entries[found->second];
}

TPlainIniFile::TEntry *TPlainIniFile::TSection::Find(const QString &key)
{
    return const_cast<TEntry *>(static_cast<const TSection *>(this)->Find(key));
}

bool TPlainIniFile::TSection::Add(const QString &key, const QString &value)
{
    // The index entry is made first, at the position the new entry will take; a duplicate key
    // leaves both the index and the entries unchanged.
    if (!index.emplace(key.toCaseFolded(), entries.size()).second)
        return false;
    entries.push_back(TEntry{key, value});
    return true;
}

const TPlainIniFile::TSection *TPlainIniFile::FindSection(const QString &name) const
{
    const auto found = m_index.find(name.toCaseFolded());
    return found == m_index.end() ? nullptr : &m_sections[found->second];
}

TPlainIniFile::TSection &TPlainIniFile::AddSection(const QString &name)
{
    // No duplicate check here: callers look the name up with FindSection first.
    m_sections.push_back(TSection{name, {}, {}});
    m_index.emplace(name.toCaseFolded(), m_sections.size() - 1);
    return m_sections.back();
}

TPlainIniFile::TSection *TPlainIniFile::FindSection(const QString &name)
{
    return const_cast<TSection *>(static_cast<const TPlainIniFile *>(this)->FindSection(name));
}

QString TPlainIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (const TSection *s = FindSection(section))
        if (const TEntry *e = s->Find(key))
            return e->value;
    return defaultValue;
}

int TPlainIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return StrToIntDef(ReadString(section, key, QString()), defaultValue);
}

bool TPlainIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any non-zero integer is true; text that is not an integer, such as "yes", gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TPlainIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TPlainIniFile::ValueExists(const QString &section, const QString &key) const
{
    const TSection *s = FindSection(section);
    return s && s->Find(key);
}

QStringList TPlainIniFile::Sections() const
{
    QStringList names;
    for (const TSection &s : m_sections)
        names.append(s.name);
    return names;
}

QStringList TPlainIniFile::Keys(const QString &section) const
{
    QStringList keys;
    if (const TSection *s = FindSection(section))
        for (const TEntry &e : s->entries)
            keys.append(e.key);
    return keys;
}

void TPlainIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    TSection *s = FindSection(section.trimmed());
    if (!s)
        s = &AddSection(section.trimmed());
    // The trimming matches the reader's; an existing key keeps its first spelling, and only its
    // value changes.
    if (TEntry *e = s->Find(key.trimmed()))
        e->value = value.trimmed();
    else
        s->Add(key.trimmed(), value.trimmed());
}

bool TPlainIniFile::UpdateFile() const
{
    QString text;
    // Comments, blank lines and key lines outside sections are not kept when reading, so they are
    // not written back.
    for (const TSection &s : m_sections) {
        text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const TEntry &e : s.entries)
            text += e.key + QLatin1Char('=') + e.value + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(EncodeEightBitText(text));
    // QSaveFile replaces the file only on commit, and commit fails when a write error occurred,
    // leaving the old file in place.
    return file.commit();
}
