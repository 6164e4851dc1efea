#pragma once

#include "catalogue/UDealerInformation.h"
#include "wizard/UAddress.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UPaymentMethod.h"

#include <QString>

class TOrderInformations;
struct TTransmissionOrder;

// One address page's values as the transmission reads them.
struct TOWAddressValues
{
    QString Gender, Name, FirstName, Company, Address1, Address2, Address3, Zip, City, EMail, Phone;
    QString StateText;
    QString StateId = QStringLiteral("0");
    bool HasCountry = false;
    TCountryDefinition Country;
    QString CountryListText; // the list's text when no country record is chosen
};

// What the customer chose on the pages.
struct TOWOrderChoices
{
    TOWAddressValues Customer;
    bool SeparateDelivery = false;
    TOWAddressValues Delivery;

    bool HasDeliveryMethod = false;
    TDeliveryMethod DeliveryMethod;
    bool VoucherGrantsShipping = false;
    bool HasShop = false;
    TShop Shop;

    bool HasPaymentMethod = false;
    TPaymentMethod PaymentMethod;
    TCardForm Card;
    QString CardBank;
    TBankForm Bank;

    bool Cd = false;

    // Program values.
    bool OlderProtocol = false; // CS_PROTOCOL 3
    QString Transfer, Shipping; // the window's amounts, "##0.00"
    QString Lang, Currency, OptImage;
};

// The order values taken from the pages (customer, delivery, shop, methods, program values).
void FillOrderValues(const TOWOrderChoices &choices, TOrderInformations &values);
// The order values and the chosen methods as the transmission sends them.
void FillTransmissionOrder(const TOWOrderChoices &choices, TTransmissionOrder &order);
