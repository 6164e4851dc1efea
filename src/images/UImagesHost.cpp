#include "UImagesHost.h"

#include "frame/LanguageManager.h"
#include "frame/ULogging.h"

namespace {

std::unique_ptr<TImagesHost> &HostSlot()
{
    static std::unique_ptr<TImagesHost> host;
    return host;
}

} // namespace

TImagesHost &ImagesHost()
{
    auto &slot = HostSlot();
    if (!slot)
        slot = std::make_unique<TImagesHost>();
    return *slot;
}

void ResetImagesHost()
{
    HostSlot().reset();
}

QString ImagesText(int number)
{
    const TImagesHost &host = ImagesHost();
    if (host.Text)
        return host.Text(number);
    return Languages().Text(number);
}

void ImagesLog(const QString &source, const QString &step, const QString &message)
{
    const TImagesHost &host = ImagesHost();
    if (host.Log)
        host.Log(source, step, message);
    else
        LogFile().LogError(source, step, message);
}
