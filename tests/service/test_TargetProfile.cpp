// CS_TARGETICCPROFILE: the pictures that leave the computer (the transmission's preparation and the
// order export) are converted into the lab's colour profile and carry it. The setting was read and
// never applied.

#include "Preparation_support.h"
#include "ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UOrderList.h"
#include "service/ICCProfiling.h"
#include "service/UImagePreparation.h"
#include "service/UOrderExporter.h"
#include "service/UOrderPreparation.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A uniform saturated green makes the centre pixel show the colour conversion alone. Quality 95
// keeps JPEG error small next to the tolerance of 20 used below.
QByteArray GreenJpeg()
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// An unloadable file gives an invalid QColor instead of reading a pixel from a null image.
QColor Centre(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

class TargetProfile : public ::testing::Test
{
protected:
    // Writes the profile, a locale.inf whose CS_TARGETICCPROFILE names profileSetting, a
    // one-product catalogue with id 12, and the green picture. ResetIndividualization follows the
    // locale.inf write so the new setting is the one read.
    void Configure(const QByteArray &profileSetting)
    {
        // Made once: a profile carries the second it was made in.
        m_profile = TestRgbProfile();
        // The file name lab.icc is what the setting "lab.icc" refers to, next to locale.inf in the
        // install folder.
        m_env.Folders().WriteFile(QStringLiteral("install/lab.icc"), m_profile);
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[SETTINGS]\r\nLABID=731\r\nCS_TARGETICCPROFILE=" + profileSetting + "\r\n");
        ResetIndividualization();
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                                  "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n");
        TCatalogueEnvironment env = DefaultCatalogueEnvironment();
        env.DeleteExpiredFile = false;
        LoadProductList(0, false, env);
        m_picture = m_env.Folders().WriteFile(QStringLiteral("pictures/green.jpg"), GreenJpeg());
    }
    // Configure loads a catalogue, so each test resets it here and the next test starts without
    // it.
    void TearDown() override { ResetCatalogue(); }

    TServiceTestEnvironment m_env;
    QString m_picture;
    QByteArray m_profile;
};

} // namespace

TEST_F(TargetProfile, TheTransmissionConvertsIntoTheLabsProfile)
{
    Configure("lab.icc");
    const TPreparationSettings settings = TOrderPreparation::CurrentSettings();
    // The settings hold the profile's bytes, not its name, so equality with m_profile shows the
    // named file was actually read.
    ASSERT_EQ(settings.TargetProfile, m_profile);
    TImagePreparation preparation(settings, m_env.Folders().Root() + QStringLiteral("/pcs/"));
    TPrepareRequest request;
    request.ItemNumber = 1;
    request.PicturePath = m_picture;
    const TPreparedFiles files = preparation.Prepare({request});
    ASSERT_EQ(files.Files().size(), 1u);
    const QString sent = files.Files().front().Path;
    // The prepared file must embed exactly the lab profile, byte for byte.
    EXPECT_EQ(IccProfileOfJpeg(sent), m_profile);
    // sRGB green in the wider test space: less saturated numbers.
    const QColor before = Centre(m_picture), after = Centre(sent);
    // The summed change of red and blue at the centre must exceed 20 for the conversion to count
    // as applied.
    EXPECT_GT(std::abs(after.red() - before.red()) + std::abs(after.blue() - before.blue()), 20)
        << after.name().toStdString() << " from " << before.name().toStdString();
}

TEST_F(TargetProfile, TheExportConvertsEvenAJpegItWouldCopy)
{
    Configure("lab.icc");
    TOrderList list;
    // Format "12" is the one product written by Configure.
    ASSERT_EQ(list.AddPictures({m_picture}, QStringLiteral("12"), 1, -1, false).Added, 1);
    TOrderExporter exporter(list);
    const QString folder = TOrderExporter::NewExportFolder();
    ASSERT_TRUE(exporter.PreparePictures(folder));
    // The exporter records where it wrote each line's picture in ExportPath.
    const QString exported = list.Line(0)->ExportPath;
    ASSERT_TRUE(QFile::exists(exported)) << exported.toStdString();
    EXPECT_EQ(IccProfileOfJpeg(exported), m_profile);
}

TEST_F(TargetProfile, AnUnusableSettingLeavesThePicturesAsTheyAre)
{
    // An empty name, a file that does not exist, and an existing file that is not a profile
    // (locale.inf itself) must each leave TargetProfile empty. Configure runs once per value
    // within this single test.
    for (const QByteArray setting : {QByteArray(), QByteArray("missing.icc"), QByteArray("locale.inf")}) {
        Configure(setting);
        EXPECT_TRUE(TOrderPreparation::CurrentSettings().TargetProfile.isEmpty()) << setting.constData();
    }
}
