#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Read-only INI reader for the files the order service delivers. The whole file is
// loaded once as Unicode text; lookups are a bisection in a sorted key list.
// Keys and values are kept exactly as written (no trimming, no comments, no quotes).
class TTnTCustomIniFile
{
public:
    explicit TTnTCustomIniFile(const QString &fileName);
    virtual ~TTnTCustomIniFile();
    TTnTCustomIniFile(const TTnTCustomIniFile &) = delete;
    TTnTCustomIniFile &operator=(const TTnTCustomIniFile &) = delete;

    virtual QString ReadString(const QString &section, const QString &key,
                               const QString &defaultValue) const = 0;
    // The reader never writes; the call is accepted and ignored.
    virtual void WriteString(const QString &section, const QString &key, const QString &value) = 0;
    virtual int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // ReadInteger's rules for 64-bit values (time stamps).
    qint64 ReadInt64(const QString &section, const QString &key, qint64 defaultValue) const;
    virtual bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    virtual double ReadFloat(const QString &section, const QString &key, double defaultValue) const;
    virtual void ReadSections(QStringList &sections) const = 0;

    QString FileName() const { return m_fileName; }

private:
    QString m_fileName;
};

class TTnTIniFile : public TTnTCustomIniFile
{
public:
    explicit TTnTIniFile(const QString &fileName);
    ~TTnTIniFile() override;

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const override;
    void WriteString(const QString &section, const QString &key, const QString &value) override;
    void ReadSections(QStringList &sections) const override;

    bool ValueExists(const QString &section, const QString &key) const;

private:
    struct TValue
    {
        QString lookupKey; // section line as written + "-" + key, case-folded
        QString value;
    };
    void Load();
    const TValue *Find(const QString &lookupKey) const;

    std::vector<TValue> m_values; // sorted by lookupKey; equal keys keep the file's order
    QStringList m_sections;
};
