#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// The dealer's skin document ("scin.xml", or the member "scin.xml" of "skin.zip"): global
// variables, value expressions, the resource lookup and the items per form. No widgets here; the
// skin manager applies it.

// One element of the skin document.
struct TSkinNode
{
    QString Name;
    QString Text;
    QList<std::shared_ptr<TSkinNode>> Children;
    bool TooDeep = false; // something below was nested deeper than allowed and was dropped

    const TSkinNode *Child(const QString &name) const; // names compared without regard to case
    QList<const TSkinNode *> ChildrenNamed(const QString &name) const;
    // The text at a slash path below this node ("Font/Size"); empty when missing.
    QString Value(const QString &path) const;
    bool Has(const QString &path) const;
};

class TXMLSkin
{
public:
    static constexpr int MaxDepth = 24;

    // skinFolder: where "scin.xml" or "skin.zip" is (ends with '/'); filesFolder: the "files" data
    // subfolder (second place of the resource lookup).
    TXMLSkin(const QString &skinFolder, const QString &filesFolder);

    bool Load();                          // finds the skin file and parses it
    bool LoadText(const QByteArray &xml); // parses the document
    bool Loaded() const { return m_root != nullptr; }

    const TSkinNode *Dialog(const QString &formName) const;
    QString Global(const QString &name) const { return m_globals.value(name.toLower()); }
    // "$name", "$name.term" (term a number or another variable); anything else as written.
    QString Resolve(const QString &value) const;
    int ResolveInt(const QString &value, bool *ok = nullptr) const;

    // The bytes of a skin resource: the skin folder, the "files" folder (files above 100 bytes),
    // then "skin.zip". Empty when not found or when the name could leave its folder.
    QByteArray Resource(const QString &name) const;
    // A name from the skin that stays inside its folder ("img/a.jpg"; no "..", no absolute path).
    static bool SafeName(const QString &name);

    // The warning shown when the skin was made for a newer program; empty otherwise.
    QString VersionWarning(const QString &programVersion) const;
    // Versions compared after dropping everything up to the first blank: four numbers.
    static int CompareVersions(const QString &a, const QString &b);

    QString SkinFile() const { return m_skinFile; }

private:
    QByteArray ZipMember(const QString &name) const;

    QString m_skinFolder;
    QString m_filesFolder;
    QString m_skinFile;
    std::shared_ptr<TSkinNode> m_root;
    QMap<QString, QString> m_globals;
};
