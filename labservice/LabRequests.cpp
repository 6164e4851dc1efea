// Checking the service requests: the form's parts, the document's encoding, the element shapes.

#include "LabServer.h"
#include "LabShapes.h"
#include "LabText.h"
#include "LabXml.h"

#include <pugixml.hpp>

#include <map>

namespace labd {

namespace {

// One accepted request. Its area and name form the lookup key "area/name", and its shape lists the
// element children that DATA must have.
struct RequestSpec
{
    // The first path segment. HandleServiceRequest sends "order" requests to OrderRequest and all
    // others to UpdateRequest.
    const char *area;
    const char *name;
    // Space-separated element names, each with an optional parenthesised list of its own children.
    // Null means ShapeOf builds the shape from kAddressFields.
    const char *shape;
};

// Starts with the opening parenthesis, so appending it directly after CUSTOMER or DELIVERY yields
// "CUSTOMER(EMAIL ...)".
const char *kAddressFields =
    "(EMAIL COMPANY FIRSTNAME NAME ADDRESSLINE1 ADDRESSLINE2 ADDRESSLINE3 CITY LAND LANDID ZIP STATE STATEID "
    "PHONE SALUTATION)";

// The element children of DATA for every request the client sends.
const std::vector<RequestSpec> &Specs()
{
    // Built once, on the first call. Each area/name pair must appear once, because a later entry
    // with the same key would replace the earlier shape in ShapeOf's map.
    static const std::vector<RequestSpec> specs = {
        {"order", "getTAN", "VENDORID TARGET CLIENT"},
        {"order", "canResume", "VENDORID ORDER(TAN) CLIENT"},
        {"order", "openOrder", "VENDORID CLIENTTYPE ORDER(TAN ORDERID FILESTOSEND) CLIENT CUSTOMER(EMAIL)"},
        {"order", "isFileOnServer", "VENDORID ORDER(TAN) FILE(MD5 LFDNR) CLIENT"},
        {"order", "clone",
         "VENDORID ORDER(TAN) FILE(IMAGEID LFDNR ORIGNAME FILENAME FOLDER) PRODUCT(ID COUNT NAME "
         "SINGLEPRICE) "
         "CROPPING(TYPE COORDS(LEFT TOP RIGHT BOTTOM)) CLIENT"},
        {"order", "addVoucherInfos",
         "VENDORID CUSTOMER(ID PIN) ORDER(TAN ORDERID VENDORID) "
         "VOUCHER(ID DESCRIPTION PRODUCT(ID? USEPRINTS SINGLEPRICE)) CLIENT"},
        {"order", "addFTVoucherInfos",
         "VENDORID CUSTOMER(ID PIN) ORDER(TAN ORDERID VENDORID) "
         "VOUCHER(ID DESCRIPTION PRODUCT(USE(FREEPRINTS VALUE)) ORDER(USE(VALUE))) CLIENT"},
        {"order", "addPaymentInfos",
         "VENDORID CLIENTTYPE ORDER(TAN ORDERID) PAYMENT(ID NAME FEE?(ID NAME PRODID COUNT VALUE) "
         "CARD?(NAMEONCARD NUMBER VALIDTILL CSC INSTITUTE TYPE ISSUENR VALIDFROM) "
         "DEBIT?(ACCOUNT NUMBER INSTITUTE BLZ IBAN? BIC?)) CLIENT"},
        {"order", "addShippingInfos",
         "VENDORID CLIENTTYPE ORDER(TAN ORDERID) SHIPPING(ID NAME FEE?(ID NAME PRODID COUNT VALUE)) "
         "FEE?(ID NAME PRODID COUNT VALUE) CLIENT"},
        {"order", "addPickupInfos",
         "VENDORID CLIENTTYPE ORDER(TAN ORDERID) PICKUP(TITLE ID NAME ADDRESSLINE1 ADDRESSLINE2 ADDRESSLINE3 "
         "CITY LAND LANDID ZIP STATE STATEID PHONE FAX EMAIL) CLIENT"},
        {"order", "addCustomerInfos", nullptr},
        {"order", "addDeliveryInfos", nullptr},
        {"order", "addExtraInfos", "VENDORID CLIENTTYPE ORDER(TAN ORDERID EXTRAINFOS) CLIENT"},
        {"order", "addFeeInfos",
         "VENDORID CLIENTTYPE ORDER(TAN ORDERID) FEES(FEE(ID NAME PRODID COUNT VALUE)) CLIENT"},
        {"order", "addOptionInfos",
         "VENDORID CLIENTTYPE ORDER(TAN ORDERID) OPTIONS(OPTION(ID NAME IMGNR VALUE)) CLIENT"},
        {"order", "callContingent",
         "VENDORID ORDER(ORDERID TAN) CUSTOMER(CUSTOMERID) "
         "CONTINGENT(TASK DRYRUN PRODUCTLINE CONTINGENTID AMOUNT VOUCHERCODE) CLIENT"},
        {"order", "confirmOrder", "VENDORID CLIENTTYPE ORDER(TAN ORDERID COMPLETE) CLIENT"},
        {"order", "cancelOrder", "VENDORID CLIENTTYPE ORDER(TAN ORDERID REASONID REASON) CLIENT"},
        {"order", "failureOrder", "VENDORID CLIENTTYPE ORDER(TAN ORDERID REASONID REASON) CLIENT"},
        {"order", "calc", "VENDORID ZIPPED CLIENT"},
        {"order", "decryptFTVoucher", "VENDORID ZIPPED CUSTOMER(ID PIN) ORDER(VENDORID) VOUCHER(ID) CLIENT"},
        {"updates", "getServiceHosts", "CLIENTTYPE CLIENT"},
        {"updates", "getLIS", "CLIENTTYPE CLIENT"},
        {"updates", "registerClient", "VENDORID CLIENT OS(VERSION INFO KERNEL)"},
        {"updates", "isValidVersion", "VENDORID VERSION CLIENTTYPE PROTOCOL CLIENT"},
        {"updates", "getClientVersionInfo", "VENDORID CLIENTTYPE PROTOCOL CLIENT"},
        {"updates", "getProductListVersion", "VENDORID PICKUPID PRODUCTLINE CLIENTTYPE CLIENT"},
        {"updates", "getProducts", "VENDORID PICKUPID PRODUCTLINE CLIENTTYPE CLIENT"},
        {"updates", "getPickupListVersion", "VENDORID CLIENTTYPE CLIENT"},
        {"updates", "getPickups", "VENDORID CLIENTTYPE ZIPPED CLIENT"},
        {"updates", "getFEEs", "VENDORID ZIPPED CLIENT"},
        {"updates", "getLanguages", "VENDORID CLIENTTYPE CLIENT"},
        {"updates", "getLangDef", "OWNERID VENDORID CLIENTTYPE LANG CLIENT"},
        {"updates", "getLocaleInf", "VENDORID CLIENTTYPE CLIENT"},
        {"updates", "getTermsAndConditions", "VENDORID CLIENTTYPE LANG CLIENT"},
        {"updates", "getTextTemplate", "VENDORID CLIENTTYPE LANG DELIVERYID TYPEID CLIENT"},
        {"updates", "getDealerLogo", "VENDORID LOGOTYPE CLIENTTYPE CLIENT"},
        {"updates", "getAdditionalFiles", "VENDORID FILE(ID) CLIENT"},
        {"updates", "getAvailCountries", "VENDORID ZIPPED CLIENT"},
        {"updates", "getPaymentCountries", "VENDORID CLIENTTYPE CLIENT"},
        {"updates", "getDeliveryCountries", "VENDORID CLIENTTYPE SRCLAND CLIENT"},
        {"updates", "getDeliveryMethods",
         "VENDORID CLIENTTYPE SRCLAND DESTLAND PRODUCTTOTAL ORDERWEIGHT CLIENT"},
        {"updates", "getPaymentMethods", "VENDORID CLIENTTYPE SRCLAND DESTLAND DELIVERYMETHOD CLIENT"},
        {"updates", "getProductlines", "VENDORID CLIENTTYPE CUSTOMERID PICKUPID VOUCHERCODE CLIENT"},
        {"updates", "getAvailableCountriesOfStorefronts", "VENDORID ZIPPED CLIENT"},
        {"updates", "getStorefronts", "ZIPPED VENDORID CUSTOMER(LANDID ZIP CITY) ORDER(SENDTO) CLIENT"},
        {"updates", "getStorefrontInfos", "ZIPPED VENDORID PICKUP(ID) CLIENT"},
        {"updates", "getStorefrontSettings", "ZIPPED VENDORID CLIENT"},
        {"updates", "getLayoutList", "ZIPPED VENDORID CLIENT"},
        {"updates", "getLayout", "VENDORID REQUESTLIST CLIENT"},
    };
    return specs;
}

// Returns the parsed shape for "area/name", or null for a request that is not listed. The pointer
// refers into a static map and stays valid for the life of the program.
const std::vector<ShapeNode> *ShapeOf(const std::string &area, const std::string &name)
{
    // The initialising lambda parses every shape once, at the first lookup; later calls only
    // search the map.
    static const std::map<std::string, std::vector<ShapeNode>> parsed = [] {
        std::map<std::string, std::vector<ShapeNode>> m;
        for (const auto &spec : Specs()) {
            std::string shape;
            if (spec.shape)
                shape = spec.shape;
            else // customer and delivery address share their fields
                shape = std::string("VENDORID CLIENTTYPE ORDER(TAN ORDERID) ") +
                        (std::string(spec.name) == "addCustomerInfos" ? "CUSTOMER" : "DELIVERY") +
                        kAddressFields + " CLIENT";
            m[std::string(spec.area) + "/" + spec.name] = ParseShape(shape);
        }
        return m;
    }();
    auto it = parsed.find(area + "/" + name);
    return it == parsed.end() ? nullptr : &it->second;
}

} // namespace

// Decodes the part into ex.xml using ex.xmlEncoding. On text that does not decode, or on too many
// elements, it refuses with 102 and returns false.
bool LabServer::DecodeXmlPart(Exchange &ex, const ReceivedPart &part)
{
    auto text = DecodeDocument(part.value, part.header.isFile, ex.xmlEncoding);
    // Recorded before the checks, so the kind of part is known even when the request is refused.
    ex.xmlPart = part.header.isFile ? "file" : "text";
    if (!text) {
        Refuse(ex, 102, "request document is not valid " + ex.xmlEncoding + " text");
        return false;
    }
    ex.xml = std::move(*text);
    // The element count is checked on the decoded text, before any document tree is built from it.
    if (CountElements(ex.xml) > kMaxDocumentElements) {
        Refuse(ex, 102, "request document has more than " + std::to_string(kMaxDocumentElements) + " elements");
        return false;
    }
    return true;
}

// Records the document and the TAN of a request without judging it. Nothing is refused here; each
// failure just leaves the values empty.
void LabServer::NoteDocument(Exchange &ex)
{
    const ReceivedPart *part = ex.Part("XML");
    if (!part)
        return;
    auto text = DecodeDocument(part->value, part->header.isFile, ex.xmlEncoding);
    ex.xmlPart = part->header.isFile ? "file" : "text";
    // Text that does not decode leaves ex.xml empty, so the parse below fails and no TAN is read.
    ex.xml = text.value_or(std::string());
    pugi::xml_document doc;
    if (doc.load_buffer(ex.xml.data(), ex.xml.size(), pugi::parse_default, pugi::encoding_utf8))
        ex.tan = Leaf(doc.document_element(), "ORDER/TAN");
    // The query parameter "tan" is used only when the document gives no TAN.
    if (ex.tan.empty())
        ex.tan = QueryParam(ex.query, "tan");
}

// The checks run in a fixed order, and the first failure refuses the request and stops: known
// request, parts, encoding and size, XML, root, shape, vendor. Only then is the request
// dispatched.
void LabServer::HandleServiceRequest(Exchange &ex, const std::string &area, const std::string &name)
{
    const std::vector<ShapeNode> *shape = ShapeOf(area, name);
    if (!shape) {
        // For an unknown request, 404 is also passed to Refuse, unlike the other refusals here.
        Refuse(ex, 118, "unknown request " + ex.path, 404);
        return;
    }
    // calc is listed in Specs, so it passes the lookup, but it goes to Calc before any of the part
    // checks below.
    if (name == "calc") {
        Calc(ex);
        return;
    }
    // The XML document travels as the file part "XML" on paths with "add" after their first character,
    // otherwise as the text field "XML"; the host list request is a plain request whose query items
    // arrive as text fields before the document, which is always a file part there.
    const bool plainRequest = name == "getServiceHosts";
    // The search starts at index 1, so only an "add" after the first character counts:
    // "/order/addFeeInfos" wants a file part and "/order/getTAN" a text field.
    const bool wantFile = plainRequest || ex.path.find("add", 1) != std::string::npos;
    const ReceivedPart *xmlPart = nullptr;
    // The first part named XML is taken as the document. Every other part is refused, including a
    // second XML part; on the plain request only, text fields before the document are allowed.
    for (size_t i = 0; i < ex.parts.size(); ++i) {
        const ReceivedPart &p = ex.parts[i];
        if (p.header.name == "XML" && !xmlPart) {
            xmlPart = &p;
            continue;
        }
        if (!plainRequest || xmlPart || p.header.isFile) {
            Refuse(ex, 101,
                   "unexpected part \"" + p.header.name + "\"" +
                       (plainRequest ? "" : ": this request carries only the part \"XML\""));
            return;
        }
    }
    if (!xmlPart) {
        Refuse(ex, 101, "missing part \"XML\"");
        return;
    }
    // On the plain request wantFile is true, so its document must be a file part.
    if (xmlPart->header.isFile != wantFile) {
        Refuse(ex, 101,
               std::string("part \"XML\" must be ") +
                   (wantFile ? "a file part (file name \"XML\")" : "a text field") + " on " + ex.path);
        return;
    }
    if (wantFile && xmlPart->header.fileName != "XML") {
        Refuse(ex, 101, "file part \"XML\" must announce the file name \"XML\"");
        return;
    }
    if (!DecodeXmlPart(ex, *xmlPart))
        return;

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(
        ex.xml.data(), ex.xml.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed) {
        Refuse(ex, 102,
               std::string("broken XML: ") + parsed.description() + " at offset " +
                   std::to_string(parsed.offset));
        return;
    }
    pugi::xml_node data = doc.document_element();
    if (std::string(data.name()) != "DATA") {
        Refuse(ex, 102, std::string("root element is ") + data.name() + ", not DATA");
        return;
    }
    // An empty result means DATA's children match the request's shape. Otherwise the text
    // describes the mismatch and goes into the refusal.
    std::string shapeError = CheckShape(data, *shape, "/DATA");
    if (!shapeError.empty()) {
        Refuse(ex, 102, "request shape: " + shapeError);
        return;
    }
    // Overwrites any TAN set earlier, now taking it from the checked document.
    ex.tan = Leaf(data, "ORDER/TAN");
    const std::string clientVendor = Leaf(data, "CLIENT/VENDORID");
    // The vendor check applies only when a vendor id is configured; with an empty setting any
    // CLIENT/VENDORID is accepted, even a missing one.
    if (!m_settings.vendorId.empty() && clientVendor != m_settings.vendorId) {
        Refuse(ex, 108, "unknown vendor id \"" + clientVendor + "\"");
        return;
    }
    // The voucher and storefront handlers get the request first. Each returns true when it has
    // answered, and that ends the handling.
    if (VoucherRequest(ex, name, data) || StorefrontRequest(ex, name, data))
        return;
    if (area == "order")
        OrderRequest(ex, name, data);
    else
        UpdateRequest(ex, name, data);
}

} // namespace labd
