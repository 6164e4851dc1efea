#include "TestSupport.h"

#include "platform/USystemProxy.h"

#include <gtest/gtest.h>

TEST(SystemProxy, ParsesProxyTexts)
{
    struct Case
    {
        const char *text;
        bool enabled;
        const char *host;
        int port;
    } cases[] = {
        {"http://proxy.lan:3128/", true, "proxy.lan", 3128},
        {"proxy.lan:8080", true, "proxy.lan", 8080},
        {"http://user:secret@proxy.lan:3128", true, "proxy.lan", 3128},
        {"proxy.lan:abc", true, "proxy.lan", 80},
        {"proxy.lan", true, "proxy.lan", 0},
        {"http://proxy.lan", true, "proxy.lan", 80},
        {"https://proxy.lan", true, "proxy.lan", 443},
        {"http://[::1]:3128", true, "::1", 3128},
        {"", false, "", 0},
        {"http://", false, "", 0},
    };
    for (const Case &c : cases) {
        const TSystemProxy proxy = ParseProxyText(QString::fromLatin1(c.text));
        EXPECT_EQ(proxy.Enabled, c.enabled) << c.text;
        EXPECT_EQ(proxy.Host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(proxy.Port, c.port) << c.text;
    }
}

TEST(SystemProxy, HttpsProxyComesFirst)
{
    // The run's own proxy settings come back afterwards.
    const TEnvironmentGuard upperHttps("HTTPS_PROXY"), upperHttp("HTTP_PROXY");
    const TEnvironmentGuard https("https_proxy", "http://secure.lan:1");
    const TEnvironmentGuard http("http_proxy", "http://plain.lan:2");
    EXPECT_EQ(SystemHttpProxy().Host, QStringLiteral("secure.lan"));
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    EXPECT_EQ(SystemHttpProxy().Port, 2);
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_FALSE(SystemHttpProxy().Enabled);
}
