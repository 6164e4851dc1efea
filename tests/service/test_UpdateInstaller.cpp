// The program update against kivo-labd: only a signed installer of the announced size, fetched
// over https, is started, and with an argument list.

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "platform/UPaths.h"
#include "service/UHttpClient.h"
#include "service/UServiceIdentity.h"
#include "service/UUpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

// Overrides none of IUpdateView's members; these tests judge the install only by its result, its
// message and the launcher call, not by what the view is shown.
struct TSilent : IUpdateView
{
};

// A key pair made for the test; the public half goes where the program looks for it.
class TSigner
{
public:
    // Each construction makes a fresh Ed25519 key pair, so signer and stranger hold different
    // keys, and a signature from one does not verify with the other's public key; the unique_ptr
    // frees the key with EVP_PKEY_free.
    TSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
    QByteArray PublicPem() const
    {
        // The PEM text is written into a memory BIO, and data points into that BIO's buffer; the
        // bytes must be copied out before the BIO is freed at the end of the scope.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), m_key.get());
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        // QByteArray copies the size bytes at data, so the returned text outlives the BIO.
        return QByteArray(data, int(size));
    }
    QByteArray Sign(const QByteArray &bytes) const
    {
        // Ed25519 takes no separate digest, so init gets a null digest and the one-shot
        // EVP_DigestSign signs the whole message at once.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        // An Ed25519 signature is always 64 bytes, so the buffer is sized up front and length
        // serves as both its capacity and the written size.
        size_t length = 64;
        QByteArray signature(64, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        // The raw 64 signature bytes, with no encoding, are what the cases write as
        // kivoupd.exe.sig.
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// Parent folders are made first so paths below a fresh temporary dealer folder or the install
// folder can be written; Truncate drops the previous case's bytes.
void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The installer echoes its arguments; its exact bytes are signed and its length is announced, so
// one changed byte or a different size no longer matches.
const QByteArray kInstaller = "#!/bin/sh\necho installing kivo \"$@\"\n";

} // namespace

TEST(ProgramUpdate, OnlyASignedInstallerOfTheAnnouncedSizeStarts)
{
    // The lab serves this temporary folder as the dealer, so files written below it are what the
    // update downloads.
    QTemporaryDir dealer;
    TLabService lab({QStringLiteral("--dealer"), dealer.path()});
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    // CS_DATACENTER points the service at the lab; the CA file lets https to the lab's test
    // certificate succeed.
    TServiceTestEnvironment env({QStringLiteral("VENDORID=4711"), QStringLiteral("CS_DATACENTER=") + lab.Url()});
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    TSigner signer;
    TSigner stranger;
    // Only signer's public key goes where the program reads update-key.pem, so stranger's
    // signature must be refused.
    Write(Paths().InstallFile(QStringLiteral("update-key.pem")), signer.PublicPem());
    // Files here are served under /downloads/, the path MajorUpdate names below.
    const QString downloads = dealer.path() + QStringLiteral("/downloads/");

    // Each case changes one thing against the good one: the served bytes, the signature, the
    // announced size or the scheme; only "good" may start.
    const struct
    {
        const char *name;
        QByteArray served;    // the installer kivo-labd serves
        QByteArray signature; // empty: no signature file
        qint64 size;          // announced
        bool https;
        bool starts;
    } cases[] = {
        {"good", kInstaller, signer.Sign(kInstaller), kInstaller.size(), true, true},
        {"one byte changed", QByteArray(kInstaller).replace("kivo", "kiwo"), signer.Sign(kInstaller), kInstaller.size(),
         true, false},
        {"wrong size", kInstaller, signer.Sign(kInstaller), kInstaller.size() + 1, true, false},
        {"no size", kInstaller, signer.Sign(kInstaller), 0, true, false},
        {"no signature", kInstaller, QByteArray(), kInstaller.size(), true, false},
        {"signed by another key", kInstaller, stranger.Sign(kInstaller), kInstaller.size(), true, false},
        {"http address", kInstaller, signer.Sign(kInstaller), kInstaller.size(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The signature is removed first, so one left by the previous case cannot stand in for the
        // missing one in "no signature".
        QFile::remove(downloads + QStringLiteral("kivoupd.exe.sig"));
        Write(downloads + QStringLiteral("kivoupd.exe"), c.served);
        if (!c.signature.isEmpty())
            Write(downloads + QStringLiteral("kivoupd.exe.sig"), c.signature);
        TClientVersionInfo info;
        // Only the major fields are filled, with a major version of 99; the installer's address
        // and size come from MajorUpdate and MajorSize.
        info.MajorVersion = 99;
        info.MajorUpdate = lab.Url(QStringLiteral("/downloads/kivoupd.exe"));
        // The http case uses the same lab address with only its scheme replaced, so the scheme
        // alone decides the refusal.
        if (!c.https)
            info.MajorUpdate.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        info.MajorSize = c.size;
        TSilent view;
        TUpdateRun run(view, {});
        TProgramUpdate update(run);
        QString program;
        QStringList arguments;
        // The launcher is replaced so nothing is executed; it records the program and arguments
        // and returns true as a successful start.
        update.SetLauncher([&](const QString &p, const QStringList &a) {
            program = p;
            arguments = a;
            return true;
        });
        const TProgramUpdate::TResult result = update.Install(info, 0);
        EXPECT_EQ(result.Started, c.starts) << result.Message.toStdString();
        // The program is non-empty exactly when the launcher was called, so a refused case must
        // not reach it.
        EXPECT_EQ(!program.isEmpty(), c.starts);
        if (c.starts) {
            EXPECT_EQ(program, TProgramUpdate::InstallerFile());
            // The installer is started with --update-from followed by the running program's
            // version.
            EXPECT_EQ(arguments, QStringList({QStringLiteral("--update-from"), ProgramVersion()}));
            // The downloaded installer is made executable before it is handed to the launcher.
            EXPECT_TRUE(QFileInfo(program).isExecutable());
        } else {
            // A refusal always carries a message for the user.
            EXPECT_FALSE(result.Message.isEmpty());
            // Nothing refused is left to be started by anyone.
            EXPECT_FALSE(QFileInfo::exists(TProgramUpdate::InstallerFile()));
        }
    }

    // Without the key in the installation folder nothing starts either.
    QFile::remove(Paths().InstallFile(QStringLiteral("update-key.pem")));
    // The good installer and its valid signature are served again, so the missing key is the only
    // reason left to refuse.
    TClientVersionInfo info;
    info.MajorVersion = 99;
    info.MajorUpdate = lab.Url(QStringLiteral("/downloads/kivoupd.exe"));
    info.MajorSize = kInstaller.size();
    Write(downloads + QStringLiteral("kivoupd.exe"), kInstaller);
    Write(downloads + QStringLiteral("kivoupd.exe.sig"), signer.Sign(kInstaller));
    TSilent view;
    TUpdateRun run(view, {});
    TProgramUpdate update(run);
    bool started = false;
    // The assignment both records the call and returns true as a successful start.
    update.SetLauncher([&](const QString &, const QStringList &) { return started = true; });
    EXPECT_FALSE(update.Install(info, 0).Started);
    EXPECT_FALSE(started);
}

// Requests for anything but a file inside the lab's downloads folder must fail and write nothing
// to the target.
TEST(ProgramUpdate, DownloadsOnlyFilesOfTheDownloadsFolder)
{
    QTemporaryDir dealer;
    // Formate.inf lies in the dealer root, one level above downloads, and is what the paths below
    // try to reach.
    Write(dealer.path() + QStringLiteral("/Formate.inf"), "[INFO]\nversion=1\n");
    TLabService lab({QStringLiteral("--dealer"), dealer.path()});
    ASSERT_TRUE(lab.Started());
    TServiceTestEnvironment env({QStringLiteral("CS_DATACENTER=") + lab.Url()});
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    TSilent view;
    TUpdateRun run(view, {});
    const QString target = env.TempFolder() + QStringLiteral("x");
    // A plain "..", a percent-encoded "%2e%2e" and the bare folder with no file name are all
    // refused.
    for (const char *path : {"/downloads/../Formate.inf", "/downloads/%2e%2e/Formate.inf", "/downloads/"}) {
        EXPECT_FALSE(run.SendRequestFile(lab.Url(QString::fromLatin1(path)), target)) << path;
        EXPECT_FALSE(QFileInfo::exists(target)) << path;
    }
    // A file: URL is refused as well, and the target still does not exist.
    EXPECT_FALSE(run.SendRequestFile(QStringLiteral("file:///etc/passwd"), target));
    EXPECT_FALSE(QFileInfo::exists(target));
}
