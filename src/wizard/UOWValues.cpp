/*
 * Turns the customer's page choices into the flat named values an order carries, and into the
 * transmission order's structured shipping and payment parts. FillTransmissionOrder first calls
 * FillOrderValues to fill order.Informations, then copies the chosen delivery method, pickup shop
 * and payment method, with card or bank data, into their own records. The shared helper
 * FillAddress writes one address under a key prefix, so the customer and delivery addresses reuse
 * the same field names, for example "CustCity" and "DelCity". Nothing is kept between calls; each
 * result depends only on the choices passed in.
 */
#include "wizard/UOWValues.h"

#include "order/UOrderInformations.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/UNodeDocument.h"
#include "service/UTransmissionController.h"

namespace {

// Every key is the prefix plus a fixed field name, so a prefix of "Cust" turns "City" into
// "CustCity". An empty StateId is sent as "0" rather than as an empty value.
void FillAddress(const QString &prefix, const TOWAddressValues &a, bool olderProtocol, bool encodeStreet,
                 TOrderInformations &v)
{
    // The lambda captures prefix and v by reference, so each set call writes straight into the
    // caller's value set.
    const auto set = [&](const char *name, const QString &value) {
        v.SetValue(prefix + QString::fromLatin1(name), value);
    };
    set("Gender", a.Gender);
    set("Name", a.Name);
    set("FirstName", a.FirstName);
    set("Company", a.Company);
    set("Address2", a.Address2);
    set("Address3", a.Address3);
    set("Phone", a.Phone);
    set("City", a.City);
    set("Email", a.EMail);
    set("State", a.StateText);
    set("StateID", a.StateId.isEmpty() ? QStringLiteral("0") : a.StateId);
    set("ZipPure", a.Zip);
    QString street = a.Address1;
    // Under the older protocol the second address line is also folded into Street after a carriage
    // return, so "Main St 1" and "Flat 2" become "Main St 1\rFlat 2". Percent encoding is applied
    // only to such a joined street, and only when the caller asks for it, which FillOrderValues
    // does for the delivery address alone.
    if (olderProtocol && !a.Address2.isEmpty()) {
        street += QLatin1Char('\r') + a.Address2;
        if (encodeStreet)
            street = PercentEncode(street);
    }
    set("Street", street);
    // With a country record the display name, ISO code and number are sent. Without one, the
    // country list's own text fills both CountryISO2 and LandString, and no LandID is written.
    if (a.HasCountry) {
        set("Land", a.Country.DisplayName);
        set("CountryISO2", a.Country.CountryISO2);
        set("LandID", QString::number(a.Country.CountryNumber));
    } else {
        set("CountryISO2", a.CountryListText);
        set("LandString", a.CountryListText);
    }
}

} // namespace

void FillOrderValues(const TOWOrderChoices &c, TOrderInformations &v)
{
    FillAddress(QStringLiteral("Cust"), c.Customer, c.OlderProtocol, false, v);
    // Under the older protocol the state is appended to the customer zip, so "12345" with state
    // "NY" becomes "12345 NY"; otherwise the zip is sent alone.
    v.SetValue(QStringLiteral("CustZip"),
               c.OlderProtocol ? c.Customer.Zip + QLatin1Char(' ') + c.Customer.StateText : c.Customer.Zip);
    // Delivery keys and the alternateDelivery flag are written only for a separate delivery
    // address. DelZip always gets the zip plus a space and the state text, whatever the protocol.
    if (c.SeparateDelivery) {
        v.SetValue(QStringLiteral("alternateDelivery"), QStringLiteral("1"));
        FillAddress(QStringLiteral("Del"), c.Delivery, c.OlderProtocol, true, v);
        v.SetValue(QStringLiteral("DelZip"), c.Delivery.Zip + QLatin1Char(' ') + c.Delivery.StateText);
        v.SetValue(QStringLiteral("DelZipAdd"), c.Delivery.StateText);
    }
    if (c.HasShop) {
        const TShop &s = c.Shop;
        v.SetValue(QStringLiteral("ShopNR"), QString::number(s.Number));
        v.SetValue(QStringLiteral("ShopID"), s.PickupId);
        v.SetValue(QStringLiteral("ShopAdr"), s.AddressText());
        v.SetValue(QStringLiteral("ShopName"), s.Name);
        v.SetValue(QStringLiteral("ShopAddressLine1"), s.Street);
        v.SetValue(QStringLiteral("ShopAddressLine2"), s.AddressLine2);
        v.SetValue(QStringLiteral("ShopAddressLine3"), s.AddressLine3);
        v.SetValue(QStringLiteral("ShopZip"), s.Zip);
        v.SetValue(QStringLiteral("ShopCity"), s.City);
        v.SetValue(QStringLiteral("ShopEmail"), s.EMail);
        v.SetValue(QStringLiteral("ShopPhone"), s.Phone);
        v.SetValue(QStringLiteral("ShopFax"), s.Fax);
        v.SetValue(QStringLiteral("ShopLand"), s.CountryName);
        v.SetValue(QStringLiteral("ShopLandID"), QString::number(s.Country));
        v.SetValue(QStringLiteral("ShopState"), s.StateName);
        v.SetValue(QStringLiteral("ShopStateID"), QString::number(s.State));
    }
    // SendTo is "Shop" only when a delivery method is chosen and its kind is 2; without a delivery
    // method it is "Home".
    const bool pickup = c.HasDeliveryMethod && c.DeliveryMethod.DeliveryKind == 2;
    v.SetValue(QStringLiteral("SendTo"), pickup ? QStringLiteral("Shop") : QStringLiteral("Home"));
    v.SetValue(QStringLiteral("Transfer"), c.Transfer);
    v.SetValue(QStringLiteral("Shipping"), c.Shipping);
    if (c.HasPaymentMethod) {
        v.SetValue(QStringLiteral("PaymentMethod"), QString::number(c.PaymentMethod.ID));
        v.SetValue(QStringLiteral("PaymentKind"), QString::number(c.PaymentMethod.Kind));
    }
    if (c.HasDeliveryMethod) {
        v.SetValue(QStringLiteral("ShippingMethod"), QString::number(c.DeliveryMethod.ID));
        v.SetValue(QStringLiteral("ShippingKind"), QString::number(c.DeliveryMethod.DeliveryKind));
    }
    v.SetValue(QStringLiteral("Lang"), c.Lang);
    v.SetValue(QStringLiteral("Currency"), c.Currency);
    v.SetValue(QStringLiteral("optimage"), c.OptImage);
}

void FillTransmissionOrder(const TOWOrderChoices &c, TTransmissionOrder &order)
{
    // The plain values go into order.Informations first; the CD settings and method records below
    // are added on top of them.
    FillOrderValues(c, order.Informations);
    order.Cd = c.Cd;
    if (c.Cd) {
        // What the CD branch burns with.
        order.SetValue(QStringLiteral("CDWriter"), c.CdWriter);
        order.SetValue(QStringLiteral("CDSpeed"), c.CdSpeed);
        // CDErase is written as "1" or "0".
        order.SetValue(QStringLiteral("CDErase"), c.CdErase ? QStringLiteral("1") : QStringLiteral("0"));
    }
    order.DeliveryChosen = c.HasDeliveryMethod;
    if (c.HasDeliveryMethod) {
        const TDeliveryMethod &m = c.DeliveryMethod;
        order.Shipping.Id = QString::number(m.ID);
        // The voucher flag reaches both the fee and the fee product id, so the two always come
        // from the same case, and the displayed name is built from that same fee.
        order.Shipping.Fee = m.ShippingCost(c.VoucherGrantsShipping);
        order.Shipping.Name = MethodText(m.Name, FormatAmount(order.Shipping.Fee));
        order.Shipping.Kind = m.DeliveryKind;
        order.Shipping.FeeProductId = m.FeeProductId(c.VoucherGrantsShipping);
        order.Shipping.ShopChosen = c.HasShop;
        // The pickup record is filled only when a shop is chosen; ShopChosen tells the reader
        // whether it holds data.
        if (c.HasShop) {
            const TShop &s = c.Shop;
            TNQ4Pickup &p = order.Shipping.Pickup;
            p.Id = s.PickupId;
            p.Name = s.Name;
            p.AddressLine1 = s.Street;
            p.AddressLine2 = s.AddressLine2;
            p.AddressLine3 = s.AddressLine3;
            p.City = s.City;
            p.Zip = s.Zip;
            p.Land = s.CountryName;
            p.LandId = s.Country;
            p.State = s.StateName;
            p.StateId = s.State;
            p.Phone = s.Phone;
            p.Fax = s.Fax;
            p.EMail = s.EMail;
        }
    }
    if (c.HasPaymentMethod) {
        const TPaymentMethod &m = c.PaymentMethod;
        TPaymentChoice &p = order.Payment;
        p.Id = QString::number(m.ID);
        p.Fee = m.HandlingCost();
        p.Name = MethodText(m.Name, FormatAmount(p.Fee));
        p.Kind = m.Kind;
        p.Card = m.IsCreditCard;
        p.FeeProductId = m.FeeProductId();
        if (m.IsCreditCard) {
            p.NameOnCard = c.Card.Name;
            // Spaces are removed from a copy of the number, so "4111 1111 1111 1111" is sent as
            // sixteen digits. The year goes through FullYear, so "27" is sent as "2027".
            p.CardNumber = QString(c.Card.Number).remove(QLatin1Char(' '));
            p.ExpiryMonth = c.Card.ExpMonthText;
            p.ExpiryYear = FullYear(c.Card.ExpYearText);
            p.Csc = c.Card.Csc;
            p.Bank = c.CardBank;
            p.IssueNumber = c.Card.IssueNumber;
        }
        // Bank data is copied only for payment kind 3. IBAN and BIC lose their whitespace and are
        // upper-cased before use.
        if (m.Kind == 3) {
            p.AccountHolder = c.Bank.AccountHolder;
            p.Iban = CompactBankText(c.Bank.Iban);
            p.Bic = CompactBankText(c.Bank.Bic);
            // A service that reads only the account number and bank code finds the IBAN and BIC there.
            p.AccountNumber = c.Bank.AccountNumber.trimmed().isEmpty() ? p.Iban : c.Bank.AccountNumber.trimmed();
            p.BankCode = c.Bank.BankCode.trimmed().isEmpty() ? p.Bic : c.Bank.BankCode.trimmed();
            p.BankName = c.Bank.BankName;
        }
    }
}
