#pragma once

#include <QString>

// The system's proxy for one kind of connection, taken from the environment
// ("https_proxy", "http_proxy", "ftp_proxy" and their upper-case forms).
struct TSystemProxy
{
    bool Enabled = false;
    QString Host;
    int Port = 0;
};

// The proxy for the order service's HTTP(S) connections: "https_proxy" first (the
// service speaks TLS), else "http_proxy". Credentials in the variable are not taken
// over; the proxy login is a setting of its own.
TSystemProxy SystemHttpProxy();
TSystemProxy SystemFtpProxy();

// Parses one proxy text: an optional "scheme://", optional "user:password@", then
// "host:port" and an optional path. The part before ':' is the host, the part after
// it the port: 80 when it is not a number, and when there is no ':' the scheme's
// port (http 80, https 443) or 0 without a scheme.
TSystemProxy ParseProxyText(const QString &text);
