// Vouchers, product lines and contingents of the dealer folder.
//
// Each answer is left to the plain dealer-file answers ("<request>.xml") when its file is missing.
//
// "vouchers.xml": <VOUCHERS><VOUCHER CODE="..." PIN="..." [TILL="YYYY-MM-DD"]> the answer's VOUCHER children
// </VOUCHER>...</VOUCHERS>. decryptFTVoucher answers the voucher with what confirmed orders used taken
// off its AVAIL values; past TILL or used up it answers VALID 0. Unknown code: status 120, wrong PIN: 121.
// addFTVoucherInfos reserves what the order uses of a dealer voucher until the order is confirmed,
// cancelled or expires; registering or confirming more than the other orders left is refused with status
// 122 and the reason (two orders redeeming the same prints at once: one of them gets them).
//
// The older protocol's "/voucher/activatevoucher.php" and "/voucher/validdealervoucher.php" answer
// "status=..", "count=.." and "used=.." lines for the CLASS 2 vouchers (free prints of one product; the code
// names product, prints, serial, event and a check digit): count is PRODUCT/FREEPRINTS, used what earlier
// activations with used above 0 spent (kept in SQLite). Activation with used 0 answers the counters, with
// used above 0 spends those prints; the check answers status 1 while the prints of the order are left.
// A CLASS 4 voucher is only checked (known and not past TILL). Refusals answer status 0.
//
// "productlines.xml": the getProductlines answer (<DATA><ProductLines>...). A ProductLine with a VoucherCode
// child is answered only to a request with that VOUCHERCODE; a code that grants no line is refused with
// status 120. Each contingent's Customer/Free
// is lowered by the bookings (callContingent with DRYRUN 0), which are kept once per TAN and contingent,
// so that a resumed order books nothing twice. A dry run or booking beyond Free answers "status=0".

#include "LabServer.h"
#include "LabText.h"
#include "LabXml.h"
#include "LabZip.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <sstream>
#include <vector>

namespace labd {

namespace {

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

int64_t IntOf(const pugi::xml_node &node, const char *path)
{
    int64_t value = 0;
    ParseInt64(Leaf(node, path), value);
    return value;
}

double MoneyOf(const pugi::xml_node &node, const char *path)
{
    try {
        return std::stod(Leaf(node, path));
    } catch (const std::exception &) {
        return 0;
    }
}

std::string Money(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::max(value, 0.0));
    return text;
}

// Sets the text of the element at the path, creating the elements on the way.
void SetLeaf(pugi::xml_node node, const std::string &path, const std::string &value)
{
    std::stringstream steps(path);
    std::string step;
    while (std::getline(steps, step, '/')) {
        pugi::xml_node child = node.child(step.c_str());
        node = child ? child : node.append_child(step.c_str());
    }
    node.text().set(value.c_str());
}

// What the orders that hold a voucher used of it, summed from the lab's records of its use.
struct VoucherUse
{
    int64_t prints = 0;
    double value = 0, orderValue = 0;
};

VoucherUse SumOfUse(const std::vector<DbRow> &rows, const std::function<bool(const DbRow &)> &counts)
{
    VoucherUse use;
    for (const DbRow &row : rows) {
        if (!counts(row))
            continue;
        int64_t n = 0;
        ParseInt64(row.at("freeprints"), n);
        use.prints += n;
        use.value += std::atof(row.at("value").c_str());
        use.orderValue += std::atof(row.at("ordervalue").c_str());
    }
    return use;
}

} // namespace

// The older voucher request's answer for the code from the dealer's "vouchers.xml" (file; empty: none);
// false with the reason when there is none to give. Used by the script requests (LabLegacy.cpp).
bool OlderVoucherAnswer(const std::string &file, const std::string &code, std::string &answer, std::string &reason)
{
    pugi::xml_document vouchers;
    if (file.empty() || !vouchers.load_file(file.c_str())) {
        reason = "the dealer has no vouchers.xml";
        return false;
    }
    pugi::xml_node found;
    for (pugi::xml_node v : vouchers.child("VOUCHERS").children("VOUCHER"))
        if (code == v.attribute("CODE").value())
            found = v;
    if (!found) {
        reason = "unknown voucher";
        return false;
    }
    if (Trim(found.child_value("CLASS")) != "4") {
        reason = "voucher " + code + " is not an older voucher";
        return false;
    }
    const std::string till = found.attribute("TILL").value();
    if (!till.empty() && till < Today()) {
        reason = "voucher " + code + " expired on " + till;
        return false;
    }
    const auto cents = [&](const char *path) { return std::to_string(std::llround(MoneyOf(found, path) * 100)); };
    const auto whole = [&](const char *path) { return std::to_string(IntOf(found, path)); };
    pugi::xml_document older;
    pugi::xml_node voucher = older.append_child("Data").append_child("Voucher");
    voucher.append_child("LangTag").text().set(whole("DESCRIPTION").c_str());
    pugi::xml_node product = voucher.append_child("Product");
    product.append_child("ID").text().set(whole("PRODUCT/ID").c_str());
    product.append_child("Value").text().set(cents("PRODUCT/VALUE").c_str());
    product.append_child("Percentage").text().set(whole("PRODUCT/PERCENTAGE").c_str());
    product.append_child("FreePrints").text().set(whole("PRODUCT/FREEPRINTS").c_str());
    pugi::xml_node order = voucher.append_child("Order");
    order.append_child("Value").text().set(cents("ORDER/VALUE").c_str());
    order.append_child("Percentage").text().set(whole("ORDER/PERCENTAGE").c_str());
    std::ostringstream out;
    older.save(out, "", pugi::format_raw);
    answer = out.str();
    return true;
}

void LabServer::AnswerOlderVoucher(Exchange &ex, bool activation, const std::map<std::string, std::string> &params)
{
    const auto param = [&](const char *key) {
        const auto it = params.find(key);
        return it != params.end() ? it->second : std::string();
    };
    ex.contentType = "text/plain";
    const auto answer = [&](int status, int64_t count, int64_t used, const std::string &reason) {
        ex.answer = "status=" + std::to_string(status) + "\r\ncount=" + std::to_string(count) +
                    "\r\nused=" + std::to_string(used) + "\r\n";
        if (status <= 0) {
            ex.status = 120;
            ex.reason = reason;
        }
    };
    const std::string code = param("id");
    const auto file = DealerFile("vouchers.xml");
    pugi::xml_document vouchers;
    if (file.empty() || !vouchers.load_file(file.c_str())) {
        answer(0, 0, 0, "the dealer has no vouchers.xml");
        return;
    }
    pugi::xml_node found;
    for (pugi::xml_node v : vouchers.child("VOUCHERS").children("VOUCHER"))
        if (!code.empty() && code == v.attribute("CODE").value())
            found = v;
    if (!found) {
        answer(0, 0, 0, "unknown voucher");
        return;
    }
    const std::string cls = Trim(found.child_value("CLASS"));
    const std::string till = found.attribute("TILL").value();
    const bool expired = !till.empty() && till < Today();
    const int64_t count = IntOf(found, "PRODUCT/FREEPRINTS");
    if (cls == "4") {
        if (activation)
            answer(0, count, 0, "voucher " + code + " is fetched whole, not activated");
        else if (expired)
            answer(0, count, 0, "voucher " + code + " expired on " + till);
        else
            answer(1, count, 0, {});
        return;
    }
    if (cls != "2") {
        answer(0, 0, 0, "voucher " + code + " is not an older voucher");
        return;
    }
    // The code names the voucher's product and prints; a code that says otherwise is not this voucher.
    if (param("product") != std::to_string(IntOf(found, "PRODUCT/ID")) || param("value") != std::to_string(count)) {
        answer(0, 0, 0, "product or prints do not match voucher " + code);
        return;
    }
    int64_t wanted = 0;
    ParseInt64(param("used"), wanted);
    LabDb::Transaction tx(*m_db);
    int64_t spent = 0;
    ParseInt64(m_db->Query("SELECT COALESCE(SUM(prints), 0) AS n FROM older_voucher_use WHERE code = ?", {code})[0]
                   .at("n"),
               spent);
    if (expired) {
        answer(0, count, spent, "voucher " + code + " expired on " + till);
        return;
    }
    if (wanted < 0 || spent + wanted > count || (activation && wanted == 0 && spent >= count)) {
        answer(0, count, spent,
               "voucher " + code + " has " + std::to_string(std::max<int64_t>(count - spent, 0)) +
                   " prints left, asked for " + std::to_string(wanted));
        return;
    }
    if (activation && wanted > 0) {
        m_db->Exec("INSERT INTO older_voucher_use(code, prints, created) VALUES(?,?,?)", {code, wanted, NowIso()});
        spent += wanted;
    }
    tx.Commit();
    answer(1, count, spent, {});
}

void LabServer::CreateVoucherTables()
{
    m_db->Exec("CREATE TABLE IF NOT EXISTS older_voucher_use(code TEXT NOT NULL, prints INTEGER NOT NULL, "
               "created TEXT)");
    m_db->Exec("CREATE TABLE IF NOT EXISTS voucher_use(tan TEXT NOT NULL, code TEXT NOT NULL, freeprints "
               "INTEGER, value REAL, ordervalue REAL, created TEXT, PRIMARY KEY(tan, code))");
    m_db->Exec("CREATE TABLE IF NOT EXISTS contingent_bookings(tan TEXT NOT NULL, contingent TEXT NOT NULL, "
               "productline TEXT, customer TEXT, amount INTEGER NOT NULL, created TEXT, "
               "PRIMARY KEY(tan, contingent))");
}

void LabServer::RecordVoucherUse(const std::string &tan, const pugi::xml_node &data)
{
    // The last registration of an order counts (a resumed order registers again).
    m_db->Exec("INSERT OR REPLACE INTO voucher_use(tan, code, freeprints, value, ordervalue, created) "
               "VALUES(?,?,?,?,?,?)",
               {tan, Leaf(data, "VOUCHER/ID"), IntOf(data, "VOUCHER/PRODUCT/USE/FREEPRINTS"),
                Money(MoneyOf(data, "VOUCHER/PRODUCT/USE/VALUE")),
                Money(MoneyOf(data, "VOUCHER/ORDER/USE/VALUE")), NowIso()});
}

std::string LabServer::VoucherShortfall(const std::string &tan, const std::string &code, int64_t prints,
                                        double value, double orderValue, bool confirmedOnly)
{
    const auto file = DealerFile("vouchers.xml");
    pugi::xml_document vouchers;
    if (file.empty() || !vouchers.load_file(file.c_str()))
        return {};
    pugi::xml_node found;
    for (pugi::xml_node v : vouchers.child("VOUCHERS").children("VOUCHER"))
        if (code == v.attribute("CODE").value())
            found = v;
    if (!found)
        return {};
    const VoucherUse others =
        SumOfUse(m_db->Query("SELECT u.freeprints, u.value, u.ordervalue, o.state, o.updated FROM voucher_use u "
                             "JOIN orders o ON o.tan = u.tan WHERE u.code = ? AND u.tan <> ?",
                             {code, tan}),
                 [&](const DbRow &row) {
                     const std::string &state = row.at("state");
                     return confirmedOnly ? state == "confirmed" : HoldsVoucher(state, row.at("updated"));
                 });
    const int64_t printsLeft = std::max<int64_t>(IntOf(found, "PRODUCT/AVAIL/FREEPRINTS") - others.prints, 0);
    const double valueLeft = std::max(MoneyOf(found, "PRODUCT/AVAIL/VALUE") - others.value, 0.0);
    const double orderLeft = std::max(MoneyOf(found, "ORDER/AVAIL/VALUE") - others.orderValue, 0.0);
    if (prints > printsLeft)
        return "voucher " + code + " has " + std::to_string(printsLeft) + " free prints left, the order asks for " +
               std::to_string(prints);
    if (value > valueLeft + 0.004)
        return "voucher " + code + " has " + Money(valueLeft) + " product value left, the order asks for " +
               Money(value);
    if (orderValue > orderLeft + 0.004)
        return "voucher " + code + " has " + Money(orderLeft) + " order value left, the order asks for " +
               Money(orderValue);
    return {};
}

bool LabServer::VoucherRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data)
{
    if (name == "decryptFTVoucher" && !DealerFile("vouchers.xml").empty()) {
        AnswerVoucher(ex, data);
        return true;
    }
    if (name == "getProductlines" && !DealerFile("productlines.xml").empty()) {
        pugi::xml_document lines;
        if (!LoadProductLines(lines)) {
            Refuse(ex, 500, "productlines.xml cannot be read", 500);
            return true;
        }
        // A line with a VoucherCode is granted by that code only; a code that grants no line is unknown.
        const std::string code = Trim(Leaf(data, "VOUCHERCODE"));
        pugi::xml_node list = lines.child("DATA").child("ProductLines");
        std::vector<pugi::xml_node> withheld;
        bool granted = false;
        for (pugi::xml_node line : list.children("ProductLine")) {
            const pugi::xml_node lineCode = line.child("VoucherCode");
            if (!lineCode)
                continue;
            if (!code.empty() && code == Trim(lineCode.child_value())) {
                granted = true;
                line.remove_child(lineCode);
            } else {
                withheld.push_back(line);
            }
        }
        if (!code.empty() && !granted) {
            Refuse(ex, 120, "unknown product line code " + code);
            return true;
        }
        for (pugi::xml_node line : withheld)
            list.remove_child(line);
        std::ostringstream out;
        for (pugi::xml_node child : lines.child("DATA"))
            if (std::string(child.name()) != "STATUS")
                child.print(out, "", pugi::format_raw);
        ex.answer = StatusDocument(0, {}, out.str());
        return true;
    }
    if (name == "callContingent" && !DealerFile("productlines.xml").empty()) {
        BookContingent(ex, data);
        return true;
    }
    return false;
}

void LabServer::AnswerVoucher(Exchange &ex, const pugi::xml_node &data)
{
    const std::string code = Leaf(data, "VOUCHER/ID");
    const std::string pin = Leaf(data, "CUSTOMER/PIN");
    const auto file = DealerFile("vouchers.xml");
    pugi::xml_document vouchers;
    if (file.empty() || !vouchers.load_file(file.c_str())) {
        Refuse(ex, 109, "the dealer has no vouchers.xml", 404);
        return;
    }
    pugi::xml_node found;
    for (pugi::xml_node v : vouchers.child("VOUCHERS").children("VOUCHER"))
        if (code == v.attribute("CODE").value())
            found = v;
    if (!found) {
        Refuse(ex, 120, "unknown voucher");
        return;
    }
    if (pin != found.attribute("PIN").value()) {
        Refuse(ex, 121, "wrong PIN");
        return;
    }
    if (Trim(found.child_value("CLASS")) == "2") {
        Refuse(ex, 120, "voucher " + code + " is activated under the older protocol");
        return;
    }
    pugi::xml_document answer;
    pugi::xml_node root = answer.append_child("DATA");
    pugi::xml_node status = root.append_child("STATUS");
    status.append_child("CODE").text().set("0");
    status.append_child("MESSAGE");
    pugi::xml_node voucher = root.append_child("VOUCHER");
    for (pugi::xml_node child : found.children())
        voucher.append_copy(child);

    // What confirmed orders used of it.
    const VoucherUse used =
        SumOfUse(m_db->Query("SELECT u.freeprints, u.value, u.ordervalue FROM voucher_use u JOIN orders o ON "
                             "o.tan = u.tan WHERE u.code = ? AND o.state = 'confirmed'",
                             {code}),
                 [](const DbRow &) { return true; });
    const int64_t prints = used.prints;
    const double value = used.value, orderValue = used.orderValue;
    const int64_t printsLeft = std::max<int64_t>(IntOf(voucher, "PRODUCT/AVAIL/FREEPRINTS") - prints, 0);
    const double valueLeft = MoneyOf(voucher, "PRODUCT/AVAIL/VALUE") - value;
    const double orderLeft = MoneyOf(voucher, "ORDER/AVAIL/VALUE") - orderValue;
    if (voucher.child("PRODUCT"))
        SetLeaf(voucher, "PRODUCT/AVAIL/FREEPRINTS", std::to_string(printsLeft));
    if (voucher.child("PRODUCT"))
        SetLeaf(voucher, "PRODUCT/AVAIL/VALUE", Money(valueLeft));
    if (voucher.child("ORDER"))
        SetLeaf(voucher, "ORDER/AVAIL/VALUE", Money(orderLeft));
    const std::string till = found.attribute("TILL").value();
    const bool expired = !till.empty() && till < Today();
    const bool percentage = IntOf(voucher, "PRODUCT/PERCENTAGE") > 0 || IntOf(voucher, "ORDER/PERCENTAGE") > 0;
    const bool spent = (prints > 0 || value > 0 || orderValue > 0) && !percentage && printsLeft <= 0 &&
                       valueLeft <= 0.004 && orderLeft <= 0.004;
    if (expired || spent)
        SetLeaf(voucher, "VALID", "0");

    std::ostringstream out;
    answer.save(out, "", pugi::format_raw);
    const std::string password = !m_settings.zipPassword.empty() ? m_settings.zipPassword
                                 : !m_settings.vendorId.empty()  ? m_settings.vendorId
                                                                 : Leaf(data, "CLIENT/VENDORID");
    std::string error;
    auto zip = MakeZip("vi.xml", out.str(), password, error);
    if (!zip) {
        Refuse(ex, 500, "cannot zip the voucher: " + error, 500);
        return;
    }
    ex.answer = std::move(*zip);
    ex.binaryAnswer = true;
    ex.contentType = "application/zip";
}

bool LabServer::LoadProductLines(pugi::xml_document &lines)
{
    const auto file = DealerFile("productlines.xml");
    if (file.empty() || !lines.load_file(file.c_str()) || !lines.child("DATA").child("ProductLines"))
        return false;
    std::map<std::string, int64_t> booked;
    for (const DbRow &row : m_db->Query("SELECT contingent, SUM(amount) AS amount FROM contingent_bookings "
                                        "GROUP BY contingent")) {
        int64_t n = 0;
        ParseInt64(row.at("amount"), n);
        booked[row.at("contingent")] = n;
    }
    for (pugi::xml_node line : lines.child("DATA").child("ProductLines").children("ProductLine"))
        for (pugi::xml_node c : line.child("ContingentList").children("Contingent")) {
            const auto it = booked.find(Leaf(c, "ID"));
            if (it != booked.end())
                SetLeaf(c, "Customer/Free", std::to_string(std::max<int64_t>(IntOf(c, "Customer/Free") - it->second, 0)));
        }
    return true;
}

void LabServer::BookContingent(Exchange &ex, const pugi::xml_node &data)
{
    const std::string dryRun = Leaf(data, "CONTINGENT/DRYRUN");
    const std::string id = Leaf(data, "CONTINGENT/CONTINGENTID");
    const std::string tan = Leaf(data, "ORDER/TAN");
    int64_t amount = 0;
    ex.contentType = "text/plain";
    ex.answer = "status=0";
    if ((dryRun != "0" && dryRun != "1") || !ParseInt64(Leaf(data, "CONTINGENT/AMOUNT"), amount) || amount < 0) {
        ex.status = 102;
        ex.reason = "DRYRUN must be 0 or 1 and AMOUNT a number";
        return;
    }
    LabDb::Transaction tx(*m_db);
    if (dryRun == "0") {
        if (tan.empty() || m_db->Query("SELECT tan FROM orders WHERE tan = ?", {tan}).empty()) {
            ex.status = 103;
            ex.reason = "unknown order";
            return;
        }
        // A booking is kept once per order and contingent: a resumed order books nothing twice.
        if (!m_db->Query("SELECT tan FROM contingent_bookings WHERE tan = ? AND contingent = ?", {tan, id})
                 .empty()) {
            ex.answer = "status=1";
            return;
        }
    }
    pugi::xml_document lines;
    int64_t free = -1;
    if (LoadProductLines(lines))
        for (pugi::xml_node line : lines.child("DATA").child("ProductLines").children("ProductLine"))
            for (pugi::xml_node c : line.child("ContingentList").children("Contingent"))
                if (Leaf(c, "ID") == id)
                    free = IntOf(c, "Customer/Free");
    if (free < 0) {
        ex.reason = "unknown contingent \"" + id + "\"";
        return;
    }
    if (amount > free) {
        ex.reason = "contingent " + id + " has " + std::to_string(free) + " prints left";
        return;
    }
    if (dryRun == "0") {
        m_db->Exec("INSERT INTO contingent_bookings(tan, contingent, productline, customer, amount, created) "
                   "VALUES(?,?,?,?,?,?)",
                   {tan, id, Leaf(data, "CONTINGENT/PRODUCTLINE"), Leaf(data, "CUSTOMER/CUSTOMERID"), amount,
                    NowIso()});
        m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
                   {tan, "contingent", XmlToJson(data.child("CONTINGENT")), NowIso()});
    }
    tx.Commit();
    ex.answer = "status=1";
}

} // namespace labd
