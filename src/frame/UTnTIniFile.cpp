#include "frame/UTnTIniFile.h"

#include "frame/UNumberText.h"
#include "platform/UCodePage.h"

#include <algorithm>

TTnTCustomIniFile::TTnTCustomIniFile(const QString &fileName) : m_fileName(fileName)
{}

TTnTCustomIniFile::~TTnTCustomIniFile() = default;

int TTnTCustomIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return StrToIntDefHex(ReadString(section, key, QString()), defaultValue);
}

qint64 TTnTCustomIniFile::ReadInt64(const QString &section, const QString &key, qint64 defaultValue) const
{
    return StrToInt64DefHex(ReadString(section, key, QString()), defaultValue);
}

bool TTnTCustomIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TTnTCustomIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    return TolerantStrToFloat(ReadString(section, key, QString()), defaultValue);
}

TTnTIniFile::TTnTIniFile(const QString &fileName) : TTnTCustomIniFile(fileName)
{
    m_values.reserve(128);
    Load();
}

TTnTIniFile::~TTnTIniFile() = default;

void TTnTIniFile::Load()
{
    bool ok = false;
    const QStringList lines = LoadTextLines(FileName(), &ok);
    if (!ok)
        return;
    QString section;
    bool inSection = false;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        if (line.at(0) == QLatin1Char('[')) {
            section = line;
            inSection = true;
            m_sections.append(line);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || !inSection)
            continue;
        auto value = std::make_unique<TValue>();
        value->key = line.left(eq);
        value->value = line.mid(eq + 1);
        value->lookupKey = section + QLatin1Char('-') + value->key;
        m_values.push_back(std::move(value));
    }
    std::stable_sort(m_values.begin(), m_values.end(), [](const auto &a, const auto &b) {
        return QString::compare(a->lookupKey, b->lookupKey, Qt::CaseInsensitive) < 0;
    });
}

const TTnTIniFile::TValue *TTnTIniFile::Find(const QString &lookupKey) const
{
    auto it = std::lower_bound(m_values.begin(), m_values.end(), lookupKey,
                               [](const auto &entry, const QString &k) {
                                   return QString::compare(entry->lookupKey, k, Qt::CaseInsensitive) < 0;
                               });
    if (it != m_values.end() && QString::compare((*it)->lookupKey, lookupKey, Qt::CaseInsensitive) == 0)
        return it->get();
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
