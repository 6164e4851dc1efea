// What the service acknowledged survives a crash; what it did not acknowledge leaves nothing behind.

#include "labd_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace labtest;

namespace {

// Asks isFileOnServer whether the order with this TAN holds a file with this MD5 under running
// number `lfdnr`; the tests below expect Code() 0 when it does and 1 when it does not.
HttpResult IsFileOnServer(const Labd &labd, const std::string &tan, const std::string &md5, int lfdnr)
{
    return Call(
        labd, "/order/isFileOnServer.cgi",
        LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + tan + "</TAN></ORDER>", "<FILE>",
                 "<MD5>" + md5 + "</MD5>", "<LFDNR>" + std::to_string(lfdnr) + "</LFDNR>", "</FILE>"}));
}

// Counts regular files at any depth below `dir`. A folder that does not exist counts as 0, so a
// check can run before the server has created it.
size_t CountFiles(const fs::path &dir)
{
    size_t n = 0;
    if (fs::exists(dir))
        for (const auto &e : fs::recursive_directory_iterator(dir))
            n += e.is_regular_file();
    return n;
}

} // namespace

// The upload is answered with code 0 before SIGKILL. A second server on the same data folder must
// then still know the file, the order's resume state and the order number counter.
TEST(Durability, AcknowledgedUploadSurvivesKillAndRestart)
{
    TempDir tmp;
    const fs::path data = tmp.Path() / "data";
    OpenedOrder order;
    // A fixed seed, so Md5(bytes) names the same content in both process lifetimes.
    const std::string bytes = FileBytes(2 * 1024 * 1024, 7);
    {
        Labd labd(data);
        order = OpenNewOrder(labd, 2);
        ASSERT_EQ(PostUpload(labd, Picture(order.tan, 0, bytes)).Code(), 0);
        // SIGKILL gives the server no chance to write anything at a normal end. The scope closes
        // before the second server opens the same data folder.
        labd.Kill();
    }
    Labd again(data);
    EXPECT_EQ(IsFileOnServer(again, order.tan, Md5(bytes), 0).Code(), 0);
    EXPECT_EQ(IsFileOnServer(again, order.tan, Md5(bytes), 1).Code(), 1) << "another running number";
    EXPECT_EQ(IsFileOnServer(again, order.tan, Md5("other"), 0).Code(), 1);
    EXPECT_EQ(Call(again, "/order/canResume.cgi",
                   LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + order.tan + "</TAN></ORDER>"}))
                  .Code(),
              0);
    // The order number counter goes on where it stopped.
    HttpResult next = Call(again, "/order/getTAN.cgi", GetTanDoc());
    // The counter must continue from the stored order, e.g. an order 100000 before the kill gives
    // 100001 after it.
    EXPECT_EQ(std::stoll(next.Value("/DATA/ORDER/ORDERID")), std::stoll(order.orderId) + 1);
    // Reads the data folder directly: the first order holds exactly one file, and its size is the
    // 2 MiB sent.
    const QJsonArray files = OrdersJson(data)[0].toObject()["files"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject()["size"].toInt(), int(bytes.size()));
}

TEST(Durability, ProcessEndingRightAfterStoringKeepsTheFile)
{
    TempDir tmp;
    const fs::path data = tmp.Path() / "data";
    OpenedOrder order;
    const std::string bytes = FileBytes(100000, 8);
    {
        Labd labd(data);
        order = OpenNewOrder(labd, 1);
        // "exit stored" ends the process after the file is stored but before the answer; count=1
        // limits the rule to this one upload.
        HttpResult add = AddFaults(labd, "upload exit stored count=1");
        ASSERT_EQ(add.status, 200) << add.body;
        HttpResult r = PostUpload(labd, Picture(order.tan, 0, bytes));
        EXPECT_FALSE(r.Ok()) << "the process ended before answering";
        // WaitExit returns -1 on timeout, so 3 shows the process ended by itself with the exit
        // fault's status.
        EXPECT_EQ(labd.WaitExit(), 3);
    }
    Labd again(data);
    EXPECT_EQ(IsFileOnServer(again, order.tan, Md5(bytes), 0).Code(), 0);
}

TEST(Durability, BodyCutOffMidUploadStoresNothing)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    OpenedOrder order = OpenNewOrder(labd, 1);
    const std::string bytes = FileBytes(1024 * 1024, 9);
    // abortAfter stops sending after 600 KiB of a 1 MiB picture, so the server sees a body that
    // ends early.
    HttpResult cut = PostUpload(labd, Picture(order.tan, 0, bytes), 600 * 1024);
    EXPECT_FALSE(cut.Ok());
    // The server stays up, stores neither a file nor a row, and leaves no temporary file.
    HttpResult check = IsFileOnServer(labd, order.tan, Md5(bytes), 0);
    EXPECT_EQ(check.Code(), 1);
    EXPECT_EQ(CountFiles(tmp.Path() / "data" / "pictures"), 0u);
    // The server learns of the cut when the connection's end reaches it, which may be after the check.
    for (int waited = 0; waited < 5000 && CountFiles(tmp.Path() / "data" / "tmp") > 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(CountFiles(tmp.Path() / "data" / "tmp"), 0u);
    EXPECT_TRUE(OrdersJson(labd.Data())[0].toObject()["files"].toArray().isEmpty());
    // Exactly one upload entry is recorded, and its reason names the cut.
    const QJsonArray uploads = RequestsJson(labd.Data(), "upload");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].toObject()["reason"].toString().contains("cut off"))
        << uploads[0].toObject()["reason"].toString().toStdString();
    // The same picture sent whole afterwards is taken.
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, bytes)).Code(), 0);
}
