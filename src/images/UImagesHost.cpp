/*
 * Holds one lazily created set of host services and routes texts, log lines and configuration
 * values through it, with fallbacks when a service is not wired.
 */
#include "UImagesHost.h"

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
    // The first call creates an empty host. After ResetImagesHost the next call creates a fresh
    // one, so the previous wiring is gone.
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
    // Without a text service, number 620 reads as "#620".
    return QStringLiteral("#%1").arg(number);
}

void ImagesLog(const QString &source, const QString &step, const QString &message)
{
    const TImagesHost &host = ImagesHost();
    if (host.Log)
        host.Log(source, step, message);
}

int ImagesConfigInt(const QString &key, int defaultValue)
{
    const TImagesHost &host = ImagesHost();
    // An unwired configuration always yields the caller's default.
    if (host.ConfigInt)
        return host.ConfigInt(key, defaultValue);
    return defaultValue;
}
