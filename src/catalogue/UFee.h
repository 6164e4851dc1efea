#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A flat charge of an order: an option fee the customer switches on with a hidden
// option ("OPTIONFEE" sections of the product list), or a fee of "Fees.xml" that
// payment and delivery methods and the transfer charge refer to by number.
struct TFee
{
    int FeeId = 0; // also the number of the hidden option or method that uses it
    QString Description; // option fees only
    double FeePrice = 0;
    QString FeeProductId = QStringLiteral("0"); // the code the fee is ordered under
    double AntiPrice = 0;                       // held for the service; not used here
    QString AntiProductId = QStringLiteral("0");
    bool IsOptionFee = false;
};

// The fee with this number is the transfer charge.
constexpr int TransferFeeId = 12;

// The fees in reading order: option fees first, then those of "Fees.xml". A lookup
// by number finds the first fee of that number, so an option fee wins.
class TFeeList
{
public:
    void Clear() { m_fees.clear(); }
    TFee *Add(std::unique_ptr<TFee> fee);
    const TFee *FindFee(int number) const;
    int Count() const { return static_cast<int>(m_fees.size()); }
    const TFee &At(int index) const { return *m_fees.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TFee>> m_fees;
};

// Reads both sources into fees (emptied first): the "OPTIONFEE" sections of
// "net/Formate.inf", whose "feestringid" is looked up with languageText, then
// "net/Fees.xml". A missing or broken "Fees.xml" leaves the option fees.
void LoadFees(TFeeList &fees, const std::function<QString(int)> &languageText);

// The process-wide fee list; LoadFees() refills it with the program's language texts.
TFeeList &Fees();
void LoadFees();
void ResetFees();
const TFee *FindFee(int number);

class THiddenOptionList;

// One of the customer's numbered on/off switches, bound to check boxes.
class THiddenOption
{
public:
    int Number() const { return m_number; }
    bool State() const { return m_state; }
    // The bound controls that still exist.
    QList<QObject *> Controls() const;

private:
    friend class THiddenOptionList;
    THiddenOption(int number, bool state) : m_number(number), m_state(state) {}

    int m_number;
    bool m_state;
    QList<QPointer<QObject>> m_controls;
};

// Where the states live between program runs (the user settings, section
// "HiddenOptions", value name = the number).
struct THiddenOptionStorage
{
    std::function<bool(int number, bool defaultState)> Read;
    std::function<void(int number, bool state)> Write;
};

// The program's user settings (Registry()), section "HiddenOptions", value name = the
// option's number, a boolean.
THiddenOptionStorage UserSettingsHiddenOptionStorage();
constexpr const char *HiddenOptionsSection = "HiddenOptions";

// The hidden options in creation order. The main window creates 1 to 20, all off by
// default. Controls are bound by their "checked" property, so any check box (or a
// skin's picture check box) can show an option; a click on one calls SetOptionState.
class THiddenOptionList : public QObject
{
    Q_OBJECT
public:
    static constexpr int InitMessageOption = 12;

    explicit THiddenOptionList(THiddenOptionStorage storage, QObject *parent = nullptr);
    // Writes every state back to the storage.
    ~THiddenOptionList() override;

    THiddenOption *HiddenOption(int number) const;
    // Creates the option with the stored state (defaultState when none) unless it
    // exists; returns it.
    THiddenOption *AddHiddenOption(int number, bool defaultState);
    QList<const THiddenOption *> Options() const;

    // Adds the control to the option (once) and shows the option's state on it.
    void BindControl(THiddenOption *option, QObject *control);
    // Stores the new state, shows it on every bound control and announces the
    // change; a state that does not change does nothing.
    void SetOptionState(THiddenOption *option, bool state);

Q_SIGNALS:
    // The order list and the prices are recomputed and repainted on this.
    void OptionStateChanged(int number, bool state);
    // After a change of option 12: the main window handles it like the end message
    // of a second start's arguments.
    void InitMessage();

private:
    THiddenOptionStorage m_storage;
    std::vector<std::unique_ptr<THiddenOption>> m_options;
};

// The sum of the fees of the options that are on (prices above 0 only), in option order.
double OptionFeeTotal(const THiddenOptionList &options, const TFeeList &fees);
