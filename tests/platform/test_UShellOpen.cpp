#include "platform/UShellOpen.h"

#include <QDesktopServices>
#include <QObject>

#include <gtest/gtest.h>

TEST(ShellOpen, OpensOnlyWebAndMailAddresses)
{
    struct Case
    {
        const char *address;
        const char *opened; // empty: refused
    } cases[] = {
        {"https://dealer.example/closed", "https://dealer.example/closed"},
        {"HTTP://dealer.example", "http://dealer.example"},
        {" www.dealer.example/info ", "http://www.dealer.example/info"},
        {"mailto:shop@dealer.example", "mailto:shop@dealer.example"},
        {"file:///usr/bin/xterm", ""},
        {"/usr/bin/xterm", ""},
        {"C:\\Windows\\system32\\cmd.exe", ""},
        {"setup.exe", ""},
        {"javascript:alert(1)", ""},
        {"smb://server/share/run.exe", ""},
        {"http:///nohost", ""},
        {"mailto:", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OpenableAddress(QString::fromLatin1(c.address)).toString(), QLatin1String(c.opened))
            << c.address;
        EXPECT_EQ(IsOpenableAddress(QString::fromLatin1(c.address)), *c.opened != 0) << c.address;
    }
    // A refused address never reaches the desktop.
    EXPECT_FALSE(OpenExternalAddress(QStringLiteral("file:///bin/sh")));
}

namespace {

class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Opened;
public Q_SLOTS:
    void Open(const QUrl &url) { Opened << url; }
};

} // namespace

TEST(ShellOpen, AllowedAddressGoesToTheDesktopHandler)
{
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    EXPECT_TRUE(OpenExternalAddress(QStringLiteral("https://dealer.example/x")));
    EXPECT_FALSE(OpenExternalAddress(QStringLiteral("file:///bin/sh")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.Opened.size(), 1);
    EXPECT_EQ(catcher.Opened.first(), QUrl(QStringLiteral("https://dealer.example/x")));
}

#include "test_UShellOpen.moc"
