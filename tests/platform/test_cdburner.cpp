#include "TestFolders.h"
#include "TestSupport.h"

#include "platform/UCDBurnerInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString RunTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAll());
}

struct TRecordingFeedback : ICDBurnerFeedback
{
    QStringList Lines;
    QList<ICDBurnerFeedback::TQuestion> Questions;
    qint64 LastDone = 0, LastTotal = 0;
    bool Ask(TQuestion question) override
    {
        Questions.append(question);
        return false;
    }
    void Progress(qint64 done, qint64 total) override
    {
        LastDone = done;
        LastTotal = total;
    }
    void Log(const QString &line) override { Lines.append(line); }
};

void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The pseudo writer writes a real image: another program lists it with the label and the files,
// and reading it back gives the same bytes.
TEST(CDBurner, WritesFolderAsImageWithLabel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("isoinfo")).isEmpty())
        GTEST_SKIP() << "xorriso and isoinfo are needed to check the image";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("PCSFiles"));
    Write(folder + QStringLiteral("/1-Urlaub am See.jpg"), QByteArray(5000, 'x'));
    Write(folder + QStringLiteral("/layout_1/Layout.xml"), "<Layout/>");
    const QString image = dir.filePath(QStringLiteral("order.iso"));

    TCDBurnerInterface burner;
    burner.AddPseudoWriter(image);
    ASSERT_TRUE(burner.Writers().contains(QStringLiteral("stdio:") + image));
    EXPECT_EQ(burner.Speeds(QStringLiteral("stdio:") + image), QStringList{QStringLiteral("Max")});

    TRecordingFeedback feedback;
    TCDWriteRequest request;
    request.Writer = QStringLiteral("stdio:") + image;
    request.Folder = folder;
    request.VolumeLabel = QStringLiteral("KIVO-ORDER");
    const TCDWriteOutcome outcome = burner.WriteFolder(request, feedback);
    ASSERT_EQ(outcome.Result, TCDWriteOutcome::Written) << outcome.Message.toStdString();
    EXPECT_TRUE(feedback.Questions.isEmpty());
    EXPECT_GT(outcome.ImageKb, 5);
    EXPECT_EQ(feedback.LastDone, feedback.LastTotal);
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".part")));

    const QString info = RunTool(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image});
    EXPECT_TRUE(info.contains(QStringLiteral("Volume id: KIVO-ORDER"))) << info.toStdString();
    const QString listing =
        RunTool(QStringLiteral("xorriso"), {QStringLiteral("-indev"), image, QStringLiteral("-find")});
    EXPECT_TRUE(listing.contains(QStringLiteral("'./1-Urlaub am See.jpg'"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("'./layout_1/Layout.xml'"))) << listing.toStdString();

    const QString back = dir.filePath(QStringLiteral("back"));
    EXPECT_EQ(ExtractDiscImage(image, back), QStringLiteral("KIVO-ORDER"));
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/1-Urlaub am See.jpg")), QByteArray(5000, 'x'));
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/layout_1/Layout.xml")), QByteArray("<Layout/>"));

    // A second write replaces the image; the lower-case label stays as given.
    request.VolumeLabel = QStringLiteral("OrderCD");
    ASSERT_EQ(burner.WriteFolder(request, feedback).Result, TCDWriteOutcome::Written);
    EXPECT_TRUE(RunTool(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image})
                    .contains(QStringLiteral("Volume id: OrderCD")));
}

TEST(CDBurner, PseudoWritersComeFromTheEnvironment)
{
    std::unique_ptr<TCDBurnerInterface> burner;
    {
        const TEnvironmentGuard images("KIVO_CD_IMAGE", "/tmp/a.iso; /tmp/b.iso");
        burner = std::make_unique<TCDBurnerInterface>();
    }
    const QStringList writers = burner->Writers();
    EXPECT_TRUE(writers.contains(QStringLiteral("stdio:/tmp/a.iso")));
    EXPECT_TRUE(writers.contains(QStringLiteral("stdio:/tmp/b.iso")));
    EXPECT_EQ(TCDBurnerInterface::AddressOf(QStringLiteral("HL-DT-ST DVDRAM [/dev/sr0]")),
              QStringLiteral("/dev/sr0"));
    EXPECT_EQ(TCDBurnerInterface::AddressOf(QStringLiteral("stdio:/tmp/x[1].iso")), QStringLiteral("stdio:/tmp/x[1].iso"));
}

TEST(CDBurner, SpeedEntries)
{
    const struct
    {
        const char *speed;
        int kb;
    } cases[] = {{"Max", 0}, {"max", 0}, {"1 x", 176}, {"4 x", 706}, {"52 x", 9173}, {"fast", 0}, {"0 x", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TCDBurnerInterface::SpeedKbPerSecond(QString::fromLatin1(c.speed)), c.kb) << c.speed;
}

// 9 free blocks are refused; 40 MB stay free; a DVD's block count does not overflow.
TEST(CDBurner, SpaceCheck)
{
    const struct
    {
        qint64 freeBlocks;
        qint64 imageBytes;
        TCDWriteOutcome::TResult result;
        qint64 usableKb;
    } cases[] = {
        {9, 1024, TCDWriteOutcome::TooFewBlocks, (9 * 2048 - 41943040) / 1024},
        {10, 1024, TCDWriteOutcome::DoesNotFit, (10 * 2048 - 41943040) / 1024},
        {359847, 600LL * 1024 * 1024, TCDWriteOutcome::Written, 678734},           // 700 MB CD-R
        {359847, 680LL * 1024 * 1024, TCDWriteOutcome::DoesNotFit, 678734},
        {2295104, 4000LL * 1024 * 1024, TCDWriteOutcome::Written, 4549248},        // 4.7 GB DVD
    };
    for (const auto &c : cases) {
        const TCDWriteOutcome o = TCDBurnerInterface::CheckSpace(c.freeBlocks, c.imageBytes);
        EXPECT_EQ(o.Result, c.result) << c.freeBlocks;
        EXPECT_EQ(o.UsableKb, c.usableKb) << c.freeBlocks;
    }
    EXPECT_EQ(TCDBurnerInterface::CheckSpace(9, 0).Message, QStringLiteral("FreeBlocksOnDisc is to low for burning"));
    EXPECT_TRUE(TCDBurnerInterface::CheckSpace(359847, 680LL * 1024 * 1024)
                    .Message.startsWith(QStringLiteral("Image does not fit on medium ")));
}

// An image made elsewhere with a link out of it and a file: only the file comes back.
TEST(CDBurner, ExtractKeepsInsideTheFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        GTEST_SKIP() << "xorriso is needed to make the hostile image";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("src"));
    Write(folder + QStringLiteral("/a.jpg"), "abc");
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), folder + QStringLiteral("/passwd")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), folder + QStringLiteral("/etc")));
    const QString image = dir.filePath(QStringLiteral("hostile.iso"));
    RunTool(QStringLiteral("xorriso"), {QStringLiteral("-outdev"), image, QStringLiteral("-volid"), QStringLiteral("OrderCD"),
                                    QStringLiteral("-map"), folder, QStringLiteral("/")});
    ASSERT_TRUE(QFileInfo::exists(image));
    const QString back = dir.filePath(QStringLiteral("back"));
    EXPECT_EQ(ExtractDiscImage(image, back), QStringLiteral("OrderCD"));
    EXPECT_EQ(QDir(back).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("a.jpg")});

    EXPECT_THROW(ExtractDiscImage(dir.filePath(QStringLiteral("src/a.jpg")), back), std::runtime_error);
    // The size limit holds before anything large is written.
    EXPECT_THROW(ExtractDiscImage(image, dir.filePath(QStringLiteral("small")), 2), std::runtime_error);
}
