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
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = FindSection(name);
            if (!current)
                current = &AddSection(name);
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        bool exists = false;
        for (const TEntry &e : current->entries)
            exists = exists || QString::compare(e.key, key, Qt::CaseInsensitive) == 0;
        if (!exists)
            current->entries.push_back(TEntry{key, line.mid(eq + 1).trimmed()});
    }
}

const TPlainIniFile::TSection *TPlainIniFile::FindSection(const QString &name) const
{
    const auto found = m_index.find(name.toCaseFolded());
    return found == m_index.end() ? nullptr : &m_sections[found->second];
}

TPlainIniFile::TSection &TPlainIniFile::AddSection(const QString &name)
{
    m_sections.push_back(TSection{name, {}});
    m_index.emplace(name.toCaseFolded(), m_sections.size() - 1);
    return m_sections.back();
}

void TPlainIniFile::RebuildIndex()
{
    m_index.clear();
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_index.emplace(m_sections[i].name.toCaseFolded(), i);
}

TPlainIniFile::TSection *TPlainIniFile::FindSection(const QString &name)
{
    return const_cast<TSection *>(static_cast<const TPlainIniFile *>(this)->FindSection(name));
}

QString TPlainIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (const TSection *s = FindSection(section))
        for (const TEntry &e : s->entries)
            if (QString::compare(e.key, key, Qt::CaseInsensitive) == 0)
                return e.value;
    return defaultValue;
}

int TPlainIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return StrToIntDef(ReadString(section, key, QString()), defaultValue);
}

bool TPlainIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TPlainIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    return TolerantStrToFloat(ReadString(section, key, QString()), defaultValue);
}

bool TPlainIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TPlainIniFile::ValueExists(const QString &section, const QString &key) const
{
    if (const TSection *s = FindSection(section))
        for (const TEntry &e : s->entries)
            if (QString::compare(e.key, key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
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
    for (TEntry &e : s->entries) {
        if (QString::compare(e.key, key, Qt::CaseInsensitive) == 0) {
            e.value = value.trimmed();
            return;
        }
    }
    s->entries.push_back(TEntry{key.trimmed(), value.trimmed()});
}

void TPlainIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TPlainIniFile::EraseSection(const QString &section)
{
    std::erase_if(m_sections,
                  [&](const TSection &s) { return QString::compare(s.name, section, Qt::CaseInsensitive) == 0; });
    RebuildIndex();
}

void TPlainIniFile::DeleteKey(const QString &section, const QString &key)
{
    if (TSection *s = FindSection(section))
        std::erase_if(s->entries,
                      [&](const TEntry &e) { return QString::compare(e.key, key, Qt::CaseInsensitive) == 0; });
}

bool TPlainIniFile::UpdateFile() const
{
    QString text;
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
    return file.commit();
}
