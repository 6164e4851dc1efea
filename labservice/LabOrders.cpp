// The order requests and the order's life: TAN issued -> opened -> files arriving -> data added ->
// confirmed, cancelled or failed. A failed order keeps its files and can be resumed (canResume,
// isFileOnServer, uploads, data, closing) until it is confirmed, cancelled or its resume time is over.
// Every change is committed before the answer leaves.

#include "LabOverview.h"
#include "LabServer.h"
#include "LabShapes.h"
#include "LabText.h"
#include "LabXml.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace labd {

namespace {

// States in which an order takes data without a time limit; a failed order joins them only within
// its resume time.
const std::set<std::string> kOpenStates = {"opened", "uploading", "data"};

// Seconds since an ISO time stamp as NowIso() writes it; -1 when it cannot be read.
int64_t SecondsSince(const std::string &iso)
{
    // Reads the stamp as UTC through timegm; a stamp one hour old gives 3600, and one in the
    // future gives a negative age that callers treat like an unreadable one.
    std::tm tm{};
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return int64_t(std::time(nullptr)) - int64_t(timegm(&tm));
}

// Only lower-case digits pass, so isFileOnServer refuses an upper-case MD5.
bool IsMd5(const std::string &text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Card numbers and security codes are kept only in part, unless the service records secrets.
void MaskNode(pugi::xml_node node, size_t keep)
{
    // Masks all but the last keep characters and leaves spaces, so "1234 5678 9012 3456" with keep
    // 4 becomes "**** **** **** 3456" and keep 0 masks everything; an absent node is left alone.
    if (!node)
        return;
    std::string value = node.child_value();
    for (size_t i = 0; i + keep < value.size(); ++i)
        if (value[i] != ' ')
            value[i] = '*';
    node.text().set(value.c_str());
}

// Pairs an add...Infos request with the kind stored in infos and the path of the element whose
// content is stored.
struct InfoKind
{
    const char *kind;
    const char *element; // below DATA
};

const std::map<std::string, InfoKind> &InfoKinds()
{
    // Both voucher requests are stored as kind "voucher"; names not listed here fall through to
    // the other branches of OrderRequest.
    static const std::map<std::string, InfoKind> kinds = {
        {"addVoucherInfos", {"voucher", "VOUCHER"}},    {"addFTVoucherInfos", {"voucher", "VOUCHER"}},
        {"addPaymentInfos", {"payment", "PAYMENT"}},    {"addShippingInfos", {"shipping", "SHIPPING"}},
        {"addPickupInfos", {"pickup", "PICKUP"}},       {"addCustomerInfos", {"customer", "CUSTOMER"}},
        {"addDeliveryInfos", {"delivery", "DELIVERY"}}, {"addExtraInfos", {"extra", "ORDER/EXTRAINFOS"}},
        {"addFeeInfos", {"fee", "FEES/FEE"}},           {"addOptionInfos", {"option", "OPTIONS/OPTION"}},
    };
    return kinds;
}

} // namespace

// Open states always qualify, a failed order only while fewer than resumeHours have passed since
// its last update; with resumeHours 24, 86399 seconds qualify and 86400 do not.
bool LabServer::TakesOrderData(const std::string &state, const std::string &updated) const
{
    if (kOpenStates.count(state))
        return true;
    if (state != "failed")
        return false;
    const int64_t age = SecondsSince(updated);
    return age >= 0 && age < int64_t(m_settings.resumeHours) * 3600;
}

// A confirmed order holds its voucher for good; issued and open orders only within resumeHours of
// their last update, failed ones as TakesOrderData decides, and cancelled or any other state
// never.
bool LabServer::HoldsVoucher(const std::string &state, const std::string &updated) const
{
    if (state == "confirmed")
        return true;
    if (state == "issued" || kOpenStates.count(state)) {
        const int64_t age = SecondsSince(updated);
        return age >= 0 && age < int64_t(m_settings.resumeHours) * 3600;
    }
    return TakesOrderData(state, updated);
}

// getTAN, callContingent and decryptFTVoucher are answered without loading an order; every other
// request reads the order row inside one transaction, and each refusal returns before tx.Commit().
void LabServer::OrderRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data)
{
    const std::string tan = Leaf(data, "ORDER/TAN");
    const std::string now = NowIso();

    if (name == "getTAN") {
        const std::string target = Leaf(data, "TARGET");
        if (target != "home" && target != "shop") {
            Refuse(ex, 102, "TARGET must be \"home\" or \"shop\", not \"" + target + "\"");
            return;
        }
        LabDb::Transaction tx(*m_db);
        // Counter and insert share the transaction, so an order id is committed together with its
        // row.
        const std::string orderId = std::to_string(m_db->NextCounter("orderid", 100001));
        const std::string newTan = NewTan();
        m_db->Exec("INSERT INTO orders(tan, orderid, state, vendor, target, created, updated) "
                   "VALUES(?,?,'issued',?,?,?,?)",
                   {newTan, orderId, Leaf(data, "VENDORID"), target, now, now});
        tx.Commit();
        ex.tan = newTan;
        ex.answer = StatusDocument(
            0, {}, "<ORDER><TAN>" + newTan + "</TAN><ORDERID>" + orderId + "</ORDERID></ORDER>\r\n");
        return;
    }
    if (name == "callContingent") {
        // The check runs before a TAN exists; the booking after confirmOrder is kept with the order.
        const std::string dryRun = Leaf(data, "CONTINGENT/DRYRUN");
        if (dryRun != "0" && dryRun != "1") {
            Refuse(ex, 102, "DRYRUN must be 0 or 1");
            return;
        }
        if (dryRun == "0" && !tan.empty()) {
            // An unknown TAN answers status=0 with status 103, in plain text like the success
            // answer.
            if (m_db->Query("SELECT tan FROM orders WHERE tan = ?", {tan}).empty()) {
                ex.status = 103;
                ex.reason = "unknown order";
                ex.answer = "status=0";
                ex.contentType = "text/plain";
                return;
            }
            m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
                       {tan, "contingent", XmlToJson(data.child("CONTINGENT")), now});
        }
        ex.answer = "status=1";
        ex.contentType = "text/plain";
        return;
    }
    if (name == "decryptFTVoucher") {
        UpdateRequest(ex, name, data);
        return;
    }

    LabDb::Transaction tx(*m_db);
    auto rows = m_db->Query("SELECT * FROM orders WHERE tan = ?", {tan});
    if (rows.empty()) {
        Refuse(ex, 103, "unknown order (TAN \"" + tan + "\")");
        return;
    }
    const DbRow order = rows[0];
    const std::string state = order.at("state");
    // ORDERID is compared only when the request carries it; a missing element passes.
    if (data.first_element_by_path("ORDER/ORDERID") && Leaf(data, "ORDER/ORDERID") != order.at("orderid")) {
        Refuse(ex, 103, "ORDERID \"" + Leaf(data, "ORDER/ORDERID") + "\" does not belong to this TAN");
        return;
    }
    // Computed once from the row as read, before any update below changes the state.
    const bool open = TakesOrderData(state, order.at("updated"));
    auto setState = [&](const std::string &newState) {
        m_db->Exec("UPDATE orders SET state = ?, updated = ? WHERE tan = ?", {newState, now, tan});
    };
    auto requireOpen = [&]() {
        if (open)
            return true;
        Refuse(ex, 104,
               state == "issued"   ? "order was never opened"
               : state == "failed" ? "order is failed and its resume time is over"
                                   : "order is " + state);
        return false;
    };

    if (name == "canResume") {
        // For opened, uploading or data orders canResume succeeds and changes nothing; only a
        // failed order within its resume time is reopened.
        if (!requireOpen())
            return;
        // Resuming a failed order opens it again, with the files it already has.
        if (state == "failed")
            setState(m_db->Query("SELECT id FROM files WHERE tan = ? LIMIT 1", {tan}).empty() ? "opened"
                                                                                               : "uploading");
    } else if (name == "openOrder") {
        int64_t files = 0;
        if (!ParseInt64(Leaf(data, "ORDER/FILESTOSEND"), files) || files < 0) {
            Refuse(ex, 102, "FILESTOSEND is not a number");
            return;
        }
        // Repeating openOrder on an opened order rewrites its client fields; any other state is
        // refused, and a failed order comes back only through canResume.
        if (state != "issued" && state != "opened") {
            Refuse(ex, 104, "order is " + state);
            return;
        }
        m_db->Exec(
            "UPDATE orders SET state = 'opened', order_vendor = ?, clienttype = ?, version = ?, engine = ?, "
            "lang = ?, currency = ?, email = ?, files_to_send = ?, updated = ? WHERE tan = ?",
            {Leaf(data, "VENDORID"), Leaf(data, "CLIENTTYPE"), Leaf(data, "CLIENT/VERSION"),
             Leaf(data, "CLIENT/ENGINE"), Leaf(data, "CLIENT/LANG"), Leaf(data, "CLIENT/CURRENCY"),
             Leaf(data, "CUSTOMER/EMAIL"), files, now, tan});
    } else if (name == "isFileOnServer") {
        const std::string md5 = Leaf(data, "FILE/MD5");
        int64_t lfdnr = 0;
        // Format is checked before the state, so a malformed request is refused with 102 even for
        // a closed order.
        if (!IsMd5(md5) || !ParseInt64(Leaf(data, "FILE/LFDNR"), lfdnr)) {
            Refuse(ex, 102, "MD5 must be 32 lower-case hexadecimal digits and LFDNR a number");
            return;
        }
        if (!requireOpen())
            return;
        if (m_db->Query("SELECT id FROM files WHERE tan = ? AND lfdnr = ? AND md5 = ?", {tan, lfdnr, md5})
                .empty()) {
            // A file is found only when TAN, LFDNR and MD5 all match one stored row.
            Refuse(ex, 1, "file is not on the server");
            return;
        }
    } else if (name == "clone") {
        // Copies a picture of this order to position lfdnr under a new image id: stored file,
        // size, MD5 and type come from the source row, name, folder, product and cropping from the
        // request.
        int64_t lfdnr = 0;
        if (!ParseInt64(Leaf(data, "FILE/LFDNR"), lfdnr) || lfdnr < 0) {
            Refuse(ex, 102, "LFDNR is not a number");
            return;
        }
        if (!requireOpen())
            return;
        auto source = m_db->Query("SELECT * FROM files WHERE tan = ? AND image_id = ?",
                                  {tan, Leaf(data, "FILE/IMAGEID")});
        if (source.empty()) {
            Refuse(ex, 110, "image id \"" + Leaf(data, "FILE/IMAGEID") + "\" is not a picture of this order");
            return;
        }
        const DbRow &src = source[0];
        // Crop coordinates are kept only for crop type "1"; other types keep their crop type and
        // store "0" for all four.
        const bool cropped = Leaf(data, "CROPPING/TYPE") == "1";
        // Any file already at this position is replaced, so cloning twice to the same LFDNR leaves
        // one row.
        m_db->Exec("DELETE FROM files WHERE tan = ? AND lfdnr = ?", {tan, lfdnr});
        m_db->Exec(
            "INSERT INTO files(tan, lfdnr, image_id, cloned_from, name, origname, size, md5, mimetype, "
            "folder, "
            "product_id, copies, product_name, single_price, currency, crop_type, crop_left, crop_top, "
            "crop_right, crop_bottom, stored_path, created) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {tan,
             lfdnr,
             NewImageId(),
             src.at("image_id"),
             Leaf(data, "FILE/FILENAME"),
             Leaf(data, "FILE/ORIGNAME"),
             std::stoll(src.at("size")),
             src.at("md5"),
             src.at("mimetype"),
             Leaf(data, "FILE/FOLDER"),
             Leaf(data, "PRODUCT/ID"),
             Leaf(data, "PRODUCT/COUNT"),
             Leaf(data, "PRODUCT/NAME"),
             Leaf(data, "PRODUCT/SINGLEPRICE"),
             std::string(data.first_element_by_path("PRODUCT/SINGLEPRICE").attribute("CURRENCY").value()),
             Leaf(data, "CROPPING/TYPE"),
             cropped ? Leaf(data, "CROPPING/COORDS/LEFT") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/TOP") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/RIGHT") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/BOTTOM") : "0",
             src.at("stored_path"),
             now});
        // A clone counts as an upload: opened and resumed failed orders move to uploading, while
        // uploading and data keep their state.
        if (state == "opened" || state == "failed")
            setState("uploading");
    } else if (InfoKinds().count(name)) {
        // The client registers its voucher between getTAN and openOrder: an issued order takes it and
        // stays issued.
        const bool voucherBeforeOpen =
            state == "issued" && (name == "addVoucherInfos" || name == "addFTVoucherInfos");
        if (!voucherBeforeOpen && !requireOpen())
            return;
        // A voucher's free prints and values go to one order only: what this order registers is reserved
        // for it until it is confirmed, cancelled or expires, and refused when others hold the rest.
        if (name == "addFTVoucherInfos") {
            int64_t prints = 0;
            ParseInt64(Leaf(data, "VOUCHER/PRODUCT/USE/FREEPRINTS"), prints);
            // Checked against what other orders hold; a non-empty result is the refusal reason and
            // nothing is stored.
            const std::string shortfall =
                VoucherShortfall(tan, Leaf(data, "VOUCHER/ID"), prints,
                                 std::atof(Leaf(data, "VOUCHER/PRODUCT/USE/VALUE").c_str()),
                                 std::atof(Leaf(data, "VOUCHER/ORDER/USE/VALUE").c_str()), false);
            if (!shortfall.empty()) {
                Refuse(ex, 122, shortfall);
                return;
            }
        }
        const InfoKind &kind = InfoKinds().at(name);
        pugi::xml_node element = data.first_element_by_path(kind.element);
        // Masking happens before the JSON is built, so only masked values are stored; CARD and
        // DEBIT are looked up below this request's element, the customer's PIN below DATA whatever
        // the request.
        if (!m_settings.recordSecrets) {
            MaskNode(element.child("CARD").child("NUMBER"), 4);
            MaskNode(element.child("CARD").child("CSC"), 0);
            MaskNode(element.child("DEBIT").child("NUMBER"), 4);
            MaskNode(element.child("DEBIT").child("IBAN"), 4);
            MaskNode(data.child("CUSTOMER").child("PIN"), 0);
        }
        // An element with child elements is stored as a JSON object; one holding only text is
        // stored as its escaped text.
        bool hasElements = false;
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
            hasElements = hasElements || c.type() == pugi::node_element;
        std::string json = hasElements ? XmlToJson(element) : JsonEscape(element.child_value());
        m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
                   {tan, kind.kind, json, now});
        // A FEE sent with the shipping data is kept as its own fee info, which Calc can list among
        // the order's charges.
        if (name == "addShippingInfos" && data.child("FEE"))
            m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
                       {tan, "fee", XmlToJson(data.child("FEE")), now});
        // The use is recorded only after the shortfall check passed and the info was stored.
        if (name == "addFTVoucherInfos")
            RecordVoucherUse(tan, data);
        // An early voucher leaves the order issued, so openOrder still accepts it.
        if (!voucherBeforeOpen)
            setState("data");
    } else if (name == "confirmOrder") {
        // Besides COMPLETE, every voucher use the order recorded is checked again against other
        // holders, who may have reserved since it was registered.
        if (Leaf(data, "ORDER/COMPLETE") != "1") {
            Refuse(ex, 102, "COMPLETE must be 1");
            return;
        }
        if (!requireOpen())
            return;
        // What the order registered of a voucher must still be left when it is confirmed.
        for (const DbRow &use :
             m_db->Query("SELECT code, freeprints, value, ordervalue FROM voucher_use WHERE tan = ?", {tan})) {
            int64_t prints = 0;
            ParseInt64(use.at("freeprints"), prints);
            const std::string shortfall =
                VoucherShortfall(tan, use.at("code"), prints, std::atof(use.at("value").c_str()),
                                 std::atof(use.at("ordervalue").c_str()), true);
            if (!shortfall.empty()) {
                Refuse(ex, 122, shortfall);
                return;
            }
        }
        setState("confirmed");
    } else if (name == "cancelOrder" || name == "failureOrder") {
        // Issued orders may be cancelled or failed without being opened; the REASONID and REASON
        // given are stored, and failing a failed order within its resume time renews its update
        // time.
        if (!open && state != "issued") {
            Refuse(ex, 104, "order is " + state);
            return;
        }
        m_db->Exec("UPDATE orders SET state = ?, reason_id = ?, reason = ?, updated = ? WHERE tan = ?",
                   {std::string(name == "cancelOrder" ? "cancelled" : "failed"), Leaf(data, "ORDER/REASONID"),
                    Leaf(data, "ORDER/REASON"), now, tan});
    } else {
        // Names reaching this branch are not order requests handled here and are refused with 118.
        Refuse(ex, 118, "request " + name + " is not handled here", 404);
        return;
    }
    tx.Commit();
    ex.answer = StatusDocument(0, {});
}

// Answers the price check: six form parts in a fixed order, the XML field's DATA document checked
// against a shape and the vendor, and the ORDERMANIFEST file decoded into an HTML page; an order
// document gets the customer page with registered charges, any other manifest its leaf values as a
// table.
void LabServer::Calc(Exchange &ex)
{
    // TYPE, ZIPPED "0", the file part ORDERMANIFEST, TAN, and the document twice as the text field XML.
    if (!ExpectParts(ex, {{"TYPE", false},
                          {"ZIPPED", false},
                          {"ORDERMANIFEST", true},
                          {"TAN", false},
                          {"XML", false},
                          {"XML", false}}))
        return;
    if (ex.parts[2].header.fileName != "ORDERMANIFEST") {
        Refuse(ex, 101, "file part \"ORDERMANIFEST\" must announce the file name \"ORDERMANIFEST\"");
        return;
    }
    // The client sends the document twice; differing copies are refused before either is decoded.
    if (ex.parts[4].value != ex.parts[5].value) {
        Refuse(ex, 101, "the two \"XML\" fields differ");
        return;
    }
    int64_t type = 0;
    // ZIPPED must be exactly "0"; TYPE only has to parse as a number.
    if (!ParseInt64(ex.parts[0].value, type) || ex.parts[1].value != "0") {
        Refuse(ex, 102, "TYPE must be a number and ZIPPED \"0\"");
        return;
    }
    // On success ex.xml holds the decoded document parsed next; on failure nothing more is done
    // here.
    if (!DecodeXmlPart(ex, ex.parts[4]))
        return;
    pugi::xml_document doc;
    if (!doc.load_buffer(ex.xml.data(), ex.xml.size(), pugi::parse_default, pugi::encoding_utf8) ||
        std::string(doc.document_element().name()) != "DATA") {
        Refuse(ex, 102, "broken XML in field \"XML\"");
        return;
    }
    static const auto shape = ParseShape("VENDORID ZIPPED CLIENT");
    std::string shapeError = CheckShape(doc.document_element(), shape, "/DATA");
    if (!shapeError.empty()) {
        Refuse(ex, 102, "request shape: " + shapeError);
        return;
    }
    // The vendor is checked only when the settings name one; an empty vendorId accepts any.
    if (!m_settings.vendorId.empty() &&
        Leaf(doc.document_element(), "CLIENT/VENDORID") != m_settings.vendorId) {
        Refuse(ex, 108, "unknown vendor id");
        return;
    }
    std::string encoding;
    auto manifestText = DecodeDocument(ex.parts[2].value, true, encoding);
    pugi::xml_document manifest;
    // Elements are counted on the decoded text before pugixml builds a tree, so an oversized
    // manifest is refused without being parsed.
    if (manifestText && CountElements(*manifestText) > kMaxDocumentElements) {
        Refuse(ex, 102, "order manifest has more than " + std::to_string(kMaxDocumentElements) + " elements");
        return;
    }
    if (!manifestText || !manifest.load_buffer(manifestText->data(), manifestText->size(),
                                               pugi::parse_default, pugi::encoding_utf8)) {
        Refuse(ex, 102, "order manifest is not well-formed XML");
        return;
    }
    // This TAN only labels the generic page, escaped there; charges are looked up by the TAN
    // inside the manifest.
    ex.tan = ex.parts[3].value;
    std::string rows;
    // Rows are built for every manifest, so one that LeafTableRows rejects is refused even when
    // the customer page would be used.
    const std::string overviewError = LeafTableRows(manifest.document_element(), 64, 8 << 20, rows);
    if (!overviewError.empty()) {
        Refuse(ex, 102, "order manifest: " + overviewError);
        return;
    }
    ex.contentType = "text/html; charset=UTF-8";
    if (IsOrderDocument(manifest.document_element())) {
        // The customer's page. After sending, the shipping and payment charges the order registered
        // (found by the document's TAN) belong to it.
        std::vector<OverviewCharge> charges;
        const std::string documentTan = manifest.document_element().child("Order").attribute("TAN").value();
        // Charges are read only for this TYPE and a non-empty document TAN, in the order they were
        // registered.
        if (type == 41 && !documentTan.empty()) {
            for (const DbRow &row : m_db->Query("SELECT kind, json FROM infos WHERE tan = ? AND kind IN "
                                                "('fee', 'payment') ORDER BY rowid",
                                                {documentTan})) {
                std::string json = row.at("json");
                if (row.at("kind") == "payment") {
                    // A payment's charge is its FEE object: from
                    // {"NAME":"Card","FEE":{"NAME":"Card fee","VALUE":"1.50"}} the text from the
                    // inner brace on is kept, so NAME reads "Card fee"; a payment without FEE
                    // gives no charge.
                    const size_t fee = json.find("\"FEE\":{");
                    json = fee == std::string::npos ? std::string() : json.substr(fee + 6);
                }
                const std::string value = JsonStringField(json, "VALUE");
                if (!value.empty())
                    charges.push_back({JsonStringField(json, "NAME"), value});
            }
        }
        ex.answer = OrderOverviewPage(manifest.document_element(), type, charges);
        return;
    }
    // Any other manifest: its values as a table.
    ex.answer =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Order overview</title></head>\n<body>\n"
        "<h1>Order overview</h1>\n<p>Price check type " +
        std::to_string(type) + (ex.tan.empty() ? "" : ", TAN " + XmlEscape(ex.tan)) +
        "</p>\n<table border=\"1\" cellpadding=\"3\">\n" + rows + "</table>\n</body></html>\n";
}

} // namespace labd
