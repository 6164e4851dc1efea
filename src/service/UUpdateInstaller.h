#pragma once

#include "service/UUpdateRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The program update: the installer named in "Update.inf" is fetched only over https, must have
// exactly the announced size and must carry a detached Ed25519 signature ("<address>.sig", 64
// bytes) that verifies against the public key shipped in the installation folder. Only then is it
// started, with an argument list and never through a shell. A refused installer is removed and the
// running program goes on as before.
class TProgramUpdate
{
public:
    // Starts a program detached; true when it started. Tests record instead.
    using TLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;

    struct TResult
    {
        bool Started = false;
        QString Message;   // why it was refused, for the customer; empty when it started
        QString Installer; // the verified file
        qint64 Milliseconds = 0;
    };

    explicit TProgramUpdate(TUpdateRun &run);

    void SetLauncher(TLauncher launcher) { m_launcher = std::move(launcher); }

    // Downloads, verifies and starts the update for the program's major version.
    TResult Install(const TClientVersionInfo &info, int programMajor);

    // The public key file ("update-key.pem" in the installation folder).
    static QString PublicKeyFile();
    // Where the installer goes ("kivoupd.exe" in the "net" data subfolder).
    static QString InstallerFile();
    // True when signature is a valid Ed25519 signature of data for the PEM public key.
    static bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKeyPem,
                                QString &why);
    // The program and arguments that run a verified installer.
    static QPair<QString, QStringList> Command(const QString &installer);

private:
    TResult Refuse(const QString &why);

    TUpdateRun &m_run;
    TLauncher m_launcher;
};
