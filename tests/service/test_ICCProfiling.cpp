// Colour profiles read from and written into JPEG APP2 segments, and found in other files.

#include "Preparation_support.h"
#include "TestFolders.h"
#include "images/UJpegSegments.h"
#include "service/ICCProfiling.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Covers four jobs: reading ICC colour profiles out of JPEG APP2 ICC_PROFILE chunks, splitting a
// profile into such segments, embedding one into a JPEG, and finding a profile inside any file by
// signature and size. Inputs come from support helpers. TestRgbProfile and TestGreyProfile build
// profiles, IccChunkSegment(sequence, count, data) builds one chunk, and JpegWithSegments wraps
// segments into a JPEG written through TTestFolders. BigEndian32 builds the 4-byte big-endian size
// and length fields; for example, 0x01020304 gives bytes 01 02 03 04.
QByteArray BigEndian32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Whole true means the exact test profile comes back and an output file is written; false means an
// empty result, a false return and no file.
struct TChunkCase
{
    const char *Name;
    QByteArray Segments;
    bool Whole; // the profile comes back
};

TEST(IccProfileOfJpeg, AssemblesWholeProfilesAndRefusesHostileChunks)
{
    TTestFolders folders;
    const QByteArray profile = TestRgbProfile();
    // a holds the first 200 bytes and b the rest, so the two chunks joined give the whole profile.
    const QByteArray a = profile.left(200), b = profile.mid(200);
    QByteArray oversized = profile;
    // The first four bytes of a profile are its size field; here it claims 100 bytes more than the
    // chunks hold.
    oversized.replace(0, 4, BigEndian32(quint32(profile.size() + 100)));
    QByteArray padded = profile + QByteArray(3, '\0'); // size field still names the profile alone
    QByteArray unsigned_ = profile;
    // Overwrites offset 36, where the decoys below also place "acsp", so the profile loses its
    // signature.
    unsigned_.replace(36, 4, "xxxx");
    QByteArray shortChunk("\xFF\xE2\x00\x0F", 4); // length 15: below the 16 of an empty chunk
    // Only the 12-byte identifier and the sequence byte follow; the count byte is missing.
    shortChunk.append(QByteArray("ICC_PROFILE\0\x01", 13));
    // Bytes 2 and 3 of a segment are its big-endian length; 0xFFF0, 65520, runs far past the data
    // present.
    QByteArray pastEnd = IccChunkSegment(1, 1, profile);
    pastEnd[2] = char(0xFF); // length far beyond the file
    pastEnd[3] = char(0xF0);
    // An APP2 segment of length 8 (2 length bytes plus 6 payload bytes) with a different
    // identifier; it must be skipped, not taken as a chunk.
    const QByteArray foreignApp2 = QByteArray("\xFF\xE2\x00\x08" "FPXR\0\x01", 10);

    const TChunkCase cases[] = {
        {"one chunk", IccChunkSegment(1, 1, profile), true},
        {"two chunks", IccChunkSegment(1, 2, a) + IccChunkSegment(2, 2, b), true},
        {"two chunks stored out of order", IccChunkSegment(2, 2, b) + IccChunkSegment(1, 2, a), true},
        {"another APP2 between the chunks", IccChunkSegment(1, 2, a) + foreignApp2 + IccChunkSegment(2, 2, b),
         true},
        {"padding after the profile", IccChunkSegment(1, 1, padded), true},
        {"chunk shorter than its header", shortChunk, false},
        {"counts disagree", IccChunkSegment(1, 2, a) + IccChunkSegment(2, 3, b), false},
        {"sequence twice", IccChunkSegment(1, 2, a) + IccChunkSegment(1, 2, b), false},
        {"a chunk missing", IccChunkSegment(1, 2, a), false},
        {"sequence 0", IccChunkSegment(0, 1, profile), false},
        {"sequence above the count", IccChunkSegment(2, 1, profile), false},
        {"count 0", IccChunkSegment(1, 0, profile), false},
        {"size field beyond the chunks", IccChunkSegment(1, 1, oversized), false},
        {"no signature", IccChunkSegment(1, 1, unsigned_), false},
        {"four bytes", IccChunkSegment(1, 1, profile.left(4)), false},
        {"segment length past the end", pastEnd, false},
        {"no profile", foreignApp2, false},
    };
    // Every case overwrites c.jpg and removes icc.icm first, so a file left by an earlier case
    // can't make a refusing case pass.
    for (const TChunkCase &c : cases) {
        const QString path = folders.WriteFile(QStringLiteral("c.jpg"), JpegWithSegments(c.Segments));
        const QByteArray found = IccProfileOfJpeg(path);
        EXPECT_EQ(found, c.Whole ? profile : QByteArray()) << c.Name;
        const QString out = folders.Root() + QStringLiteral("/tmp/icc.icm");
        QFile::remove(out);
        EXPECT_EQ(ExtractIccProfile(path, out), c.Whole) << c.Name;
        EXPECT_EQ(QFile::exists(out), c.Whole) << c.Name;
    }
}

// 64020 = 32000 + 32000 + 20, so three segments. Each payload holds the 12-byte identifier, the
// sequence number at byte 12, the count at byte 13, and data from byte 14.
TEST(IccProfileSegments, SplitsInChunksOf32000WithTheCountInEach)
{
    const QByteArray profile(64020, 'p');
    const TJpegHeader header =
        ReadJpegHeader(QByteArray("\xFF\xD8", 2) + IccProfileSegments(profile) + QByteArray("\xFF\xD9", 2),
                       {JpegMarker::APP2});
    ASSERT_EQ(header.Segments.size(), 3u);
    const int sizes[] = {32000, 32000, 20};
    for (int i = 0; i < 3; ++i) {
        const QByteArray &p = header.Segments[size_t(i)].Payload;
        EXPECT_EQ(p.size() - 14, sizes[i]);
        EXPECT_EQ(int(quint8(p[12])), i + 1);
        EXPECT_EQ(int(quint8(p[13])), 3);
    }
    // 32016 bytes still fit one chunk; one more byte needs two.
    EXPECT_EQ(ReadJpegHeader(QByteArray("\xFF\xD8", 2) + IccProfileSegments(QByteArray(32016, 'p')), {})
                  .Segments.size(),
              1u);
    EXPECT_EQ(ReadJpegHeader(QByteArray("\xFF\xD8", 2) + IccProfileSegments(QByteArray(32017, 'p')), {})
                  .Segments.size(),
              2u);
    // An empty profile gives no segments at all.
    EXPECT_TRUE(IccProfileSegments(QByteArray()).isEmpty());
    EXPECT_TRUE(IccProfileSegments(QByteArray(256 * 32000, 'p')).isEmpty()) << "more than 255 chunks";
}

// A profile over 64000 bytes needs three chunks, and the JPEG already holds a one-chunk profile.
// Exactly three APP2 segments and a read-back equal to big show the old profile was replaced, not
// kept.
TEST(EmbedIccProfile, PutsTheProfileBeforeTheQuantisationTableAndReplacesAnOldOne)
{
    TTestFolders folders;
    const QByteArray big = TestRgbProfile(70000);
    ASSERT_GT(big.size(), 64000);
    const QString profileFile = folders.WriteFile(QStringLiteral("big.icm"), big);
    const QString jpeg = folders.WriteFile(QStringLiteral("a.jpg"),
                                           JpegWithSegments(IccChunkSegment(1, 1, TestRgbProfile())));
    ASSERT_TRUE(EmbedIccProfile(jpeg, profileFile));
    EXPECT_EQ(IccProfileOfJpeg(jpeg), big);
    const TJpegHeader header = ReadJpegHeader(jpeg, {});
    int chunks = 0;
    bool tableSeen = false;
    // tableSeen is updated after the APP2 check, so every chunk must come before the first DQT.
    for (const TJpegSegment &s : header.Segments) {
        if (s.Marker == JpegMarker::APP2) {
            ++chunks;
            EXPECT_FALSE(tableSeen) << "profile after the quantisation table";
        }
        tableSeen = tableSeen || s.Marker == JpegMarker::DQT;
    }
    EXPECT_EQ(chunks, 3);
}

// Embedding is refused for a JPEG with no quantisation table before its scan, for a file that
// isn't a JPEG, and for a missing file.
TEST(EmbedIccProfile, LeavesFilesWithoutInsertionPointAlone)
{
    TTestFolders folders;
    const QString profileFile = folders.WriteFile(QStringLiteral("p.icm"), TestRgbProfile());
    // Scan data before any quantisation table.
    const QByteArray noTable("\xFF\xD8\xFF\xDA\x00\x02\x11\x22\xFF\xD9", 10);
    const QString jpeg = folders.WriteFile(QStringLiteral("n.jpg"), noTable);
    EXPECT_FALSE(EmbedIccProfile(jpeg, profileFile));
    // A refused embed must leave the file unchanged byte for byte.
    EXPECT_EQ(ReadAll(jpeg), noTable);
    const QString notJpeg = folders.WriteFile(QStringLiteral("x.jpg"), QByteArray("GIF89a......"));
    EXPECT_FALSE(EmbedIccProfile(notJpeg, profileFile));
    EXPECT_FALSE(EmbedIccProfile(folders.Root() + QStringLiteral("/missing.jpg"), profileFile));
}

// The file starts with a little-endian TIFF header and 50 filler bytes, then the two decoys, the
// profile and 40 trailing bytes.
TEST(IccProfileOfFile, FindsTheProfileBehindDecoysBySignatureAndSize)
{
    TTestFolders folders;
    const QByteArray profile = TestRgbProfile();
    // A decoy "acsp" whose size field points past the end, one with a wrong size, then the profile.
    QByteArray decoy1 = BigEndian32(0x7FFFFFFF) + QByteArray(32, 'd') + "acsp" + QByteArray(100, 'd');
    QByteArray decoy2 = BigEndian32(200) + QByteArray(32, 'e') + "acsp" + QByteArray(300, 'e');
    const QByteArray file = QByteArray("II*\0", 4) + QByteArray(50, 'x') + decoy1 + decoy2 + profile +
                            QByteArray(40, 'y');
    const QString path = folders.WriteFile(QStringLiteral("p.tif"), file);
    EXPECT_EQ(IccProfileOfFile(path), profile);
    EXPECT_TRUE(ExtractIccProfile(path, folders.Root() + QStringLiteral("/out/icc.icm")));
    EXPECT_EQ(ReadAll(folders.Root() + QStringLiteral("/out/icc.icm")), profile);
    // Cut short: no profile.
    const QString cut = folders.WriteFile(QStringLiteral("c.tif"), file.left(file.size() - 40 - 10));
    EXPECT_TRUE(IccProfileOfFile(cut).isEmpty());
}

TEST(IsWholeIccProfile, ChecksSizeSignatureAndContent)
{
    const QByteArray profile = TestRgbProfile();
    EXPECT_TRUE(IsWholeIccProfile(profile));
    // The colour space comes back as four bytes, padded with a space for RGB.
    EXPECT_EQ(IccColourSpace(profile), QByteArray("RGB "));
    EXPECT_EQ(IccColourSpace(TestGreyProfile()), QByteArray("GRAY"));
    EXPECT_FALSE(IsWholeIccProfile(profile.left(profile.size() - 1)));
    QByteArray tags = profile;
    tags.replace(128, 4, BigEndian32(0x10000000)); // tag table far larger than the profile
    EXPECT_FALSE(IsWholeIccProfile(tags));
    EXPECT_FALSE(IsWholeIccProfile(QByteArray(200, '\0')));
}

} // namespace
