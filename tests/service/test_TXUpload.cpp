// The storage-server list, the file descriptor and the keep-alive rules.

#include "ServiceTest_support.h"

#include "frame/PXmlModel.h"
#include "service/TXUpload.h"
#include "service/UKeepAliveThread.h"
#include "service/ULis.h"

#include <QElapsedTimer>

#include <climits>

#include <gtest/gtest.h>

namespace {

// Builds a status-0 LIS answer. arg(use, servers) fills %1 and %2 in one pass, so a percent sign
// inside the server entries is not substituted again.
QString LisAnswer(const QString &use, const QString &servers)
{
    return QStringLiteral("<?xml version=\"1.0\"?><DATA><STATUS><CODE>0</CODE></STATUS><LIS><USE>%1</USE>"
                          "<LIST>%2</LIST></LIS></DATA>")
        .arg(use, servers);
}

// One SERVER entry. The priority is passed as text, so a case can also send an unreadable one.
QString Server(const QString &url, const QString &priority)
{
    return QStringLiteral("<SERVER><URL>%1</URL><PRIORITY>%2</PRIORITY></SERVER>").arg(url, priority);
}

} // namespace

TEST(LisManager, ReadsTheStorageServerList)
{
    // urls and priorities are expected in the order the answer lists the servers.
    struct TCase
    {
        const char *what;
        QString answer;
        QStringList urls;
        QList<int> priorities;
    };
    // In the first case, the identify path segment becomes upload.cgi, &amp; is unescaped to &,
    // and the servers keep the answer's order 2, 1 instead of being sorted by priority. In the
    // third case only the loopback http entry stays: the empty URL and plain http to another host
    // are dropped.
    const QList<TCase> cases{
        {"identify becomes upload.cgi, entities unescaped, answer order kept",
         LisAnswer(QStringLiteral("1"), Server(QStringLiteral("https://b.example/lis/identify?a=1&amp;b=2"), QStringLiteral("2")) +
                                            Server(QStringLiteral("https://a.example/identify"), QStringLiteral("1"))),
         {QStringLiteral("https://b.example/lis/upload.cgi?a=1&b=2"), QStringLiteral("https://a.example/upload.cgi")},
         {2, 1}},
        {"an unreadable priority keeps the entry with 0",
         LisAnswer(QStringLiteral("1"), Server(QStringLiteral("https://a.example/x"), QStringLiteral("high"))),
         {QStringLiteral("https://a.example/x")},
         {0}},
        {"empty URLs and plain http to another computer are left out",
         LisAnswer(QStringLiteral("1"), Server(QString(), QStringLiteral("1")) +
                                            Server(QStringLiteral("http://a.example/x"), QStringLiteral("1")) +
                                            Server(QStringLiteral("http://127.0.0.1:8/x"), QStringLiteral("3"))),
         {QStringLiteral("http://127.0.0.1:8/x")},
         {3}},
        {"USE 0", LisAnswer(QStringLiteral("0"), Server(QStringLiteral("https://a.example/x"), QStringLiteral("1"))), {}, {}},
        {"no LIST", QStringLiteral("<DATA><LIS><USE>1</USE></LIS></DATA>"), {}, {}},
        {"not XML", QStringLiteral("<Error>"), {}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TLisManager lis;
        // LoadAnswer and Loaded are true exactly when at least one server is kept. USE 0, a
        // missing LIST and text that is not XML keep none.
        EXPECT_EQ(lis.LoadAnswer(c.answer), !c.urls.isEmpty());
        EXPECT_EQ(lis.Loaded(), !c.urls.isEmpty());
        QStringList urls;
        QList<int> priorities;
        for (const TLis &s : lis.Servers()) {
            urls.append(s.URL);
            priorities.append(s.PRIORITY);
            // Each server's Key is its priority as text, for example "0" for the unreadable
            // priority.
            EXPECT_EQ(s.Key, QString::number(s.PRIORITY));
        }
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(priorities, c.priorities);
    }
}

// FirstServer starts at the first entry and NextServer steps on, wrapping from the last entry back
// to the first. With no servers loaded, both return an empty string.
TEST(LisManager, NextServerRotatesCyclically)
{
    TLisManager lis;
    ASSERT_TRUE(lis.LoadAnswer(LisAnswer(QStringLiteral("1"), Server(QStringLiteral("https://one/"), QStringLiteral("1")) +
                                                                  Server(QStringLiteral("https://two/"), QStringLiteral("2")))));
    EXPECT_EQ(lis.FirstServer(), QStringLiteral("https://one/"));
    EXPECT_EQ(lis.NextServer(), QStringLiteral("https://two/"));
    EXPECT_EQ(lis.NextServer(), QStringLiteral("https://one/"));
    TLisManager empty;
    EXPECT_EQ(empty.FirstServer(), QString());
    EXPECT_EQ(empty.NextServer(), QString());
}

// An answer is ok only with status 0 and a non-empty ImageID; the ImageID is kept as text.
TEST(TarvexUploader, StorageAnswer)
{
    const auto parse = [](const char *text) { return TLisStoreResponse::Parse(QByteArray(text)); };
    EXPECT_TRUE(parse("<DATA><STATUS><CODE>0</CODE></STATUS><LisStorageInfo><LisID>L</LisID><ImageID>7</ImageID>"
                      "</LisStorageInfo></DATA>")
                    .ok);
    EXPECT_EQ(parse("<DATA><STATUS><CODE>0</CODE></STATUS><LisStorageInfo><LisID>L</LisID><ImageID>7</ImageID>"
                    "</LisStorageInfo></DATA>")
                  .ImageID,
              QStringLiteral("7"));
    // Status 0 but no image id, another status, no XML: not ok.
    EXPECT_FALSE(parse("<DATA><STATUS><CODE>0</CODE></STATUS><LisStorageInfo><LisID>L</LisID><ImageID></ImageID>"
                       "</LisStorageInfo></DATA>")
                     .ok);
    EXPECT_FALSE(parse("<DATA><STATUS><CODE>107</CODE></STATUS><LisStorageInfo><LisID>L</LisID><ImageID>7</ImageID>"
                       "</LisStorageInfo></DATA>")
                     .ok);
    EXPECT_FALSE(parse("Internal Server Error").ok);
}

// The layout and unpriced items start as copies of the picture, so they differ only in the fields
// changed on them.
TEST(TarvexUploader, DescriptorOfPictureLayoutAndUnpricedFiles)
{
    TUploadItem picture;
    picture.Path = QStringLiteral("/tmp/PCSFiles/x.tmp");
    picture.PictureFileName = QStringLiteral("/home/u/Urlaub/IMG 1.JPG");
    picture.OrigName = QStringLiteral("IMG 1.JPG");
    picture.Folder = QStringLiteral("A&B");
    picture.Copies = 3;
    picture.HasProduct = true;
    picture.ProductId = QStringLiteral("21");
    picture.ProductName = QStringLiteral("Staffel");
    picture.ProductGroup = 4;
    picture.SinglePrice = 0.2;
    picture.Cropped = true;
    // The comma operator makes these four assignments one statement.
    picture.CropLeft = 1, picture.CropTop = 2, picture.CropRight = 30, picture.CropBottom = 40;
    picture.TransmissionQuality = 1;

    // The layout keeps the crop coordinates but turns Cropped off; its descriptor then shows
    // CROPPING type 0 and RIGHT 0.
    TUploadItem layout = picture;
    layout.Kind = TUploadItem::LayoutXml;
    layout.Path = QStringLiteral("/tmp/l/Layout.xml");
    layout.CustomerImages = 12;
    layout.Cropped = false;

    TUploadItem unpriced = picture;
    unpriced.HasProduct = false;
    unpriced.ProductGroup = 1;

    // Items without a product do not count. The unpriced item's group 1 leaves the result at 4,
    // and a list of only unpriced items yields INT_MAX.
    EXPECT_EQ(TTarvexUploader::Fulfiller({picture, layout, unpriced}), 4);
    EXPECT_EQ(TTarvexUploader::Fulfiller({unpriced}), INT_MAX);

    // Each expected entry is a slash path below DATA, an equals sign, and the node's value.
    struct TCase
    {
        const TUploadItem *item;
        QStringList expected; // path=value
    };
    // For the picture, NAME is the number 3 plus the upper-case extension of PictureFileName, A&B
    // stays unescaped as a node value, and the single price 0.2 is written with two decimals. The
    // layout's NAME is 3- plus the layout file's name. The unpriced item sends product ID 0, COUNT
    // 0 and price 0.00, although it still has 3 copies.
    const QList<TCase> cases{
        {&picture,
         {QStringLiteral("FILE/NAME=3.JPG"), QStringLiteral("FILE/MIMETYPE=image/jpeg"),
          QStringLiteral("FILE/ORIGNAME=IMG 1.JPG"), QStringLiteral("FILE/FOLDER=A&B"),
          QStringLiteral("FILE/CUSTOMERIMAGES=0"), QStringLiteral("FILE/TRANSMISSIONQUALITY=1"),
          QStringLiteral("PRODUCT/ID=21"), QStringLiteral("PRODUCT/COUNT=3"), QStringLiteral("PRODUCT/SINGLEPRICE=0.20"),
          QStringLiteral("PRODUCT/FULFILLER=4"), QStringLiteral("CROPPING/TYPE=1"),
          QStringLiteral("CROPPING/COORDS/RIGHT=30")}},
        {&layout,
         {QStringLiteral("FILE/NAME=3-Layout.xml"), QStringLiteral("FILE/MIMETYPE=xml/xml"),
          QStringLiteral("FILE/CUSTOMERIMAGES=12"), QStringLiteral("CROPPING/TYPE=0"),
          QStringLiteral("CROPPING/COORDS/RIGHT=0")}},
        {&unpriced,
         {QStringLiteral("FILE/MIMETYPE=xml/layout"), QStringLiteral("PRODUCT/ID=0"), QStringLiteral("PRODUCT/COUNT=0"),
          QStringLiteral("PRODUCT/SINGLEPRICE=0.00")}},
    };
    for (const TCase &c : cases) {
        // A fresh document for each case, so nodes left from one case cannot satisfy another
        // case's paths.
        TPXmlDocument document;
        TPXmlNode *data = document.CreateRoot()->AddChild(QStringLiteral("DATA"));
        // Every descriptor gets the same number 3, checksum text, TAN, vendor and currency; only
        // the item differs between cases.
        TTarvexUploader::BuildDescriptor(*data, *c.item, 3, QStringLiteral("0123456789abcdef0123456789abcdef"), 99, 4,
                                         QStringLiteral("TAN1"), QStringLiteral("4711"), QStringLiteral("EUR"));
        QStringList order;
        for (const auto &child : data->ChildNodes())
            order.append(child->Name());
        // DATA's children come in this fixed order for every kind of item.
        EXPECT_EQ(order, (QStringList{QStringLiteral("VENDORID"), QStringLiteral("ORDER"), QStringLiteral("FILE"),
                                      QStringLiteral("PRODUCT"), QStringLiteral("CROPPING")}));
        QStringList fileOrder;
        for (const auto &child : data->FirstChild(QStringLiteral("FILE"))->ChildNodes())
            fileOrder.append(child->Name());
        // FILE's children keep this order for pictures, layouts and unpriced items alike.
        EXPECT_EQ(fileOrder.join(QLatin1Char(' ')),
                  QStringLiteral("LFDNR MD5 NAME ORIGNAME SIZE WIDTH HEIGHT MIMETYPE FOLDER TRANSMISSIONQUALITY "
                                 "CUSTOMERIMAGES"));
        // SIZE is tagged with its unit, and SINGLEPRICE with the currency passed in.
        EXPECT_EQ(data->NodeAt(QStringLiteral("FILE/SIZE"))->Attribute(QStringLiteral("UNITS"))->Value,
                  QStringLiteral("Bytes"));
        EXPECT_EQ(data->NodeAt(QStringLiteral("PRODUCT/SINGLEPRICE"))->Attribute(QStringLiteral("CURRENCY"))->Value,
                  QStringLiteral("EUR"));
        for (const QString &e : c.expected) {
            // section(0, 0) takes the path before the first '='. section(1) takes everything after
            // it, so a value may itself contain '='.
            const QString path = e.section(QLatin1Char('='), 0, 0);
            const TPXmlNode *node = data->NodeAt(path);
            // ASSERT ends the test at the first missing path, before node is dereferenced.
            ASSERT_NE(node, nullptr) << path.toStdString();
            EXPECT_EQ(node->Value(), e.section(QLatin1Char('='), 1)) << path.toStdString();
        }
    }
}

TEST(KeepAliveThread, IntervalFromTheServiceClampedAndMaskedInTheLog)
{
    TServiceTestEnvironment env;
    // The URL carries a tan and an email, which MaskedUrl hides further down.
    TKeepAliveThread keepAlive(QStringLiteral("https://h/heartBeat.php?kind=1&tan=SECRET&email=a%40b&sid=1.2.3.4"));
    // 30000 ms applies before any answer is taken.
    EXPECT_EQ(keepAlive.PeriodMilliseconds(), 30000);
    // The answer counts in steps of 6000 ms, so "2" gives 12000. Results are kept between 6000 and
    // 600000: "0" gives 6000 and "100000" gives 600000. Text that is not a number restores the
    // 30000 default.
    keepAlive.TakeAnswer(QStringLiteral("2"));
    EXPECT_EQ(keepAlive.PeriodMilliseconds(), 12000);
    keepAlive.TakeAnswer(QStringLiteral("soon"));
    EXPECT_EQ(keepAlive.PeriodMilliseconds(), 30000);
    keepAlive.TakeAnswer(QStringLiteral("0"));
    EXPECT_EQ(keepAlive.PeriodMilliseconds(), 6000);
    keepAlive.TakeAnswer(QStringLiteral("100000"));
    EXPECT_EQ(keepAlive.PeriodMilliseconds(), 600000);
    // Replaces the values of tan and email with *** and keeps the other parameters in their order.
    const QString masked = TKeepAliveThread::MaskedUrl(
        QStringLiteral("https://h/heartBeat.php?kind=1&tan=SECRET&email=a%40b&sid=1.2.3.4"));
    EXPECT_FALSE(masked.contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(masked.contains(QStringLiteral("a%40b")));
    EXPECT_TRUE(masked.contains(QStringLiteral("kind=1&tan=***&email=***&sid=1.2.3.4")));
}

// A ten-minute period holds the thread in its wait. Stop must wake it and end it within two
// seconds, with the ping count still 0.
TEST(KeepAliveThread, StopEndsALongWaitAtOnce)
{
    TServiceTestEnvironment env;
    TKeepAliveThread keepAlive(QStringLiteral("https://127.0.0.1:1/heartBeat.php"));
    keepAlive.TakeAnswer(QStringLiteral("100")); // ten minutes
    keepAlive.Start();
    EXPECT_TRUE(keepAlive.Running());
    QElapsedTimer timer;
    timer.start();
    keepAlive.Stop();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(keepAlive.Running());
    EXPECT_EQ(keepAlive.Pings(), 0);
}
