#pragma once

#include <QString>

class INetworkState;

// The connection part of the update dialog: two status marks, a progress bar, a close
// button and the cursor. The dialog implements it; every method may do nothing.
class IConnectView
{
public:
    enum TMark
    {
        Busy,
        Success,
        GreyCross,
        RedCross
    };
    virtual ~IConnectView() = default;
    virtual void SetMarks(TMark mark) { (void)mark; }
    virtual void EnableClose(bool enabled) { (void)enabled; }
    virtual void SetProgress(int position, int maximum)
    {
        (void)position;
        (void)maximum;
    }
    virtual void SetBusyCursor(bool busy) { (void)busy; }
    virtual void ProcessEvents() {}
};

// Whether the computer can reach the order service, and the dial-up bookkeeping around a
// transmission. On Linux there is no dial-up: a connection is a configured network
// interface, or the service answering a HEAD request.
class TConnectivity
{
public:
    // HEAD to the data centre (CS_DATACENTER): true when it answers below 400.
    bool IsServiceReachable();
    // Runs the connection check, polling every pollMilliseconds up to 120 times. True when
    // the computer is NOT online (as the callers expect).
    bool AdvancedConnectToInternet(int pollMilliseconds, IConnectView *view = nullptr);
    // True when online, possibly after the connection check.
    bool EnsureOnline(IConnectView *view = nullptr);
    // Nothing to hang up on Linux: false, and the flag stays as it is.
    bool HangUpDialUpConnection(bool hangUpAfterTransmission);
    // Set while a connection exists that EnsureOnline brought up.
    bool DialUpFlag() const { return m_dialUp; }

    // The page the connection check asks: the upload host (AppServer) when configured,
    // else the data centre.
    QString TestUrl() const;
    void SetTestUrl(const QString &url) { m_testUrl = url; }
    // Tests replace the system's view of the network.
    void SetNetworkState(INetworkState *state) { m_network = state; }

private:
    INetworkState &Network() const;

    bool m_dialUp = false;
    QString m_testUrl;
    INetworkState *m_network = nullptr;
};

TConnectivity &Connectivity();
void ResetConnectivity();
