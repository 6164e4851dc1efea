#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The program's per-user settings key: sections with named values, kept in an INI
// file under the settings folder (see TPaths::SettingsFolder). The key name
// "Software\Vendor\Name" maps to the organisation "Vendor" and the application
// "Name"; a key with one name below "Software\" uses that name for both.
//
// Sections and value names match without regard to case, as registry keys do:
// "START"/"rescue" and "Start"/"Picture Folder" live in the same section. A value is
// written under the spelling it already has, else under the one given.
// Booleans are stored as the integers 0 and 1. Reading never fails: a missing or
// unreadable value gives the default.
class TRegistry
{
public:
    explicit TRegistry(const QString &key);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    QString Key() const { return m_key; }
    QString Organisation() const { return m_organisation; }
    QString Application() const { return m_application; }
    QString FileName() const;

    QString ReadString(const QString &section, const QString &name, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &name, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &name, bool defaultValue) const;

    void WriteString(const QString &section, const QString &name, const QString &value);
    void WriteInteger(const QString &section, const QString &name, int value);
    void WriteBool(const QString &section, const QString &name, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &name) const;
    QStringList Sections() const;
    void DeleteKey(const QString &section, const QString &name);
    void EraseSection(const QString &section);

    // Writes pending changes to the file now. False when the file cannot be written.
    bool Flush();

    // "Software\Vendor\Name" → ("Vendor", "Name"); "Software\Name" → ("Name", "Name").
    // Names are made safe for a file name; an empty result becomes "Kivo".
    static void SplitKey(const QString &key, QString &organisation, QString &application);

private:
    QString ExistingSection(const QString &section) const;
    QString ExistingName(const QString &section, const QString &name) const;
    QString Path(const QString &section, const QString &name) const;

    QString m_key;
    QString m_organisation;
    QString m_application;
    std::unique_ptr<QSettings> m_settings;
};

// The key of this program: "Software\" + the application name (client configuration
// value AppName). Setting another name makes Registry() open that key next time.
void SetRegistryAppName(const QString &appName);
TRegistry &Registry();
// Tests start from a fresh instance with the default name.
void ResetRegistry();
