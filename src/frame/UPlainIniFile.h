#pragma once

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

// The plain 8-bit INI file: sections and keys match without regard to case,
// blanks around keys and values are removed, the first occurrence of a key wins.
// Used for dealer files, update lists, "perso.inf" and saved orders.
//
// Files are Windows-1252. Writing keeps that form; only a file whose text the code
// page cannot hold is written as UTF-8 with a byte-order mark, which reading honours.
class TPlainIniFile
{
public:
    explicit TPlainIniFile(const QString &fileName);

    QString FileName() const { return m_fileName; }
    bool Loaded() const { return m_loaded; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    // Writes the file atomically (temporary file, then rename). False on failure.
    bool UpdateFile() const;

private:
    struct TEntry
    {
        QString key;
        QString value;
    };
    struct TSection
    {
        QString name;
        std::vector<TEntry> entries;
        // Entry positions by case-folded key: a section of 100,000 keys is read and looked up
        // without comparing each key with every other.
        std::unordered_map<QString, size_t> index;

        const TEntry *Find(const QString &key) const;
        TEntry *Find(const QString &key);
        // Appends the entry unless the key is there already; false then.
        bool Add(const QString &key, const QString &value);
    };
    const TSection *FindSection(const QString &name) const;
    TSection *FindSection(const QString &name);
    TSection &AddSection(const QString &name);

    QString m_fileName;
    bool m_loaded = false;
    std::vector<TSection> m_sections;
    // Section positions by lower-case name: files with a thousand sections (saved
    // orders) are read without a linear search per value.
    std::unordered_map<QString, size_t> m_index;
};
