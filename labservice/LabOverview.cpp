/*
 * Builds the HTML order overview that the customer sees from a client's order document; it also
 * holds a small JSON string lookup and the test for an order document. OrderOverviewPage walks the
 * document in a fixed order: the heading and order number, the customer address, one table row per
 * image, and then a second table with the picture subtotal, the document's fees, the caller's
 * charges, the vouchers and the final total. Money is read by Cents into whole cents, summed as
 * integers and written back by Amount, so the total shown equals the sum of the rows shown. Labels
 * come from one of two Texts tables, chosen by the document's language.
 */
#include "LabOverview.h"

#include "LabText.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace labd {

namespace {

// One label set per language. Both tables fill the fields in the same order, and OrderOverviewPage
// puts the labels into the page unescaped.
struct Texts
{
    const char *title, *check, *thanks, *orderNumber, *customer, *picture, *product, *copies, *single,
        *sum, *pictures, *voucher, *total, *totalBeforeVoucher, *shippingLater;
};

const Texts kGerman = {"Ihre Bestellung",
                       "Bitte prüfen Sie Ihre Bestellung.",
                       "Vielen Dank für Ihre Bestellung.",
                       "Auftragsnummer",
                       "Besteller",
                       "Bild",
                       "Artikel",
                       "Anzahl",
                       "Einzelpreis",
                       "Summe",
                       "Bilder und Artikel",
                       "Gutschein",
                       "Gesamtbetrag",
                       "Gesamtbetrag ohne Gutschein",
                       "zuzüglich Versand nach Ihrer Wahl"};
const Texts kEnglish = {"Your order",
                        "Please check your order.",
                        "Thank you for your order.",
                        "Order number",
                        "Ordered by",
                        "Picture",
                        "Product",
                        "Copies",
                        "Unit price",
                        "Sum",
                        "Pictures and products",
                        "Voucher",
                        "Total",
                        "Total without the voucher",
                        "plus shipping as chosen"};

// Cents of a decimal text ("0.15", "2,95"); text that is no amount counts nothing.
long long Cents(std::string text)
{
    // A decimal comma becomes a point, so strtod reads "2,95" as 2.95, which is 295 cents.
    for (char &c : text)
        if (c == ',')
            c = '.';
    if (text.empty())
        return 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number. "2.95 EUR" stops at the space and counts 0, and so do
    // "inf", "nan" and values above 1e12; that limit keeps value*100 well inside long long.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 1e12)
        return 0;
    // Rounds to the nearest cent, so the small binary error in "0.15"*100 still gives 15.
    return std::llround(value * 100);
}

// Writes cents as units, a point and two digits, followed by a space and the escaped currency when
// one is given.
std::string Amount(long long cents, const std::string &currency)
{
    const bool negative = cents < 0;
    const long long a = negative ? -cents : cents;
    // Works on the magnitude so the sign is printed once: -5 gives "-0.05", 1234 gives "12.34" and
    // 700 gives "7.00".
    std::string text = (negative ? "-" : "") + std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") +
                       std::to_string(a % 100);
    return currency.empty() ? text : text + " " + XmlEscape(currency);
}

// The client escapes the customer's values before they become attributes (so they travel escaped
// twice); the page shows what the customer typed.
std::string CustomerText(const pugi::xml_node &customer, const char *name)
{
    // Only these five named entities are undone; numeric references such as "&#38;" pass through
    // unchanged.
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const std::string_view text = customer.attribute(name).value();
    std::string out;
    // One left-to-right pass that skips past each matched entity, so "&amp;lt;" yields "&lt;" and
    // only one level is undone. Typed "A&B" reaches this point as "A&amp;B" after pugixml's own
    // unescaping and leaves as "A&B", which callers must escape again.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto &[entity, c] : kEntities)
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Puts the text into the cell as it is; callers escape document values before passing them.
std::string Cell(const std::string &text, const char *align = "left")
{
    return std::string("<td style=\"text-align:") + align + "\">" + text + "</td>";
}

} // namespace

// Searches for the exact text "key":" with no space around the colon and reads up to the first
// unescaped quote. With no closing quote the result is empty.
std::string JsonStringField(std::string_view json, std::string_view key)
{
    const std::string marker = "\"" + std::string(key) + "\":\"";
    const size_t at = json.find(marker);
    if (at == std::string_view::npos)
        return {};
    std::string out;
    for (size_t i = at + marker.size(); i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character ends the scan, and the result is then empty.
        if (++i >= json.size())
            break;
        const char e = json[i];
        if (e == 'u' && i + 4 < json.size()) {
            const unsigned code = unsigned(std::strtoul(std::string(json.substr(i + 1, 4)).c_str(), nullptr, 16));
            i += 4;
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        } else {
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
    }
    return {};
}

bool IsOrderDocument(const pugi::xml_node &root)
{
    return std::string(root.name()) == "DATA" && root.child("Images");
}

std::string OrderOverviewPage(const pugi::xml_node &root, long long type, const std::vector<OverviewCharge> &charges)
{
    // Only the exact value "DE" selects German; a missing Creator or LANG gives English.
    const Texts &t = std::string(root.child("Creator").attribute("LANG").value()) == "DE" ? kGerman : kEnglish;
    // Only type 41 counts as after sending. Any other type shows the request to check the order
    // and the shipping note, and hides the order number.
    const bool afterSending = type == 41;
    const std::string currency = root.child("Price").attribute("Cur").value();
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(t.title) +
                       "</title></head>\n<body>\n<h1>" + t.title + "</h1>\n";
    const pugi::xml_node order = root.child("Order");
    page += "<p>" + std::string(afterSending ? t.thanks : t.check);
    const std::string id = order.attribute("ID").value();
    if (afterSending && !id.empty())
        page += "<br>" + std::string(t.orderNumber) + ": <b>" + XmlEscape(id) + "</b>";
    const std::string date = order.attribute("Date").value();
    if (!date.empty())
        page += "<br>" + XmlEscape(date);
    page += "</p>\n";

    const pugi::xml_node customer = root.child("Customer");
    std::string who;
    // Adds one escaped address line and skips empty values, so no blank <br> lines appear.
    const auto line = [&who](const std::string &text) {
        if (!text.empty())
            who += (who.empty() ? "" : "<br>") + XmlEscape(text);
    };
    // Joins the unescaped values with single spaces and drops empty ones, so Salut, FirstName and
    // Name become one line.
    const auto joined = [&customer](std::initializer_list<const char *> names) {
        std::string text;
        for (const char *name : names) {
            const std::string value = CustomerText(customer, name);
            if (!value.empty())
                text += (text.empty() ? "" : " ") + value;
        }
        return text;
    };
    line(CustomerText(customer, "Company"));
    line(joined({"Salut", "FirstName", "Name"}));
    line(CustomerText(customer, "AddressLine1"));
    line(CustomerText(customer, "AddressLine2"));
    line(joined({"Zip", "City"}));
    line(CustomerText(customer, "Country"));
    line(CustomerText(customer, "EMail"));
    // The customer heading appears only when at least one field had a value.
    if (!who.empty())
        page += "<h3>" + std::string(t.customer) + "</h3>\n<p>" + who + "</p>\n";

    page += "<table cellpadding=\"4\" cellspacing=\"0\" border=\"1\">\n<tr><th>" + std::string(t.picture) +
            "</th><th>" + t.product + "</th><th>" + t.copies + "</th><th>" + t.single + "</th><th>" + t.sum +
            "</th></tr>\n";
    long long total = 0;
    for (pugi::xml_node image : root.child("Images").children("Image")) {
        const pugi::xml_node picture = image.child("Picture");
        // Falls back to the stored file name when the original name is missing.
        std::string name = picture.attribute("OrigName").value();
        if (name.empty())
            name = picture.attribute("Filename").value();
        const long long single = Cents(image.child("Price").attribute("Single").value());
        const long long sum = Cents(image.child("Price").attribute("Total").value());
        // The row total is taken from Price/Total as given, not computed as copies times unit
        // price; Copies is only shown as text.
        total += sum;
        // Amounts in this table have no currency; the currency appears in the summary table below.
        page += "<tr>" + Cell(XmlEscape(name)) + Cell(XmlEscape(image.child("Size").attribute("Name").value())) +
                Cell(XmlEscape(image.attribute("Copies").value()), "center") + Cell(Amount(single, ""), "right") +
                Cell(Amount(sum, ""), "right") + "</tr>\n";
    }
    // The subtotal row holds the image totals only, before fees, charges and vouchers.
    page += "</table>\n<table cellpadding=\"4\">\n<tr>" + Cell(t.pictures) + Cell(Amount(total, currency), "right") +
            "</tr>\n";
    for (pugi::xml_node fee : root.child("Fees").children("Fee")) {
        const long long cents = Cents(fee.attribute("price").value());
        total += cents;
        page += "<tr>" + Cell(XmlEscape(fee.attribute("name").value())) + Cell(Amount(cents, currency), "right") +
                "</tr>\n";
    }
    // Charges come from the caller, not from the document, and are added like fees.
    for (const OverviewCharge &charge : charges) {
        const long long cents = Cents(charge.value);
        total += cents;
        page += "<tr>" + Cell(XmlEscape(charge.name)) + Cell(Amount(cents, currency), "right") + "</tr>\n";
    }
    // A value voucher says what it took; a voucher of the older kind is settled by the lab later.
    bool voucherOpen = false;
    for (pugi::xml_node voucher : root.child("Vouchers").children("Voucher")) {
        // The code comes from the TEXT child, or from the ID attribute when TEXT is empty.
        std::string code = voucher.child_value("TEXT");
        if (code.empty())
            code = voucher.attribute("ID").value();
        // A voucher with PRODUCT or ORDER/USE is a value voucher. Its two VALUE leaves are added,
        // a missing one counting 0, and the sum is subtracted. With images 10.00, a fee of 2.95
        // and a voucher value of 5.00, the total is 7.95.
        if (voucher.child("PRODUCT") || voucher.child("ORDER").child("USE")) {
            const long long used = Cents(voucher.child("PRODUCT").child("USE").child_value("VALUE")) +
                                   Cents(voucher.child("ORDER").child("USE").child_value("VALUE"));
            total -= used;
            page += "<tr>" + Cell(std::string(t.voucher) + " " + XmlEscape(code)) +
                    Cell(Amount(-used, currency), "right") + "</tr>\n";
        } else {
            voucherOpen = true;
            // The amount cell stays empty, and this voucher does not reduce the total.
            page += "<tr>" + Cell(std::string(t.voucher) + " " + XmlEscape(code)) + Cell("") + "</tr>\n";
        }
    }
    // A single open voucher is enough to label the total as the total without the voucher.
    page += "<tr>" + Cell(std::string("<b>") + (voucherOpen ? t.totalBeforeVoucher : t.total) + "</b>") +
            Cell("<b>" + Amount(total, currency) + "</b>", "right") + "</tr>\n</table>\n";
    if (!afterSending)
        page += "<p>" + std::string(t.shippingLater) + "</p>\n";
    page += "</body></html>\n";
    return page;
}

} // namespace labd
