/*
 * Fetches, checks and starts a program update. Install takes the address and size for the
 * program's major version from the version info and downloads the installer and its detached
 * signature through the update run's SendRequestFile. VerifySignature then checks the signature
 * with the key file, Command picks how the installer is run, and the launcher starts it. Each
 * refusal goes through Refuse, which logs the reason, deletes the installer and signature files
 * and returns a result with a customer message and Started false.
 */
#include "service/UUpdateInstaller.h"

#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "service/UServiceIdentity.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Unit name under which every log entry of this file is written.
const QString kUnit = QStringLiteral("TProgramUpdate");

// Reads the whole file. A file that cannot be opened gives ok false and an empty array, so callers
// test ok rather than emptiness.
QByteArray ReadAll(const QString &path, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

} // namespace

TProgramUpdate::TProgramUpdate(TUpdateRun &run) : m_run(run)
{
    // The default launcher starts the program detached from this process; SetLauncher replaces it.
    m_launcher = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

QString TProgramUpdate::PublicKeyFile()
{
    return Paths().InstallFile(QStringLiteral("update-key.pem"));
}

QString TProgramUpdate::InstallerFile()
{
    return Paths().DataFile(QStringLiteral("net"), QStringLiteral("kivoupd.exe"));
}

bool TProgramUpdate::VerifySignature(const QByteArray &data, const QByteArray &signature,
                                     const QByteArray &publicKeyPem, QString &why)
{
    // Ed25519 signatures are always 64 bytes, so any other length is refused before the key is
    // parsed. This includes an empty or cut-off signature file.
    if (signature.size() != 64) {
        why = QStringLiteral("the signature is missing or has the wrong length");
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())),
                                                  &BIO_free);
    // A null BIO yields a null key, which the check below then refuses.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        why = QStringLiteral("the update key is not an Ed25519 public key");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no digest, so the digest type is null and the message is verified in one call
    // to EVP_DigestVerify rather than by streaming updates.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = QStringLiteral("the signature check cannot start");
        return false;
    }
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                          size_t(signature.size()),
                                          reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    // EVP_DigestVerify returns 1 only for a good signature; a mismatch (0) and an error (negative)
    // are both reported as a mismatch.
    if (verified != 1) {
        why = QStringLiteral("the signature does not match the installer");
        return false;
    }
    return true;
}

QPair<QString, QStringList> TProgramUpdate::Command(const QString &installer)
{
    // Only the first 21 bytes are read, which is the length of the eight-byte archive header plus
    // "debian-binary". A file that cannot be opened has an empty head and is run directly.
    QFile file(installer);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(21);
    // The program's package installs through the package manager, which asks for the rights.
    if (head.startsWith("!<arch>\ndebian-binary"))
        return {QStringLiteral("pkexec"), {QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("--yes"),
                                           installer}};
    // Any other file is run itself and is given the version being replaced.
    return {installer, {QStringLiteral("--update-from"), ProgramVersion()}};
}

TProgramUpdate::TResult TProgramUpdate::Refuse(const QString &why)
{
    // Both files are deleted even when the refusal came before any download, so an installer left
    // from an earlier run is removed as well.
    LogFile().LogError(kUnit, QStringLiteral("Install"), why);
    // A refused installer must not be lying around for anyone to start.
    QFile::remove(InstallerFile());
    QFile::remove(InstallerFile() + QStringLiteral(".sig"));
    TResult result;
    result.Message = QStringLiteral("Das Programm-Update wurde nicht installiert: %1. Das Programm bleibt in der "
                                    "bisherigen Version.")
                         .arg(why);
    return result;
}

TProgramUpdate::TResult TProgramUpdate::Install(const TClientVersionInfo &info, int programMajor)
{
    // A program older than the service's major version gets the major update address and size,
    // otherwise the minor ones.
    const QString url = info.UpdateUrl(programMajor);
    const qint64 size = info.UpdateSize(programMajor);
    LogFile().LogTrace(kUnit, QStringLiteral("Install"), url);
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https") || parsed.host().isEmpty())
        return Refuse(QStringLiteral("the update address is not an https address"));
    // Without an announced size the exact size check below would have nothing to compare.
    if (size <= 0)
        return Refuse(QStringLiteral("the update has no announced size"));
    bool keyRead = false;
    const QByteArray key = ReadAll(PublicKeyFile(), keyRead);
    if (!keyRead)
        return Refuse(QStringLiteral("the update key is missing in the installation folder"));

    QElapsedTimer timer;
    timer.start();
    const QString installer = InstallerFile();
    const QString signatureFile = installer + QStringLiteral(".sig");
    // A stale file from an earlier download must never pass for this one.
    QFile::remove(installer);
    QFile::remove(signatureFile);
    if (!m_run.SendRequestFile(url, installer))
        return Refuse(QStringLiteral("the installer could not be downloaded"));
    // The elapsed time covers only the installer download and is at least 1 ms, so it is never
    // zero.
    const qint64 elapsed = std::max<qint64>(1, timer.elapsed());
    if (QFileInfo(installer).size() != size)
        return Refuse(QStringLiteral("the installer has %1 bytes instead of %2").arg(QFileInfo(installer).size()).arg(size));
    QUrl signatureUrl = parsed;
    signatureUrl.setPath(parsed.path() + QStringLiteral(".sig"));
    if (!m_run.SendRequestFile(signatureUrl.toString(), signatureFile))
        return Refuse(QStringLiteral("the installer has no signature"));
    bool ok = false;
    const QByteArray data = ReadAll(installer, ok);
    bool signatureRead = false;
    const QByteArray signature = ReadAll(signatureFile, signatureRead);
    QString why;
    // Only VerifySignature fills why, so an empty why means one of the two files could not be
    // read.
    if (!ok || !signatureRead || !VerifySignature(data, signature, key, why))
        return Refuse(why.isEmpty() ? QStringLiteral("the installer cannot be read") : why);

    // The owner gets read, write and execute rights; group and others get none on the verified
    // file.
    QFile::setPermissions(installer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QPair<QString, QStringList> command = Command(installer);
    if (!m_launcher(command.first, command.second))
        return Refuse(QStringLiteral("the installer could not be started"));
    LogFile().LogTrace(kUnit, QStringLiteral("Install"), QStringLiteral("started ") + command.first);
    TResult result;
    result.Started = true;
    result.Installer = installer;
    result.Milliseconds = elapsed;
    return result;
}
