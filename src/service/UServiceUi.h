#pragma once

#include <QString>

// What the service layer asks of the user interface: the message boxes of the request
// engine and of the connection check. The interface layer implements it; without one,
// messages go to the log only. Core code never shows a dialog itself.
class IServiceUi
{
public:
    virtual ~IServiceUi() = default;
    // An error message with an OK button.
    virtual void ShowError(const QString &text) = 0;
    // An information message with an OK button.
    virtual void ShowInformation(const QString &text) = 0;
    // Lets the interface handle pending events during long waits.
    virtual void ProcessEvents() {}
};

// Not owned; nullptr removes it.
void SetServiceUi(IServiceUi *ui);
IServiceUi *ServiceUi();
