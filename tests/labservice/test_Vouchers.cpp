// The dealer's vouchers at the lab: what orders register of a voucher's free prints.

#include "labd_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace labtest;

namespace {

// 10 free prints of code "FOTO-10", PIN 4711.
const char *kVouchers = "<VOUCHERS><VOUCHER CODE=\"FOTO-10\" PIN=\"4711\"><CLASS "
                        "USECASE=\"1\">5</CLASS><ID>9001</ID><VALID>1</VALID>"
                        "<PRODUCT><FREEPRINTS>10</FREEPRINTS><VALUE>0</VALUE><PERCENTAGE>0</PERCENTAGE>"
                        "<AVAIL><VALUE>0</VALUE><FREEPRINTS>10</FREEPRINTS></AVAIL></PRODUCT>"
                        "<ORDER><VALUE>0</VALUE><PERCENTAGE>0</PERCENTAGE><SHIPPINGFEE>0</"
                        "SHIPPINGFEE><AVAIL><VALUE>0</VALUE></AVAIL>"
                        "</ORDER></VOUCHER></VOUCHERS>";

std::string FreePrintsDoc(const OpenedOrder &order, int prints)
{
    return "<?xml version=\"1.0\" "
           "encoding=\"UTF-8\"?>\n<DATA><VENDORID>4711</VENDORID><CUSTOMER><ID>kunde@example.org"
           "</ID><PIN>4711</PIN></CUSTOMER><ORDER><TAN>" +
           order.tan + "</TAN><ORDERID>" + order.orderId +
           "</ORDERID><VENDORID>4711</VENDORID></ORDER><VOUCHER><ID>FOTO-10</ID><DESCRIPTION/><PRODUCT><USE>"
           "<FREEPRINTS>" +
           std::to_string(prints) +
           "</FREEPRINTS><VALUE>0.00</VALUE></USE></PRODUCT><ORDER><USE><VALUE>0.00</VALUE></USE></ORDER>"
           "</VOUCHER><CLIENT><VENDORID>4711</VENDORID><VERSION>2.4.0.1</VERSION><ENGINE>2.4.0.1</ENGINE>"
           "<CLIENTTYPE>-1</CLIENTTYPE><LANG>de</LANG><CURRENCY>EUR</CURRENCY></CLIENT></DATA>\n";
}

} // namespace

// Many orders register all 10 prints of the same voucher at the same moment: exactly one order gets them
// and every other one is refused with the reason; once the holder is cancelled, the prints are free again.
TEST(Vouchers, OrdersRegisteringTheSamePrintsAtOnceLeaveThemToOne)
{
    TempDir tmp;
    const fs::path dealer = tmp.Path() / "dealer";
    fs::copy(DealerFixture(), dealer, fs::copy_options::recursive);
    std::ofstream(dealer / "vouchers.xml") << kVouchers;
    Labd labd(tmp.Path() / "data", {"--dealer", dealer.string()});

    constexpr int kOrders = 12;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<OpenedOrder> orders;
        for (int i = 0; i < kOrders; ++i)
            orders.push_back(OpenNewOrder(labd, 1));
        std::vector<HttpResult> results(kOrders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kOrders; ++i)
            threads.emplace_back([&, i] {
                results[i] = Call(labd, "/order/addFTVoucherInfos.cgi", FreePrintsDoc(orders[i], 10));
            });
        for (std::thread &t : threads)
            t.join();
        int accepted = 0;
        for (const HttpResult &r : results) {
            ASSERT_TRUE(r.Ok()) << r.error;
            if (r.Code() == 0)
                ++accepted;
            else
                EXPECT_EQ(r.Code(), 122) << r.body;
        }
        EXPECT_EQ(accepted, 1);
        // The round's holder gives the prints back for the next round.
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i].Code() != 0)
                continue;
            const HttpResult cancelled = Call(labd, "/order/cancelOrder.cgi",
                                              OrderDoc(orders[i].tan, orders[i].orderId, "",
                                                       "<REASONID>1</REASONID><REASON>test</REASON>"));
            EXPECT_EQ(cancelled.Code(), 0) << cancelled.body;
        }
    }
}
