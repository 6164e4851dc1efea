// The keep-alive ping and the older script requests (name=value parameters, plain-text answers).
// Every script request is checked field by field against its table entry below: the folder it
// lives in, every parameter present, none unknown, each value of its kind, and the order it names.

#include "LabServer.h"
#include "LabText.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace labd {

// In LabVouchers.cpp.
bool OlderVoucherAnswer(const std::string &file, const std::string &code, std::string &answer, std::string &reason);

namespace {

// The value classes that Fits checks and KindName names in refusal texts.
enum class Kind
{
    Text,     // anything, also empty
    NonEmpty, // at least one character that is not a space
    Int,      // an integer, also negative
    Count,    // a positive integer
    Version,  // "2.0" or "1.2.3.4"
    Email,    // empty, or one "@" between text and without spaces
    Decimal,  // "12.50", "0", "-1.5" (a point as separator)
    Target,   // home or shop
    Flag,     // 0 or 1
    Digits,   // digits only
    Card,     // 12 to 19 digits
    Expiry,   // month/year: "05/2027", "5/27"
    Csc,      // 3 or 4 digits
    Allocate, // the word allocate
};

// A parameter with required false may be absent, but when it is present its value must still fit
// its kind.
struct Param
{
    std::string name;
    Kind kind;
    bool required = true;
};

// Selects which order check HandleLegacy runs after all fields have passed.
enum class OrderUse
{
    None,    // no order named
    Open,    // openOrder: the order was issued
    Data,    // add requests: an open order
    Close,   // confirming: an open order
    Abandon, // cancel or failure: an order not closed yet
    OrderId, // db_get_soid: the TAN alone
};

// The request path must end with "/<folder>/<name>.php", or with "/<name>.php" when folder is "".
struct Script
{
    const char *folder; // "" for the base folder
    OrderUse use;
    std::vector<Param> params;
};

// Appends b to a copy of a, preserving order.
std::vector<Param> Join(std::vector<Param> a, const std::vector<Param> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parameter groups that several scripts share.
const std::vector<Param> kHead = {{"kind", Kind::Int}, {"vendor", Kind::Text}, {"lab", Kind::Text}};
const std::vector<Param> kOrder = {{"orderid", Kind::Count}, {"tan", Kind::NonEmpty}};
const std::vector<Param> kClosing = {{"orderid", Kind::Count}, {"tan", Kind::NonEmpty}, {"lab", Kind::Text},
                                     {"vendor", Kind::Text},   {"sid", Kind::Version},   {"kind", Kind::Int}};
const std::vector<Param> kFee = {{"sid", Kind::Version},      {"tan", Kind::NonEmpty},   {"orderid", Kind::Count},
                                 {"feecount", Kind::Count},   {"feetype", Kind::Int},    {"feename", Kind::Text},
                                 {"feeprodid", Kind::Int},    {"feeprice", Kind::Decimal}};

// Builds prefixed text parameters; Fields("deliver", {"Zip"}) yields "deliverZip" of kind Text.
std::vector<Param> Fields(const char *prefix, std::initializer_list<const char *> names)
{
    std::vector<Param> out;
    for (const char *n : names)
        out.push_back({std::string(prefix) + n, Kind::Text});
    return out;
}

const std::map<std::string, Script> &Scripts()
{
    // Built once, on the first call, through a function-local static.
    static const std::map<std::string, Script> scripts = [] {
        std::map<std::string, Script> s;
        s["getTAN"] = {"", OrderUse::None, Join(kHead, {{"sid", Kind::Version}})};
        s["db_get_soid"] = {"",
                            OrderUse::OrderId,
                            {{"kind", Kind::Int},
                             {"target", Kind::Target},
                             {"appkind", Kind::Int},
                             {"vendor", Kind::Text},
                             {"lab", Kind::Text},
                             {"tan", Kind::NonEmpty},
                             {"sid", Kind::Version}}};
        s["openOrder"] = {"", OrderUse::Open,
                          Join(Join(kHead, kOrder), {{"email", Kind::Email}, {"sid", Kind::Version}})};
        s["addExtraInfos"] = {"extrainfo", OrderUse::Data,
                              Join(Join(kHead, kOrder), {{"sid", Kind::Version}, {"extrainfo", Kind::NonEmpty}})};
        s["addDeliveryInfos"] = {
            "", OrderUse::Data,
            Join(Join(Join(kHead, kOrder), {{"sid", Kind::Version}}),
                 Fields("deliver", {"Gender", "Name", "Firstname", "Street", "Address2", "Address3", "Company", "Zip",
                                    "ZipAdd", "City", "Land", "Email", "Phone", "State", "StateID"}))};
        s["addOrderOption"] = {"options", OrderUse::Data,
                               Join(Join(kHead, kOrder),
                                    {{"email", Kind::Email},
                                     {"sid", Kind::Version, false},
                                     {"opttype", Kind::Int},
                                     {"optvalue", Kind::NonEmpty},
                                     {"imgnr", Kind::Int}})};
        s["addFeeInfo"] = {"fee", OrderUse::Data, kFee};
        s["addShippingInfo"] = {"shipping",
                                OrderUse::Data,
                                {{"tan", Kind::NonEmpty},
                                 {"orderid", Kind::Count},
                                 {"type", Kind::NonEmpty},
                                 {"name", Kind::NonEmpty}}};
        s["addCCInfos"] = {"cc", OrderUse::Data,
                           Join(Join(kHead, kOrder),
                                {{"email", Kind::Email},
                                 {"sid", Kind::Version},
                                 {"ccName", Kind::NonEmpty},
                                 {"ccNumber", Kind::Card},
                                 {"ccValid", Kind::Expiry},
                                 {"ccType", Kind::NonEmpty},
                                 {"ccInstitute", Kind::NonEmpty},
                                 {"ccCSC", Kind::Csc}})};
        s["addPaymentInfo"] = {"payment", OrderUse::Data,
                               Join(kFee,
                                    {{"paytype", Kind::NonEmpty},
                                     {"payaccount", Kind::NonEmpty, false},
                                     {"paybank", Kind::Text, false},
                                     {"payktnr", Kind::Digits, false},
                                     {"payblz", Kind::Digits, false}})};
        std::vector<Param> customer = Fields("customer", {"Gender", "Name", "Firstname", "Street", "Address2", "Phone",
                                                          "Zip", "City", "Land", "Email", "State", "StateID"});
        // Indexes follow the list above: [1] is customerName, which must not be empty, and [9] is
        // customerEmail. Reordering the names breaks these two lines.
        customer[1].kind = Kind::NonEmpty;
        customer[9].kind = Kind::Email;
        s["addCustomerInfos"] = {"", OrderUse::Data, Join({{"tan", Kind::NonEmpty}, {"orderid", Kind::Count}}, customer)};
        s["contingent"] = {"productline",
                           OrderUse::Data,
                           {{"productline", Kind::Text},
                            {"customerid", Kind::Text},
                            {"task", Kind::Allocate},
                            {"amount", Kind::Count},
                            {"contingent", Kind::Text},
                            {"tan", Kind::NonEmpty},
                            {"oid", Kind::Count},
                            {"dryrun", Kind::Flag}}};
        // The delivery and payment methods of the older service, as the current one answers them.
        s["getShippingInfo"] = {"nq3admin",
                                OrderUse::None,
                                {{"labid", Kind::Int},
                                 {"task", Kind::NonEmpty},
                                 {"sourceid", Kind::Int},
                                 {"destid", Kind::Int},
                                 {"delmethod", Kind::Int, false}}};
        // These three scripts take the same parameters. The request name decides whether the order
        // becomes cancelled, failed or confirmed.
        s["cancelOrder"] = {"", OrderUse::Abandon, kClosing};
        s["failureOrder"] = {"", OrderUse::Abandon, kClosing};
        s["closeOrder"] = {"", OrderUse::Close, kClosing};
        // "gid" repeats the group of the standard query, which is empty for a client without group.
        const std::vector<Param> voucher = {
            {"gid", Kind::Text, false},         {"id", Kind::NonEmpty, false},     {"value", Kind::Int, false},
            {"product", Kind::Int, false},     {"serial", Kind::Int, false},      {"event", Kind::Int, false},
            {"used", Kind::Int, false},        {"vouchertype", Kind::Int, false}, {"descrtext", Kind::Text, false},
            {"singleprice", Kind::Int, false}};
        // With an id, the answer comes from vouchers.xml. Without one, decrypt falls through to
        // the plain "OK" answer.
        s["decrypt"] = {"voucher",
                        OrderUse::None,
                        {{"sid", Kind::Version}, {"id", Kind::NonEmpty, false}, {"labid", Kind::Int, false}}};
        s["activatevoucher"] = {"voucher", OrderUse::None, Join(Join(kHead, {{"sid", Kind::Version}}), voucher)};
        s["validdealervoucher"] = {"voucher", OrderUse::None, Join(Join(kHead, {{"sid", Kind::Version}}), voucher)};
        return s;
    }();
    return scripts;
}

// The standard query every request of the client carries besides its own parameters.
bool IsStandardParam(const std::string &name)
{
    // These names are accepted on any script and never kind-checked, unless the script's own table
    // also lists them, as openOrder does with email.
    static const std::set<std::string> names = {"vendorid", "coopid", "clienttype", "labid",
                                                "gid",      "lang",   "email",      "ver2"};
    return names.count(name) > 0;
}

bool AllDigits(const std::string &v)
{
    // Empty is not all digits, so every check built on this rejects "".
    if (v.empty())
        return false;
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool Fits(Kind kind, const std::string &v)
{
    switch (kind) {
    case Kind::Text:
        return true;
    case Kind::NonEmpty:
        return !Trim(v).empty();
    case Kind::Int: {
        int64_t n = 0;
        return ParseInt64(v, n);
    }
    case Kind::Count: {
        int64_t n = 0;
        return ParseInt64(v, n) && n > 0;
    }
    case Kind::Version: {
        // Splits on '.' and requires every part to be digits and 2 to 4 parts. Examples: "1.2"
        // passes, "1..2" fails on its empty part, and "1.2." fails through the back() test because
        // getline yields no trailing empty part. An empty value stops at the part count before
        // back() is reached.
        std::istringstream in(v);
        std::string part;
        int parts = 0;
        while (std::getline(in, part, '.')) {
            if (!AllDigits(part))
                return false;
            ++parts;
        }
        return parts >= 2 && parts <= 4 && v.back() != '.';
    }
    case Kind::Email: {
        // Requires exactly one '@', neither first nor last, and no space: "a@b" passes, "@b" and
        // "a@b@c" fail.
        if (v.empty())
            return true;
        const auto at = v.find('@');
        return at != std::string::npos && at > 0 && at + 1 < v.size() && v.find('@', at + 1) == std::string::npos &&
               v.find(' ') == std::string::npos;
    }
    case Kind::Decimal: {
        // An optional leading '-' is followed by digits, or by digits '.' digits with both sides
        // non-empty. "-1.5" passes, while ".5", "5." and "1.2.3" fail.
        std::string d = v;
        if (!d.empty() && d[0] == '-')
            d.erase(0, 1);
        const auto point = d.find('.');
        if (point == std::string::npos)
            return AllDigits(d);
        return AllDigits(d.substr(0, point)) && AllDigits(d.substr(point + 1));
    }
    case Kind::Target:
        return v == "home" || v == "shop";
    case Kind::Flag:
        return v == "0" || v == "1";
    case Kind::Digits:
        return AllDigits(v);
    case Kind::Card:
        // Only the digit count is checked, with no checksum.
        return AllDigits(v) && v.size() >= 12 && v.size() <= 19;
    case Kind::Expiry: {
        const auto slash = v.find('/');
        if (slash == std::string::npos)
            return false;
        const std::string m = v.substr(0, slash), y = v.substr(slash + 1);
        // The month must be 1 to 12 and the year 2 or 4 digits: "5/27" and "05/2027" pass, "13/27"
        // and "05/202" fail.
        return AllDigits(m) && AllDigits(y) && std::stoi(m) >= 1 && std::stoi(m) <= 12 && (y.size() == 2 || y.size() == 4);
    }
    case Kind::Csc:
        return AllDigits(v) && (v.size() == 3 || v.size() == 4);
    case Kind::Allocate:
        return v == "allocate";
    }
    // Reached only for a value outside the enumerators above.
    return false;
}

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::NonEmpty:
        return "a non-empty text";
    case Kind::Int:
        return "an integer";
    case Kind::Count:
        return "a positive integer";
    case Kind::Version:
        return "a version like 1.2.3.4";
    case Kind::Email:
        return "an e-mail address";
    case Kind::Decimal:
        return "a decimal number with a point";
    case Kind::Target:
        return "home or shop";
    case Kind::Flag:
        return "0 or 1";
    case Kind::Digits:
        return "digits";
    case Kind::Card:
        return "12 to 19 digits";
    case Kind::Expiry:
        return "month/year";
    case Kind::Csc:
        return "3 or 4 digits";
    case Kind::Allocate:
        return "allocate";
    }
    return "?";
}

// The value of a text field as the client sends it: the percent-encoded text of its query item,
// in Windows-1252. nullopt for a broken escape or a byte outside the code page.
std::optional<std::string> DecodeField(const std::string &raw)
{
    // Only %XX escapes are decoded; every other byte, '+' included, passes through unchanged. The
    // resulting bytes are then converted from Windows-1252 to UTF-8, so "M%FCller" becomes
    // "Müller".
    std::string bytes;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        // Needs two hex digits after '%', so a trailing "%4" or "%zz" makes the whole field
        // invalid.
        if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        bytes += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return Cp1252ToUtf8(bytes);
}

} // namespace

// Always answers with the configured interval. An empty TAN skips the database entirely.
void LabServer::HandleHeartbeat(Exchange &ex)
{
    ex.tan = TextFromBytes(QueryParam(ex.query, "tan"));
    ex.answer = std::to_string(m_settings.heartbeatInterval);
    ex.contentType = "text/plain";
    if (ex.tan.empty())
        return;
    // The UPDATE changes nothing for an unknown TAN. The follow-up lookup records that case only
    // as a reason, and the answer stays the interval.
    m_db->Exec("UPDATE orders SET last_heartbeat = ?, heartbeats = heartbeats + 1 WHERE tan = ?",
               {NowIso(), ex.tan});
    if (m_db->Query("SELECT tan FROM orders WHERE tan = ?", {ex.tan}).empty())
        ex.reason = "heartbeat for an unknown order";
}

void LabServer::HandleLegacy(Exchange &ex)
{
    // Runs in a fixed order: collect parameters, the dealer-list shortcut, script lookup, field
    // checks, the answers that need no order, and then the order checks that lead to the state
    // update.
    const std::string name = ShortRequestName(ex.path);
    ex.contentType = "text/plain";
    // A refusal answers "<Error>" (what the older client looks for) and the reason.
    auto refuse = [&](int64_t code, const std::string &reason, int httpStatus) {
        ex.status = code;
        ex.reason = reason;
        ex.httpStatus = httpStatus;
        ex.answer = "<Error>\r\n" + reason;
    };
    if (name == "heartBeat") {
        HandleHeartbeat(ex);
        return;
    }

    // Parameters from the query (percent-decoded) and from the text fields (percent-encoded query items).
    std::map<std::string, std::string> params;
    // A key that repeats with the same value is accepted, while a different value is refused.
    // Query parameters are taken first, so a text field that contradicts the query is refused too.
    auto take = [&](const std::string &key, const std::string &value) {
        auto [it, added] = params.emplace(key, value);
        if (!added && it->second != value) {
            refuse(102, "parameter \"" + key + "\" comes twice with different values", 400);
            return false;
        }
        return true;
    };
    for (const auto &[key, value] : QueryPairs(ex.query))
        if (!take(TextFromBytes(key), TextFromBytes(value)))
            return;
    for (const auto &p : ex.parts) {
        if (p.header.isFile) {
            refuse(101, "script requests carry text fields only; got the file part \"" + p.header.name + "\"", 400);
            return;
        }
        const auto value = DecodeField(p.value);
        if (!value) {
            refuse(101, "field \"" + p.header.name + "\" is not percent-encoded Windows-1252 text", 400);
            return;
        }
        if (!take(p.header.name, *value))
            return;
    }
    // Returns "" for an absent key, so the code uses params.count wherever absent and empty must
    // be told apart.
    auto param = [&](const std::string &key) {
        auto it = params.find(key);
        return it != params.end() ? it->second : std::string();
    };
    ex.tan = param("tan");

    // The dealer list of the update run (a GET of the configured source address).
    if (param("type") == "picups") {
        // The check ignores the path, so any request with type=picups is answered with the dealer
        // file, provided gid is set and kind is numeric.
        if (!Fits(Kind::Int, param("kind")) || param("gid").empty()) {
            refuse(102, "the dealer list takes gid and a numeric kind", 400);
            return;
        }
        const auto file = DealerFile("Haendler.inf");
        if (file.empty()) {
            refuse(109, "dealer file Haendler.inf missing", 404);
            return;
        }
        const auto bytes = ReadWholeFile(file);
        if (!bytes) {
            refuse(109, "dealer file Haendler.inf cannot be read", 404);
            return;
        }
        ex.answer = *bytes;
        ex.binaryAnswer = true;
        return;
    }

    const auto found = Scripts().find(name);
    // For example, addFeeInfo (folder "fee") must end in "/fee/addFeeInfo.php", and getTAN must
    // end in "/getTAN.php". A missing script and a wrong folder get the same 118 refusal.
    const std::string expectedTail =
        found == Scripts().end() ? std::string()
                                 : (*found->second.folder ? "/" + std::string(found->second.folder) : std::string()) +
                                       "/" + name + ".php";
    if (found == Scripts().end() || ex.path.size() < expectedTail.size() ||
        ex.path.compare(ex.path.size() - expectedTail.size(), expectedTail.size(), expectedTail) != 0) {
        refuse(118, "unknown request " + ex.path, 404);
        return;
    }
    const Script &script = found->second;
    // Walks the table in order, so the first missing or ill-fitting parameter is the one reported.
    for (const Param &p : script.params) {
        auto it = params.find(p.name);
        if (it == params.end()) {
            if (p.required) {
                refuse(102, name + " needs the parameter \"" + p.name + "\"", 400);
                return;
            }
            continue;
        }
        if (!Fits(p.kind, it->second)) {
            refuse(102, "parameter \"" + p.name + "\" of " + name + " must be " + KindName(p.kind) +
                            "; got \"" + it->second + "\"",
                   400);
            return;
        }
    }
    // Runs after the kind checks, so a request that also has a bad value is refused for that value
    // first.
    for (const auto &[key, value] : params) {
        bool known = IsStandardParam(key);
        for (const Param &p : script.params)
            known = known || key == p.name;
        if (!known) {
            refuse(102, name + " takes no parameter \"" + key + "\"", 400);
            return;
        }
    }
    // Each count is 0 or 1. For example, only payktnr and payblz give 2, which is refused, while
    // none or all four pass.
    const size_t debit =
        params.count("payaccount") + params.count("paybank") + params.count("payktnr") + params.count("payblz");
    if (debit != 0 && debit != 4) {
        refuse(102, "direct debit needs payaccount, paybank, payktnr and payblz together", 400);
        return;
    }

    const std::string now = NowIso();
    if (name == "getTAN") {
        // Takes the counter value and inserts the order together. If either step throws, Commit is
        // never reached.
        LabDb::Transaction tx(*m_db);
        const std::string orderId = std::to_string(m_db->NextCounter("orderid", 100001));
        ex.tan = NewTan();
        m_db->Exec(
            "INSERT INTO orders(tan, orderid, state, vendor, created, updated) VALUES(?,?,'issued',?,?,?)",
            {ex.tan, orderId, param("vendor"), now, now});
        tx.Commit();
        ex.answer = ex.tan;
        return;
    }
    if (name == "decrypt" && params.count("id")) {
        std::string reason;
        if (OlderVoucherAnswer(DealerFile("vouchers.xml"), param("id"), ex.answer, reason))
            ex.contentType = "text/xml";
        else
            refuse(120, reason, 200);
        return;
    }
    if (name == "activatevoucher" || name == "validdealervoucher") {
        AnswerOlderVoucher(ex, name == "activatevoucher", params);
        return;
    }
    if (name == "getShippingInfo") {
        const std::string task = param("task");
        if (task != "deliverymethods" && task != "paymentmethods") {
            refuse(102, "task must be deliverymethods or paymentmethods; got \"" + task + "\"", 400);
            return;
        }
        // delmethod must be present exactly when the payment methods are asked for, which is what
        // the != between the two tests expresses.
        if ((task == "paymentmethods") != (params.count("delmethod") != 0)) {
            refuse(102, "delmethod goes with the payment methods only", 400);
            return;
        }
        const std::string fileName = task == "deliverymethods" ? "getDeliveryMethods.xml" : "getPaymentMethods.xml";
        const auto file = DealerFile(fileName);
        const auto bytes = file.empty() ? std::nullopt : ReadWholeFile(file);
        if (!bytes) {
            refuse(109, "dealer file " + fileName + " missing", 404);
            return;
        }
        ex.answer = *bytes;
        ex.contentType = "text/xml";
        return;
    }
    // Only decrypt without an id gets here, since every other script with OrderUse None has
    // already answered above.
    if (script.use == OrderUse::None) {
        ex.answer = "OK";
        return;
    }

    auto rows = m_db->Query("SELECT orderid, state, updated FROM orders WHERE tan = ?", {ex.tan});
    if (rows.empty()) {
        refuse(103, "unknown order (TAN \"" + ex.tan + "\")", 409);
        return;
    }
    const std::string orderId = rows[0].at("orderid");
    // contingent names its order as "oid" and the others as "orderid". db_get_soid is exempt
    // because it carries only the TAN.
    const std::string named = params.count("orderid") ? param("orderid") : param("oid");
    if (script.use != OrderUse::OrderId && named != orderId) {
        refuse(103, "order id \"" + named + "\" does not belong to this TAN", 409);
        return;
    }
    const std::string state = rows[0].at("state");
    const bool open = TakesOrderData(state, rows[0].at("updated"));
    auto wrongState = [&] {
        refuse(104, state == "issued" ? "order was never opened" : "order is " + state, 409);
    };
    switch (script.use) {
    // Stores the target and returns the order id whatever the order's state.
    case OrderUse::OrderId:
        m_db->Exec("UPDATE orders SET target = ?, updated = ? WHERE tan = ?", {param("target"), now, ex.tan});
        ex.answer = orderId;
        return;
    case OrderUse::Open:
        // A repeated openOrder on an order that is already open is accepted and refreshes email
        // and version.
        if (state != "issued" && state != "opened") {
            wrongState();
            return;
        }
        m_db->Exec("UPDATE orders SET state = 'opened', email = ?, version = ?, updated = ? WHERE tan = ?",
                   {param("email"), param("sid"), now, ex.tan});
        ex.answer = "OK";
        return;
    case OrderUse::Close:
        if (!open) {
            wrongState();
            return;
        }
        m_db->Exec("UPDATE orders SET state = 'confirmed', updated = ? WHERE tan = ?", {now, ex.tan});
        ex.answer = "OK";
        return;
    case OrderUse::Abandon:
        // Cancelling or failing is allowed before the order is opened and while it takes data.
        if (state != "issued" && !open) {
            wrongState();
            return;
        }
        m_db->Exec("UPDATE orders SET state = ?, updated = ? WHERE tan = ?",
                   {name == "cancelOrder" ? "cancelled" : "failed", now, ex.tan});
        ex.answer = "OK";
        return;
    case OrderUse::Data:
    case OrderUse::None:
        break;
    }
    if (!open) {
        wrongState();
        return;
    }
    // Accepted without storing anything.
    if (name == "contingent") {
        ex.answer = "status=1";
        return;
    }
    // Stores all parameters, standard ones included, each passed through MaskField, as one JSON
    // object of kind "legacy <name>". PrintOrders later lists these under "legacy". The order then
    // moves to state 'data'.
    JsonObject fields;
    for (const auto &[key, value] : params)
        fields.Str(key, MaskField(key, value));
    m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
               {ex.tan, "legacy " + name, fields.Text(), now});
    m_db->Exec("UPDATE orders SET state = 'data', updated = ? WHERE tan = ?", {now, ex.tan});
    ex.answer = "OK";
}

void LabServer::HandleLegacyUpload(Exchange &ex)
{
    if (!ExpectParts(ex, {{"imgcount", false}, {"uploadfile_0", true}}))
        return;
    // parts[0] is imgcount and parts[1] is the file, in the order passed to ExpectParts.
    ReceivedPart &picture = ex.parts[1];
    int64_t copies = 0;
    // imgcount becomes the copies column; 0 is allowed, negatives are not.
    if (!ParseInt64(ex.parts[0].value, copies) || copies < 0) {
        Refuse(ex, 102, "imgcount is not a number");
        return;
    }
    if (picture.header.fileName.empty() || picture.size <= 0) {
        Refuse(ex, 101, "uploadfile_0 carries no named file");
        return;
    }
    ex.tan = TextFromBytes(QueryParam(ex.query, "tan"));
    // Lookup, numbering, insert and state change run in one transaction. Every early Refuse
    // returns without Commit.
    LabDb::Transaction tx(*m_db);
    auto rows = m_db->Query("SELECT orderid, state, updated FROM orders WHERE tan = ?", {ex.tan});
    if (rows.empty()) {
        Refuse(ex, 103, "unknown order (TAN \"" + ex.tan + "\")");
        return;
    }
    const std::string state = rows[0].at("state");
    if (!TakesOrderData(state, rows[0].at("updated"))) {
        Refuse(ex, 104, state == "issued" ? "order was never opened" : "order is " + state);
        return;
    }
    // Files are numbered in the order they arrive.
    int64_t lfdnr = 0;
    // The next number is the count of files already stored, so the first upload gets 0, the second
    // 1, and so on.
    ParseInt64(m_db->Query("SELECT COUNT(*) AS n FROM files WHERE tan = ?", {ex.tan})[0].at("n"), lfdnr);
    const std::string imageId = NewImageId();
    const std::filesystem::path dir = m_settings.dataDir / "pictures" / rows[0].at("orderid");
    std::filesystem::create_directories(dir);
    // Stored as pictures/<orderid>/<lfdnr>-<imageId><ext> under the data folder.
    const std::filesystem::path target =
        dir / (std::to_string(lfdnr) + "-" + imageId + SafeExtension(picture.header.fileName));
    // Moves the received file into place. If the move fails, it throws before the row is inserted
    // and the transaction is not committed.
    if (std::rename(picture.file.c_str(), target.c_str()) != 0)
        throw std::runtime_error("cannot store the picture as " + target.string());
    // Cleared so that picture.file no longer names the moved file.
    picture.file.clear();
    SyncDirectory(dir);
    // The type is chosen only by extension: ".xml" gives "xml/xml", and anything else gives
    // "image/jpeg".
    const std::string mime = SafeExtension(picture.header.fileName) == ".xml" ? "xml/xml" : "image/jpeg";
    m_db->Exec("INSERT INTO files(tan, lfdnr, image_id, name, origname, size, md5, mimetype, copies, stored_path, "
               "created) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
               {ex.tan, lfdnr, imageId, picture.header.fileName, picture.header.fileName, picture.size, picture.md5,
                mime, copies, target.string(), NowIso()});
    // Only an order in opened or failed moves to uploading; any other state is left unchanged.
    if (state == "opened" || state == "failed")
        m_db->Exec("UPDATE orders SET state = 'uploading', updated = ? WHERE tan = ?", {NowIso(), ex.tan});
    tx.Commit();
    // Returns the lab's LIS id and the new image id in a status document.
    ex.answer = StatusDocument(0, {},
                               "<LisStorageInfo><LisID>" + XmlEscape(m_settings.lisId) + "</LisID><ImageID>" +
                                   imageId + "</ImageID></LisStorageInfo>\r\n");
}

} // namespace labd
