#pragma once
// The order service: HTTP(S) on cpp-httplib behind the service's own connection front (LabFront), request
// checking, and the order, upload and update requests. Requests are answered on the front's worker
// threads; the database serialises them.

#include "LabDb.h"
#include "LabFaults.h"
#include "LabMultipart.h"
#include "LabSettings.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
} // namespace httplib
namespace pugi {
class xml_node;
class xml_document;
}

namespace labd {

class LabFront;

// ".jpg" of a file name, lower case; ".bin" when it has none or an odd one.
std::string SafeExtension(const std::string &name);

// One received form part: text parts and XML file parts stay in memory, pictures go to a file.
struct ReceivedPart
{
    PartHeader header;
    int64_t size = 0;
    std::string md5;
    std::string value;
    std::filesystem::path file;
};

// A request as received and, once handled, as answered; one row of the request record.
struct Exchange
{
    std::string method, path, query, remote, tan;
    std::vector<ReceivedPart> parts;
    std::string xml, xmlPart, xmlEncoding; // decoded request document and how it travelled
    int httpStatus = 200;
    int64_t status = 0;
    std::string reason;
    std::string answer;
    std::string contentType = "text/xml; charset=UTF-8";
    bool closeConnection = false;
    bool binaryAnswer = false; // not copied into the record
    std::vector<std::string> exitPoints;

    const ReceivedPart *Part(const std::string &name) const;
};

class LabServer
{
public:
    explicit LabServer(LabSettings settings);
    ~LabServer();
    LabServer(const LabServer &) = delete;
    LabServer &operator=(const LabServer &) = delete;

    int Bind(); // returns the port, writes the port file; throws std::runtime_error
    void Run(); // serves until Stop()
    void Stop();
    std::string SelfUrl() const;
    FaultTable &Faults() { return m_faults; }

    // Answer helpers shared by the request handlers.
    static std::string StatusDocument(int64_t code, const std::string &message,
                                      const std::string &inner = {});
    void Refuse(Exchange &ex, int64_t code, const std::string &reason, int httpStatus = 200);
    // Checks that the form holds exactly these parts in this order (name, file part or not).
    bool ExpectParts(Exchange &ex, const std::vector<std::pair<std::string, bool>> &expected);

private:
    void HandlePost(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader &reader);
    void HandleGet(const httplib::Request &req, httplib::Response &res);
    Exchange Begin(const httplib::Request &req, const char *method, FiredFaults &fired);
    void AnswerByRule(Exchange &ex, const FaultRule &rule);
    void HandleAdmin(const httplib::Request &req, httplib::Response &res, const std::string &body);
    bool ReadForm(const httplib::Request &req, const httplib::ContentReader &reader, Exchange &ex,
                  bool isUpload, int64_t dropAfter);
    void Dispatch(Exchange &ex);
    void Finish(const httplib::Request &req, httplib::Response &res, Exchange &ex);
    void Record(const Exchange &ex);
    void ExitAt(Exchange &ex, const std::string &point);

    // Service requests ("/order/..." and "/updates/..."), in LabRequests.cpp.
    void HandleServiceRequest(Exchange &ex, const std::string &area, const std::string &name);
    bool DecodeXmlPart(Exchange &ex, const ReceivedPart &part);
    // Keeps the document and its TAN in the record of a request a fault rule answers unchecked.
    void NoteDocument(Exchange &ex);
    // Order state, in LabOrders.cpp.
    void OrderRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data);
    // Whether an order in this state takes uploads, data and the closing requests: an open order, and a
    // failed one until its resume time (counted from `updated`) is over.
    bool TakesOrderData(const std::string &state, const std::string &updated) const;
    void Calc(Exchange &ex);
    // Upload to the storage server, in LabUpload.cpp.
    void HandleUpload(const httplib::Request &req, Exchange &ex);
    void RemoveUnreferencedPictures(const std::vector<std::string> &paths);
    // "/updates/..." answers from the dealer folder, in LabUpdates.cpp.
    void UpdateRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data);
    // The dealer's layouts, in LabLayouts.cpp: the layout list made from the dealer folder's "Layouts"
    // (nullopt when it has none), and the package of the layouts a request names.
    std::optional<std::string> LayoutList() const;
    void LayoutPackage(Exchange &ex, const pugi::xml_node &data);
    // Program updates: "/downloads/<name>" from the dealer's "downloads" folder, and "$SELF/" in
    // "Update.inf" made this server's address, in LabDownloads.cpp.
    void HandleDownload(Exchange &ex, const std::string &name);
    std::string ExpandSelf(const std::string &text) const;
    // Vouchers, product lines and contingents of the dealer folder, in LabVouchers.cpp. VoucherRequest
    // answers false for a request it leaves to the others.
    void CreateVoucherTables();
    bool VoucherRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data);
    void RecordVoucherUse(const std::string &tan, const pugi::xml_node &data);
    // What keeps the order tan from using these amounts of the voucher code: the reason, or empty when
    // the dealer's voucher has enough left (or is not one of the dealer's). Counted against the voucher
    // are the other confirmed orders and, unless confirmedOnly, the reservations of the other
    // unfinished orders.
    std::string VoucherShortfall(const std::string &tan, const std::string &code, int64_t prints, double value,
                                 double orderValue, bool confirmedOnly);
    // An order in this state holds what it registered of a voucher: confirmed, or not finished and not
    // expired (issued or open and touched within the resume time, or failed and still resumable).
    bool HoldsVoucher(const std::string &state, const std::string &updated) const;
    void AnswerVoucher(Exchange &ex, const pugi::xml_node &data);
    // The older protocol's activation (activation true) and check of a voucher of "vouchers.xml".
    void AnswerOlderVoucher(Exchange &ex, bool activation, const std::map<std::string, std::string> &params);
    bool LoadProductLines(pugi::xml_document &lines);
    void BookContingent(Exchange &ex, const pugi::xml_node &data);
    // The storefront locator's countries and storefronts from "storefronts.xml", in LabStorefronts.cpp;
    // false for a request it leaves to the others.
    bool StorefrontRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data);
    // Keep-alive and the older script requests, in LabLegacy.cpp.
    void HandleHeartbeat(Exchange &ex);
    void HandleLegacy(Exchange &ex);
    // The older protocol's picture upload (imgcount and the picture, the TAN in the URL).
    void HandleLegacyUpload(Exchange &ex);

    std::string NewTan();
    std::string NewImageId();
    std::string MaskSecrets(const std::string &xml) const;
    // Card numbers, security codes and account numbers of the older script requests.
    static bool IsSecretField(const std::string &name);
    std::string MaskField(const std::string &name, const std::string &value) const;
    std::string MaskQuery(const std::string &query) const;
    // Drops the entries of the record beyond its age and size limits.
    void PruneRecord();
    std::filesystem::path DealerFile(const std::string &name) const;
    // The file of the vendor a request names ("vendors/<VENDORID>/" of the dealer folder), else the
    // dealer's own; in LabVendors.cpp.
    std::filesystem::path VendorFile(const std::string &name, const pugi::xml_node &data) const;

    LabSettings m_settings;
    std::unique_ptr<LabDb> m_db;
    std::unique_ptr<LabFront> m_http;
    FaultTable m_faults;
    int m_port = 0;
    std::mutex m_exitMutex;
    std::set<const void *> m_exitAfterAnswer;
    std::mutex m_largeForms;
    int64_t m_recordBytes = -1; // -1: not counted yet
    std::chrono::system_clock::time_point m_lastAgePrune;
};

} // namespace labd
