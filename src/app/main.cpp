// kivo: the order client.
#include "UScreenshotTour.h"
#include "frame/UUserSettings.h"
#include "platform/UPaths.h"
#include "ui/UDesktopPalette.h"
#include "ui/UKivoApplication.h"
#include "ui/UMainWindow.h"
#include "ui/UProgramStart.h"
#include "UProgramInfo.h"

namespace {

// The program start, with the screenshot tour when asked for.
class TKivoStart : public TProgramStart
{
public:
    TKivoStart(const QStringList &arguments, const QString &screenshots)
        : TProgramStart(arguments), m_screenshots(screenshots)
    {}

protected:
    std::unique_ptr<TDBasicMainWindow> CreateMainWindow(const QStringList &arguments) override
    {
        // The palette is settled before the first window is made.
        TKivoApplication::Instance()->FollowDesktopPalette(
            static_cast<TColorScheme>(UserSettings().Int(TUserSetting::ColorScheme)));
        auto window = TProgramStart::CreateMainWindow(arguments);
        if (!m_screenshots.isEmpty())
            new TScreenshotTour(*window, m_screenshots); // owned by the window
        return window;
    }

private:
    QString m_screenshots;
};

} // namespace

int main(int argc, char **argv)
{
    if (const int code = PrintProgramInfo(argc, argv); code >= 0)
        return code;
    TKivoApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    Paths().ConfigureFromArguments(arguments);
    const QString screenshots = TScreenshotTour::TakeFolder(arguments);
    TKivoStart start(arguments, screenshots);
    return start.Run();
}
