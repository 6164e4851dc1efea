#pragma once
// Ordering from the main window through the real order wizard, offscreen, against kivo-labd on
// 127.0.0.1 serving the demo dealer: the window, the customer who fills in the pages, and the
// test fixture.

#include "TestSupport.h"
#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "ui/UMainWindow.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The real window; only its message dialog is scripted (Yes or No, OK).
class TLabOrderWindow : public TDMainWindow
{
public:
    explicit TLabOrderWindow(const QStringList &arguments = {}) : TDMainWindow(arguments) {}
    QStringList Messages;
    bool AnswerNo = false; // questions are answered No instead of Yes
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Messages << text;
        if (AnswerNo && buttons.testFlag(QMessageBox::No))
            return QMessageBox::No;
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }

protected:
    bool ConfirmConnectionSettings() override { return true; }
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    TUpdateOutcome RunUpdate() override { return TUpdateOutcome::Failed; }
};

// The customer of the order wizard while it lives: each page once, in order (an address, pickup in
// the first shop, card payment, the terms); message boxes are answered with No or OK. Any other page
// or dialog goes to OtherPage when one is set (the transmission page runs by itself).
class TOrderWizardCustomer
{
public:
    // After deadlineMs the customer gives up: every dialog still open is closed with Abort and
    // TimedOut is set, so that a wizard that hangs fails the test instead of stopping it.
    explicit TOrderWizardCustomer(int deadlineMs = 180000);
    ~TOrderWizardCustomer();
    QStringList Pages; // object names of the pages seen
    QStringList Boxes; // texts of the message boxes answered
    // Message boxes whose text contains one of these are answered Yes.
    QStringList AnswerYes;
    // Pages that came up disabled (nothing on them can be used); they are left with Abort.
    QStringList DisabledPages;
    bool TimedOut = false;
    // The order overview ("TOrderInfoDlg", before and after sending) is left with OK, or with Abort.
    bool AbortOverview = false;
    QStringList OverviewTexts; // the pages it showed, as plain text
    QString NameShown; // "custNameEdt" as the customer page came up, before the customer typed
    std::function<void(QWidget *page, const QString &name)> OtherPage;
    int DeliveryMethod = 2; // the demo list: 0 post, 1 express, 2 pickup in a shop

private:
    std::unique_ptr<QTimer> m_timer;
    QPointer<QWidget> m_acted;
    QPointer<QWidget> m_under; // the page the acted one was shown over
    QDeadlineTimer m_deadline;
    QDeadlineTimer m_stuck; // how long the page acted on may stay
};

// kivo-labd with the demo dealer, the client configured for it, the demo product and dealer lists in
// "net", fresh service singletons, and two holiday pictures.
class TLabOrderTest : public ::testing::Test
{
protected:
    TLabOrderTest();
    void SetUp() override;
    void TearDown() override;
    // The lab's orders ("kivo-labd orders").
    QJsonArray LabOrders() const;

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    QStringList m_pictures;
    bool m_allowCdOrder = false; // the client's "CS_ALLOWCDORDER", set before SetUp
    bool m_allowIncompleteLayouts = false; // "CS_ALLOWINCOMPLETELAYOUTS", set before SetUp
    bool m_allowEmptyOrderItems = true;    // "CS_ALLOWEMPTYORDERITEMS", set before SetUp
};
