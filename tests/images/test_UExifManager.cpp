/*
 * Parses Exif blocks that TExifBuilder lays out as TIFF data inside a JPEG, in both byte orders,
 * and checks the listed values, names and key order. It checks the text and menu that
 * ExifManager() makes from a file, and that damaged or looping blocks end without a crash, giving
 * either no list or an empty one. It also checks that a payload read from one JPEG, resized to new
 * dimensions and put into freshly encoded data, replaces that data's APP0 segment.
 */
#include "images_support.h"

#include "TestFolders.h"
#include "images/UExifManager.h"
#include "images/UImageLibrary.h"
#include "images/UImagesHost.h"
#include "images/UExivBridge.h"
#include "images/UJpegSegments.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

class ExifTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every text id then shows up as "N" plus its number, so names such as "N2555" can be
        // compared directly.
        ImagesHost().Text = [](int n) { return QStringLiteral("N%1").arg(n); };
    }
    void TearDown() override { ResetImagesHost(); }

    // A camera-like block: main directory, Exif and GPS directories and a thumbnail directory.
    static QByteArray CameraTiff(bool little)
    {
        const TExifBuilder b(little);
        // Each value form is here once: an ASCII value with a zero byte inside, three shorts, the
        // signed rational and signed long types (10 and 9) as raw entries, an unknown tag 999 and
        // a raw two-byte GPS entry. The thumbnail directory repeats tag 282 with 180/1, so the
        // test can see which directory wins.
        return b.Tiff({b.Ascii(271, "Canon"), b.Ascii(272, "EOS 5D"), b.Short(274, {1}),
                       b.Rational(282, 72, 1), b.Short(296, {2}), b.Long(0xC4A5, {7}),
                       b.Ascii(270, QByteArray("ab\0cd", 5)), b.Short(258, {8, 8, 8})},
                      {b.Rational(33434, 1, 250),
                       b.Ascii(36867, "2024:05:01 10:00:00"),
                       b.Long(40962, {3000}),
                       b.Short(40963, {2000}),
                       b.Undefined(36864, "0230"),
                       b.Undefined(37500, QByteArray("\x01\xAB\x10\x00\x7F", 5)),
                       {37377, 10, 1, b.U32(quint32(-5)) + b.U32(3)},
                       {37380, 9, 1, b.U32(quint32(-2))},
                       b.Long(999, {1, 2, 3})},
                      {{1, 2, 2, QByteArray("N\0", 2)}, b.Rational(2, 48, 1)},
                      {b.Rational(282, 180, 1), b.Long(513, {1234})});
    }

    TTestFolders m_folders;
};

TEST_F(ExifTest, BothByteOrdersGiveTheSameValues)
{
    const auto little = TExifManager::ParseBytes(JpegWithExif(CameraTiff(true)));
    const auto big = TExifManager::ParseBytes(JpegWithExif(CameraTiff(false)));
    ASSERT_TRUE(little && big);
    ASSERT_EQ(little->size(), big->size());
    // With the sizes already equal, finding each little-endian key in the big-endian list with the
    // same value and name shows that the two lists match.
    for (const auto &[key, info] : *little) {
        ASSERT_TRUE(big->count(key)) << key.toStdString();
        EXPECT_EQ(info.Value, big->at(key).Value) << key.toStdString();
        EXPECT_EQ(info.Name, big->at(key).Name);
    }
    const TExifList &l = *little;
    EXPECT_EQ(l.at("271").Value, "Canon");
    EXPECT_EQ(l.at("271").TextId, 2555);
    EXPECT_EQ(l.at("271").Name, "N2555");
    EXPECT_EQ(l.at("258").Value, "8,8,8");
    EXPECT_EQ(l.at("270").Value, "abcd"); // zero bytes dropped
    // Only the main directory's 72/1 is listed; the thumbnail's 180/1 for the same key is not.
    EXPECT_EQ(l.at("282").Value, "72/1"); // the main directory wins over the thumbnail's
    EXPECT_EQ(l.at("513").Value, "1234"); // thumbnail directory read too
    EXPECT_EQ(l.at("33434").Value, "1/250");
    EXPECT_EQ(l.at("40962").Value, "3000");
    // Undefined bytes are listed as two-digit hex per byte, separated by spaces.
    EXPECT_EQ(l.at("36864").Value, "30 32 33 30");
    EXPECT_EQ(l.at("37500").Value, "01 AB 10 00 7F");
    EXPECT_EQ(l.at("37377").Value, "-5/3");
    EXPECT_EQ(l.at("37380").Value, "-2");
    EXPECT_EQ(l.at("999").Value, "1,2,3");
    // Unknown tags are named "Tag" plus four hex digits, while their keys stay decimal: 999 is
    // 03E7, and key 50341 is tag C4A5.
    EXPECT_EQ(l.at("999").Name, "Tag 03E7");
    EXPECT_EQ(l.at("50341").Name, "Tag C4A5");
    EXPECT_EQ(l.at("1").Value, "N"); // GPS latitude reference
    EXPECT_EQ(l.at("1").Name, "N2610");
    EXPECT_EQ(l.at("2").Value, "48/1");
    // Pointer tags lead to their directories and are not listed.
    EXPECT_EQ(l.count("34665"), 0u);
    EXPECT_EQ(l.count("34853"), 0u);
    // Keys in text order.
    EXPECT_EQ(l.begin()->first, "1");
    EXPECT_EQ(std::next(l.begin())->first, "2");
    EXPECT_EQ(std::next(l.begin(), 2)->first, "258");
}

TEST_F(ExifTest, TextAndMenuFromAFile)
{
    const QString path = WriteBytes(m_folders.Root() + "/cam.jpg", JpegWithExif(CameraTiff(false)));
    const QString text = ExifManager().ExifText(path);
    // ExifText writes "name -> value" lines, each ended by \r, in key order, so the GPS key "1"
    // comes first.
    EXPECT_TRUE(text.startsWith("N2610 -> N\r")) << text.toStdString();
    EXPECT_TRUE(text.contains("Tag C4A5 -> 7\r"));

    const QList<TExifMenuLine> menu = ExifManager().ExifMenuLines(path);
    QStringList lines;
    for (const TExifMenuLine &l : menu)
        lines << (l.Separator ? QStringLiteral("-") : l.Caption);
    // Only some tags reach the menu, in groups split by "-" separators, and in an order of their
    // own rather than key order. The unknown tags 999 and C4A5 are left out.
    EXPECT_EQ(lines, QStringList({"N2555: Canon", "N2556: EOS 5D", "-", "N2554: abcd",
                                  "N2570: 2024:05:01 10:00:00", "N2566: 3000", "N2567: 2000", "-",
                                  "N2575: 1/250", "N2535: 1", "-", "N2540: 72/1", "N2542: 2"}));

    const QString plain = WriteBytes(m_folders.Root() + "/plain.jpg", SolidJpeg(8, 8, Qt::red));
    EXPECT_TRUE(ExifManager().ExifMenuLines(plain).isEmpty());
    // No file and a missing file both give no list at all.
    EXPECT_FALSE(ExifManager().ReadExif(QString()).has_value());
    EXPECT_FALSE(ExifManager().ReadExif(m_folders.Root() + "/none.jpg").has_value());
}

TEST_F(ExifTest, HostileBlocksEndCleanly)
{
    const TExifBuilder b(true);
    // Offsets into the block: an 8-byte header, a 2-byte entry count at 8, then 12-byte entries. 8
    // + 2 + 12 is the next-directory word after a single entry.
    QByteArray loop = b.Tiff({b.Short(274, {1})});
    // The next-directory offset of the main directory points back at itself.
    loop.replace(8 + 2 + 12, 4, b.U32(8));
    // An Exif pointer that points at the main directory again.
    QByteArray selfPointer = b.Tiff({b.Short(274, {6}), b.Long(34665, {0})});
    // The second entry starts at 22; its value word begins 8 bytes in, after tag, type and count.
    selfPointer.replace(8 + 2 + 12 + 8, 4, b.U32(8));
    QByteArray hugeCount = b.Tiff({b.Long(999, {1, 2})});
    // Offset 14 is the count field of the first entry; 0x40000000 longs cannot fit in the block.
    hugeCount.replace(8 + 2 + 4, 4, b.U32(0x40000000));
    QByteArray hugeEntries = b.Tiff({b.Short(274, {1})});
    // Offset 8 holds the entry count; 0xFFFF entries run far past the data.
    hugeEntries.replace(8, 2, b.U16(0xFFFF));
    QByteArray badOffset = b.Tiff({b.Ascii(271, "Some camera")});
    // The string is longer than 4 bytes, so its value word is an offset, and this one points past
    // the end of the block.
    badOffset.replace(8 + 2 + 8, 4, b.U32(0xFFFFFFF0));
    const QByteArray full = JpegWithExif(b.Tiff({b.Ascii(271, "Canon")}, {b.Long(40962, {3000})}));

    const auto looped = TExifManager::ParseBytes(JpegWithExif(loop));
    ASSERT_TRUE(looped);
    // A directory that is reached again is not read again, but the entries already read are kept.
    EXPECT_EQ(looped->at("274").Value, "1");
    const auto pointed = TExifManager::ParseBytes(JpegWithExif(selfPointer));
    ASSERT_TRUE(pointed);
    EXPECT_EQ(pointed->at("274").Value, "6");
    // An impossible count, entry count or offset gives no list, unlike a block with no Exif, which
    // gives an empty list.
    EXPECT_FALSE(TExifManager::ParseBytes(JpegWithExif(hugeCount)).has_value());
    EXPECT_FALSE(TExifManager::ParseBytes(JpegWithExif(hugeEntries)).has_value());
    EXPECT_FALSE(TExifManager::ParseBytes(JpegWithExif(badOffset)).has_value());
    for (int cut = 0; cut < full.size(); ++cut)
        TExifManager::ParseBytes(full.left(cut)); // every truncation ends without a crash
    // Wrong byte-order word, a segment length below 2 and a segment running past the end.
    QByteArray wrongOrder = JpegWithExif(b.Tiff({b.Short(274, {1})}));
    // Index 12 follows SOI (2), the APP1 marker (2), its length (2) and the six-byte Exif header,
    // so it is the first byte of the TIFF byte-order word.
    wrongOrder[12] = 'X';
    EXPECT_TRUE(TExifManager::ParseBytes(wrongOrder)->empty());
    // An APP0 length of 1 is below the 2 bytes that the length field itself takes.
    EXPECT_TRUE(TExifManager::ParseBytes(QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6))->empty());
    // A length of 0x7FFF runs past the 7 bytes given.
    EXPECT_TRUE(TExifManager::ParseBytes(QByteArray("\xFF\xD8\xFF\xE0\x7F\xFF\x00", 7))->empty());
    EXPECT_TRUE(TExifManager::ParseBytes(QByteArray("GIF89a"))->empty());

    // Random damage to a valid block never crashes.
    QRandomGenerator random(1234);
    // The fixed seed makes each failing round repeat. Each round changes four random bytes of a
    // valid block.
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = full;
        for (int i = 0; i < 4; ++i)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        TExifManager::ParseBytes(damaged);
    }
}

TEST_F(ExifTest, MetadataIsCarriedIntoARecompressedPicture)
{
    const TExifBuilder b(true);
    const QByteArray camera = SolidJpeg(60, 40, Qt::red);
    const QByteArray source = JpegWithExif(
        b.Tiff({b.Ascii(271, "Canon")}, {b.Long(40962, {60}), b.Long(40963, {40})}), camera.mid(2));
    // The new picture as an encoder writes it: SOI, APP0 (JFIF), then the image.
    const QByteArray fresh = SolidJpeg(30, 20, Qt::blue);
    // The encoder's first segment must be APP0, or the check below that no JFIF is left would
    // prove nothing.
    ASSERT_EQ(quint8(fresh[3]), 0xE0);
    const QByteArray exif =
        ExifPayloadForResavedPicture(ExifPayload(ReadJpegHeader(source, {JpegMarker::APP1})), 30, 20);
    ASSERT_FALSE(exif.isEmpty());
    const QString target = WriteBytes(m_folders.Root() + "/out.jpg", JpegWithExifPayload(fresh, exif));

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.left(4), QByteArray("\xFF\xD8\xFF\xE1", 4));
    EXPECT_EQ(written.count(QByteArray("JFIF")), 0); // the new data's APP0 was dropped
    const auto list = TExifManager::ParseBytes(written);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at("271").Value, "Canon");
    EXPECT_EQ(list->at("40962").Value, "30");
    EXPECT_EQ(list->at("40963").Value, "20");
    const TDecodedPicture decoded = TImageLibrary::Load(target);
    EXPECT_EQ(decoded.Width, 30);
    // The fresh data's pixels survive: the picture was filled with blue.
    EXPECT_GT(qBlue(decoded.Image.pixel(15, 10)), 180);

    // Data that is no JPEG gets no metadata.
    EXPECT_TRUE(JpegWithExifPayload(QByteArray("GIF89a"), exif).isEmpty());
}

} // namespace
