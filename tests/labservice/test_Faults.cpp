// Fault injection: rules from a file or the loopback admin endpoint.

#include "labd_support.h"
#include "LabLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace labtest;

TEST(Faults, AdminEndpointAddsListsAndClearsRules)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // One rule per line: a one-time 503 on getTAN and a 300 ms delay on getLanguages.
    EXPECT_EQ(AddFaults(labd, "getTAN http 503 count=1\ngetLanguages delay 300\n").status, 200);
    HttpOptions get;
    get.method = "GET";
    // A GET on the admin path lists the rules in the text they were added with.
    HttpResult listed = Http(labd.Url("/admin/faults"), {}, get);
    EXPECT_NE(listed.body.find("getTAN http 503 count=1"), std::string::npos) << listed.body;

    // An unknown action is answered with 400 and a body naming it.
    HttpResult bad = AddFaults(labd, "getTAN explode 1");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("unknown action"), std::string::npos);

    // 503 with an XML body once, then normal service.
    HttpResult unavailable = Call(labd, "/order/getTAN.cgi", GetTanDoc());
    // The fault shows both as the HTTP status and as /DATA/STATUS/CODE.
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_EQ(unavailable.Code(), 503);
    // With count=1 used up, the next getTAN is served normally.
    EXPECT_EQ(Call(labd, "/order/getTAN.cgi", GetTanDoc()).Code(), 0);

    auto start = std::chrono::steady_clock::now();
    Call(labd, "/updates/getLanguages.cgi",
         LineDoc({"<VENDORID>4711</VENDORID>", "<CLIENTTYPE>1</CLIENTTYPE>"}));
    // Only the elapsed time is checked: the delay holds the answer at least 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    HttpOptions del;
    del.method = "DELETE";
    // DELETE clears the rules, so the next listing is empty.
    EXPECT_EQ(Http(labd.Url("/admin/faults"), {}, del).status, 200);
    EXPECT_EQ(Http(labd.Url("/admin/faults"), {}, get).body, "");
}

TEST(Faults, RulesAnswerInPlaceOfTheService)
{
    TempDir tmp;
    const fs::path rules = tmp.Path() / "rules";
    // "status" without a count applies every time; "answer" sends its text as the whole body;
    // after=1 lets the first matching call through untouched.
    std::ofstream(rules) << "getPaymentCountries status 666\n"
                            "callContingent answer status=0 count=1\n"
                            "canResume status 7 after=1 count=1\n";
    Labd labd(tmp.Path() / "data", {"--faults", rules.string()});
    const std::string countries = LineDoc({"<VENDORID>4711</VENDORID>", "<CLIENTTYPE>1</CLIENTTYPE>"});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Call(labd, "/updates/getPaymentCountries.cgi", countries).Code(), 666) << "every time";
    const std::string contingent =
        LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER>", "<ORDERID></ORDERID>", "<TAN></TAN>", "</ORDER>",
                 "<CUSTOMER>", "<CUSTOMERID>x</CUSTOMERID>", "</CUSTOMER>", "<CONTINGENT>", "<TASK/>",
                 "<DRYRUN>1</DRYRUN>", "<PRODUCTLINE>1</PRODUCTLINE>", "<CONTINGENTID>2</CONTINGENTID>",
                 "<AMOUNT>10</AMOUNT>", "<VOUCHERCODE></VOUCHERCODE>", "</CONTINGENT>"});
    EXPECT_EQ(Call(labd, "/order/callContingent.cgi", contingent).body, "status=0");
    // The rule is used up, so the service's own answer to this dry run comes back.
    EXPECT_EQ(Call(labd, "/order/callContingent.cgi", contingent).body, "status=1");
    OpenedOrder order = OpenNewOrder(labd, 1);
    const std::string resume =
        LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + order.tan + "</TAN></ORDER>"});
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i)
        codes.push_back(Call(labd, "/order/canResume.cgi", resume).Code());
    // after=1 count=1 gives real, faulted, real: 0, 7, 0.
    EXPECT_EQ(codes, (std::vector<int>{0, 7, 0}));
}

TEST(Faults, DroppedConnectionStoresNothing)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    OpenedOrder order = OpenNewOrder(labd, 1);
    // The connection is dropped after 100000 of the 500000 bytes, once.
    ASSERT_EQ(AddFaults(labd, "upload drop 100000 count=1").status, 200);
    const std::string bytes = FileBytes(500000, 5);
    HttpResult dropped = PostUpload(labd, Picture(order.tan, 0, bytes));
    EXPECT_FALSE(dropped.Ok());
    // The server keeps running and stores no file, and the same upload sent again is taken.
    EXPECT_TRUE(labd.Running());
    EXPECT_TRUE(OrdersJson(labd.Data())[0].toObject()["files"].toArray().isEmpty());
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, bytes)).Code(), 0);
}

TEST(Faults, ExitAtANamedPointEndsTheProcessAndKeepsTheRecord)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // "received" ends the process once the request has arrived, so no answer comes and no order is
    // made.
    ASSERT_EQ(AddFaults(labd, "getTAN exit received").status, 200);
    EXPECT_FALSE(Call(labd, "/order/getTAN.cgi", GetTanDoc()).Ok());
    EXPECT_EQ(labd.WaitExit(), 3);
    EXPECT_TRUE(OrdersJson(labd.Data()).isEmpty()) << "no order was made";
    const QJsonArray record = RequestsJson(labd.Data(), "getTAN");
    ASSERT_EQ(record.size(), 1);
    // The request record survives the exit, and its reason names the point.
    EXPECT_TRUE(record[0].toObject()["reason"].toString().contains("received"));

    // "answered": the answer goes out first, then the process ends.
    Labd second(tmp.Path() / "data2");
    // A second server on its own data folder, for the "answered" point.
    ASSERT_EQ(AddFaults(second, "getTAN exit answered").status, 200);
    EXPECT_EQ(Call(second, "/order/getTAN.cgi", GetTanDoc()).Code(), 0);
    EXPECT_EQ(second.WaitExit(), 3);
}

TEST(Faults, BrokenRulesFileStopsTheStart)
{
    TempDir tmp;
    const fs::path rules = tmp.Path() / "rules";
    // "status" without a value is a broken rule. expectStart=false lets the constructor return
    // without a port.
    std::ofstream(rules) << "getTAN status\n";
    Labd labd(tmp.Path() / "data", {"--faults", rules.string()}, false);
    EXPECT_FALSE(labd.Started());
    EXPECT_EQ(labd.WaitExit(), 1);
    EXPECT_NE(labd.Log().find("line 1"), std::string::npos) << labd.Log();
}

TEST(Faults, AdminEndpointCanBeSwitchedOff)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data", {"--no-admin"});
    // With --no-admin the endpoint answers 403, while the service itself still answers normally.
    EXPECT_EQ(AddFaults(labd, "getTAN status 1").status, 403);
    EXPECT_EQ(Call(labd, "/order/getTAN.cgi", GetTanDoc()).Code(), 0);
}

// Under systemd (JOURNAL_STREAM set) each line carries its priority for the journal; in a
// terminal the lines stay plain.
TEST(Faults, ServiceLinesCarryJournalPriorities)
{
    // The third argument selects the journal form; without it a line has no priority prefix.
    EXPECT_EQ(labd::FormatLogLine(labd::LogLevel::Info, "serving x", false), "kivo-labd: serving x\n");
    // A message is split at CR LF, and each piece becomes its own line with its own <3> prefix for
    // Error.
    EXPECT_EQ(labd::FormatLogLine(labd::LogLevel::Error, "bad\r\nrule", true),
              "<3>kivo-labd: bad\n<3>kivo-labd: rule\n");

    TempDir tmp;
    ::setenv("JOURNAL_STREAM", "8:12345", 1);
    {
        // The server inherits JOURNAL_STREAM set above, so its Info lines carry <6>; Stop returns
        // 0 after SIGTERM.
        Labd serving(tmp.Path() / "data");
        ASSERT_EQ(serving.Stop(), 0);
        EXPECT_NE(serving.Log().find("<6>kivo-labd: serving https://"), std::string::npos) << serving.Log();
        EXPECT_NE(serving.Log().find("<6>kivo-labd: stopped"), std::string::npos) << serving.Log();
    }
    const fs::path rules = tmp.Path() / "rules";
    std::ofstream(rules) << "getTAN status\n";
    // A failed start under the same variable writes its error with <3>.
    Labd broken(tmp.Path() / "data2", {"--faults", rules.string()}, false);
    EXPECT_EQ(broken.WaitExit(), 1);
    ::unsetenv("JOURNAL_STREAM");
    // The variable is gone already, but the log was written while it was set.
    EXPECT_NE(broken.Log().find("<3>kivo-labd: "), std::string::npos) << broken.Log();
}
