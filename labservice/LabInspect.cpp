/*
 * Renders the orders and the request record stored under a data folder as text on a stream.
 * PrintOrders writes either one summary line per order or a JSON array in which each order object
 * also gathers its infos rows, its files and its requests. PrintRequests writes the requests table
 * as a JSON array, starting after a given id. Each call opens its own LabDb on the folder and
 * queries it with bound parameters. IntOrNull and FileJson turn single values and rows into JSON
 * text that the callers embed raw.
 */
#include "LabInspect.h"

#include "LabDb.h"
#include "LabText.h"

#include <map>
#include <vector>

namespace labd {

namespace {

// Gives a JSON number when ParseInt64 accepts the text and the literal null otherwise, so a column
// that is empty or not numeric still yields valid JSON instead of a bare word.
std::string IntOrNull(const std::string &text)
{
    int64_t v = 0;
    return ParseInt64(text, v) ? std::to_string(v) : "null";
}

// Reads every column with at(), so a files row that lacks any of these columns throws
// std::out_of_range. Only lfdnr and size become JSON numbers; prices, copies and crop edges stay
// strings exactly as stored.
std::string FileJson(const DbRow &f)
{
    JsonObject product, crop, file;
    product.Str("id", f.at("product_id"))
        .Str("name", f.at("product_name"))
        .Str("singlePrice", f.at("single_price"))
        .Str("currency", f.at("currency"))
        .Str("fulfiller", f.at("fulfiller"));
    crop.Str("type", f.at("crop_type"))
        .Str("left", f.at("crop_left"))
        .Str("top", f.at("crop_top"))
        .Str("right", f.at("crop_right"))
        .Str("bottom", f.at("crop_bottom"));
    file.Raw("lfdnr", IntOrNull(f.at("lfdnr"))).Str("imageId", f.at("image_id"));
    // An empty cloned_from is shown as null rather than "", which separates an original from a
    // clone.
    if (f.at("cloned_from").empty())
        file.Null("clonedFrom");
    else
        file.Str("clonedFrom", f.at("cloned_from"));
    file.Str("name", f.at("name"))
        .Str("origName", f.at("origname"))
        .Raw("size", IntOrNull(f.at("size")))
        .Str("md5", f.at("md5"))
        .Str("mimeType", f.at("mimetype"))
        .Str("folder", f.at("folder"))
        .Raw("product", product.Text())
        .Str("copies", f.at("copies"))
        .Raw("crop", crop.Text())
        .Str("quality", f.at("quality"))
        .Str("customerImages", f.at("customer_images"))
        .Str("storedPath", f.at("stored_path"));
    return file.Text();
}

} // namespace

void PrintOrders(const std::filesystem::path &dataDir, const InspectFilter &filter, bool summary,
                 std::ostream &out)
{
    LabDb db(dataDir, true);
    // Without a TAN, every order is listed, sorted numerically by orderid, so "9" comes before
    // "10". With a TAN, the one value is matched against both the tan and the orderid columns, so
    // either can be given.
    auto orders = filter.tan.empty() ? db.Query("SELECT * FROM orders ORDER BY CAST(orderid AS INTEGER)")
                                     : db.Query("SELECT * FROM orders WHERE tan = ? OR orderid = ?",
                                                {filter.tan, filter.tan});
    if (summary) {
        for (const auto &o : orders) {
            // COUNT(*) always returns exactly one row, so n[0] exists even when the order has no
            // files.
            auto n = db.Query("SELECT COUNT(*) AS n FROM files WHERE tan = ?", {o.at("tan")});
            // Example line: "100001  AB12  data  files 2/5  a@b". Here 2 is the number of stored
            // files and 5 is files_to_send, or "?" when that column is empty.
            out << o.at("orderid") << "  " << o.at("tan") << "  " << o.at("state") << "  files "
                << n[0].at("n") << "/" << (o.at("files_to_send").empty() ? "?" : o.at("files_to_send"))
                << "  " << o.at("email") << "\n";
        }
        return;
    }
    std::vector<std::string> items;
    for (const auto &o : orders) {
        const std::string &tan = o.at("tan");
        JsonObject obj;
        obj.Str("tan", tan)
            .Str("orderId", o.at("orderid"))
            .Str("state", o.at("state"))
            .Str("vendor", o.at("vendor"))
            .Str("orderVendor", o.at("order_vendor"))
            .Str("target", o.at("target"))
            .Str("clientType", o.at("clienttype"))
            .Str("version", o.at("version"))
            .Str("engine", o.at("engine"))
            .Str("lang", o.at("lang"))
            .Str("currency", o.at("currency"))
            .Str("email", o.at("email"))
            .Raw("filesToSend", IntOrNull(o.at("files_to_send")))
            .Str("reasonId", o.at("reason_id"))
            .Str("reason", o.at("reason"))
            .Str("created", o.at("created"))
            .Str("updated", o.at("updated"))
            .Str("lastHeartbeat", o.at("last_heartbeat"))
            .Raw("heartbeats", IntOrNull(o.at("heartbeats")));

        // Groups the infos rows by kind. ORDER BY id keeps each list in arrival order, so back()
        // is the newest entry of that kind.
        std::map<std::string, std::vector<std::string>> infos;
        for (const auto &i : db.Query("SELECT kind, json FROM infos WHERE tan = ? ORDER BY id", {tan}))
            infos[i.at("kind")].push_back(i.at("json"));
        // Single facts keep their latest value; lists keep every entry in order.
        for (const char *kind : {"customer", "delivery", "payment", "shipping", "pickup", "extra"}) {
            // A kind with no rows becomes null. A kind that is present always has at least one
            // entry, so back() is valid.
            auto it = infos.find(kind);
            if (it == infos.end())
                obj.Null(kind);
            else
                obj.Raw(kind, it->second.back());
        }
        // List kinds are emitted under plural keys, each as a JSON array, and as [] when the order
        // has none.
        for (auto [kind, key] :
             std::vector<std::pair<const char *, const char *>>{{"fee", "fees"},
                                                                {"option", "options"},
                                                                {"voucher", "vouchers"},
                                                                {"contingent", "contingents"}}) {
            auto it = infos.find(kind);
            obj.Raw(key, JsonArray(it == infos.end() ? std::vector<std::string>{} : it->second));
        }
        // Rows stored by HandleLegacy have the kind "legacy <script>". rfind at 0 is a prefix
        // test, and substr(7) drops the 7 characters of "legacy ", so "legacy addFeeInfo" becomes
        // "addFeeInfo". Because the map is sorted, the entries come grouped by script name in
        // alphabetical order and by id within each script.
        std::vector<std::string> legacy;
        for (const auto &[kind, list] : infos)
            if (kind.rfind("legacy ", 0) == 0)
                for (const auto &j : list)
                    legacy.push_back(JsonObject().Str("request", kind.substr(7)).Raw("fields", j).Text());
        obj.Raw("legacy", JsonArray(legacy));

        std::vector<std::string> files;
        // Files come in lfdnr order, which is the order HandleLegacyUpload numbered them as they
        // arrived.
        for (const auto &f : db.Query("SELECT * FROM files WHERE tan = ? ORDER BY lfdnr", {tan}))
            files.push_back(FileJson(f));
        obj.Raw("files", JsonArray(files));

        std::vector<std::string> requests;
        for (const auto &r :
             db.Query("SELECT id, time, request, http_status, status, reason FROM requests WHERE tan = ? "
                      "ORDER BY id",
                      {tan}))
            requests.push_back(JsonObject()
                                   .Raw("id", IntOrNull(r.at("id")))
                                   .Str("time", r.at("time"))
                                   .Str("request", r.at("request"))
                                   .Raw("httpStatus", IntOrNull(r.at("http_status")))
                                   .Raw("status", IntOrNull(r.at("status")))
                                   .Str("reason", r.at("reason"))
                                   .Text());
        obj.Raw("requests", JsonArray(requests));
        items.push_back(obj.Text());
    }
    // Writes the items comma-separated with no trailing comma. No matching orders gives "[\n]\n".
    out << "[\n";
    for (size_t i = 0; i < items.size(); ++i)
        out << items[i] << (i + 1 < items.size() ? ",\n" : "\n");
    out << "]\n";
}

// Lists the requests with an id above sinceId. An empty tan or request turns that filter off
// through "? = ''", which is why each filter value is bound twice.
void PrintRequests(const std::filesystem::path &dataDir, const InspectFilter &filter, std::ostream &out)
{
    LabDb db(dataDir, true);
    auto rows =
        db.Query("SELECT * FROM requests WHERE id > ? AND (? = '' OR tan = ?) AND (? = '' OR request = ?) "
                 "ORDER BY id",
                 {filter.sinceId, filter.tan, filter.tan, filter.request, filter.request});
    out << "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        JsonObject obj;
        obj.Raw("id", IntOrNull(r.at("id")))
            .Str("time", r.at("time"))
            .Str("method", r.at("method"))
            .Str("path", r.at("path"))
            .Str("query", r.at("query"))
            .Str("request", r.at("request"))
            .Str("tan", r.at("tan"))
            .Raw("httpStatus", IntOrNull(r.at("http_status")))
            .Raw("status", IntOrNull(r.at("status")))
            .Str("reason", r.at("reason"))
            .Raw("fields", r.at("fields").empty() ? "[]" : r.at("fields"))
            .Str("xml", r.at("xml"))
            .Str("xmlPart", r.at("xml_part"))
            .Str("xmlEncoding", r.at("xml_encoding"))
            .Str("answer", r.at("answer"));
        // Each object is written as soon as it is built, unlike PrintOrders, which collects all
        // items first.
        out << obj.Text() << (i + 1 < rows.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

} // namespace labd
