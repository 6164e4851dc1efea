// The recording service interface the service and window tests share.

#include "ServiceTest_support.h"

#include <gtest/gtest.h>

// A recorder installed as the service's interface must not stay installed after it is gone: a later
// test's message would reach a destroyed object.
TEST(RecordingServiceUi, RemovesItselfWhenItGoes)
{
    {
        TRecordingServiceUi ui;
        SetServiceUi(&ui);
        ServiceUi()->ShowError(QStringLiteral("Fehler"));
        ServiceUi()->ShowInformation(QStringLiteral("Hinweis"));
        EXPECT_EQ(ui.errors, QStringList{QStringLiteral("Fehler")});
        EXPECT_EQ(ui.informations, QStringList{QStringLiteral("Hinweis")});
    }
    EXPECT_EQ(ServiceUi(), nullptr);
}

