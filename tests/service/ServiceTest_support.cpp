/*
 * Gives each service test fresh global service state and a throw-away installation. ResetServices
 * clears every service singleton, the UI, the CA file and the proxy source. It runs both when a
 * TServiceTestEnvironment is built and when it is destroyed, so state does not carry from one
 * environment to the next. The constructor copies the shipped lang.def into the test installation
 * folder before Configure writes locale.inf. MakeZip builds an archive with libzip in a temporary
 * folder and returns its bytes.
 */
#include "ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "platform/URegistry.h"
#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceUi.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

namespace {

void ResetServices()
{
    ResetIndividualization();
    ResetLanguages();
    // The product list's currency and fees go into the client block of every request.
    ResetCatalogue();
    ResetRegistry();
    ResetNQ4Manager();
    ResetSSLManager();
    ResetConnectivity();
    ResetLogFile();
    SetServiceUi(nullptr);
    SetServiceCaFile(QString());
    SetHttpProxySource({});
}

} // namespace

TRecordingServiceUi::~TRecordingServiceUi()
{
    // The recorder unregisters only while it is still the installed UI, so a UI installed after it
    // is left in place.
    if (ServiceUi() == this)
        SetServiceUi(nullptr);
}

TServiceTestEnvironment::TServiceTestEnvironment(const QStringList &localeSettings)
{
    ResetServices();
    // The shipped texts, for the messages the service layer shows.
    QFile texts(SourcePath(QStringLiteral("data/install/lang.def")));
    texts.open(QIODevice::ReadOnly);
    m_folders.WriteFile(QStringLiteral("install/lang.def"), texts.readAll());
    // Runs after lang.def is written, so the configuration is read with the texts already present.
    Configure(localeSettings);
}

TServiceTestEnvironment::~TServiceTestEnvironment()
{
    ResetServices();
}

void TServiceTestEnvironment::Configure(const QStringList &localeSettings)
{
    // For {"CLIENTTYPE=-1"} the file becomes "[SETTINGS]\r\nCLIENTTYPE=-1\r\n".
    QByteArray text = "[SETTINGS]\r\n";
    for (const QString &line : localeSettings)
        text += line.toUtf8() + "\r\n";
    m_folders.WriteFile(QStringLiteral("install/locale.inf"), text);
    // Resetting makes the next read of the configuration pick up the file just written.
    ResetIndividualization();
}

QString TServiceTestEnvironment::TempFolder() const
{
    return m_folders.DataFolder() + QStringLiteral("tmp/");
}

QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries, const QString &password)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.zip");
    int error = 0;
    // ZIP_TRUNCATE makes sure the archive starts empty.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return QByteArray();
    QList<QByteArray> keep; // libzip reads the buffers when the archive is closed
    for (const auto &[name, bytes] : entries) {
        keep.append(bytes);
        zip_source_t *source =
            zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // ZIP_FL_OVERWRITE lets a repeated name replace the earlier entry instead of failing.
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE);
        // Each entry is encrypted on its own with traditional PKWARE encryption, all entries with
        // the same password.
        if (!password.isEmpty())
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE,
                                    password.toUtf8().constData());
    }
    // libzip writes the file only on close, so a failure here means no archive and an empty
    // result.
    if (zip_close(archive) != 0)
        return QByteArray();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
