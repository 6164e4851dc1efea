/*
 * Reaches scanners through SANE: Devices lists the sources, and AcquirePage reads one frame from a
 * named source and turns it into an RGB image. Both take the process-wide mutex and open a fresh
 * SANE session for the call, so sane_init and sane_exit bracket every use and no two calls
 * overlap. Errors go to the optional error string; no exceptions are thrown.
 */
#include "UScanner.h"

#include <sane/sane.h>

#include <QByteArray>

#include <mutex>

namespace {

// SANE is not re-entrant: one session at a time, each between init and exit.
std::mutex &SaneMutex()
{
    static std::mutex mutex;
    return mutex;
}

class TSaneSession
{
public:
    // The init status is kept, so the destructor calls sane_exit only after an init that
    // succeeded.
    TSaneSession() { m_status = sane_init(nullptr, nullptr); }
    ~TSaneSession()
    {
        if (m_status == SANE_STATUS_GOOD)
            sane_exit();
    }
    bool Ok() const { return m_status == SANE_STATUS_GOOD; }
    SANE_Status Status() const { return m_status; }

private:
    SANE_Status m_status;
};

QString StatusText(SANE_Status status)
{
    return QString::fromLocal8Bit(sane_strstatus(status));
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Converts the bytes of one frame to an image (grey, RGB or line art, 8 or 16 bits).
QImage FrameToImage(const SANE_Parameters &p, const QByteArray &data, int lines)
{
    const int width = p.pixels_per_line;
    if (width <= 0 || lines <= 0)
        return {};
    QImage image(width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        // Rows are bytes_per_line apart, which may be more than the pixels need, so each row is
        // addressed from that stride.
        const auto *row = reinterpret_cast<const uchar *>(data.constData()) + qsizetype(y) * p.bytes_per_line;
        uchar *out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            uchar r = 0, g = 0, b = 0;
            if (p.format == SANE_FRAME_RGB) {
                const int step = p.depth == 16 ? 6 : 3;
                // 16-bit RGB takes six bytes per pixel and uses each channel's second byte; 8-bit
                // RGB reads three bytes at offsets 0, 1 and 2.
                const int hi = p.depth == 16 ? 1 : 0; // little-endian samples: the high byte second
                r = row[x * step + hi];
                g = row[x * step + (p.depth == 16 ? 2 : 1) + hi];
                b = row[x * step + (p.depth == 16 ? 4 : 2) + hi];
            } else if (p.depth == 1) {
                // Line art packs eight pixels per byte with the first pixel in the top bit; a set
                // bit paints black and a clear bit white.
                const bool black = row[x / 8] & (0x80 >> (x % 8));
                r = g = b = black ? 0 : 255;
            } else {
                // Grey at 16 bits takes the second byte of each two-byte sample, the same as RGB
                // does.
                r = g = b = p.depth == 16 ? row[x * 2 + 1] : row[x];
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    return image;
}

} // namespace

QList<TScannerDevice> TScanner::Devices(QString *error)
{
    std::lock_guard<std::mutex> lock(SaneMutex());
    QList<TScannerDevice> devices;
    TSaneSession session;
    if (!session.Ok()) {
        SetError(error, StatusText(session.Status()));
        return devices;
    }
    const SANE_Device **list = nullptr;
    // SANE_TRUE asks for local devices only; the strings are copied into QStrings before the
    // session's sane_exit releases SANE's list.
    const SANE_Status status = sane_get_devices(&list, SANE_TRUE);
    if (status != SANE_STATUS_GOOD) {
        SetError(error, StatusText(status));
        return devices;
    }
    for (int i = 0; list && list[i]; ++i)
        devices.append(TScannerDevice{QString::fromLocal8Bit(list[i]->name), QString::fromLocal8Bit(list[i]->vendor),
                                      QString::fromLocal8Bit(list[i]->model), QString::fromLocal8Bit(list[i]->type)});
    return devices;
}

QImage TScanner::AcquirePage(const QString &device, QString *error)
{
    std::lock_guard<std::mutex> lock(SaneMutex());
    TSaneSession session;
    if (!session.Ok()) {
        SetError(error, StatusText(session.Status()));
        return {};
    }
    SANE_Handle handle = nullptr;
    SANE_Status status = sane_open(device.toLocal8Bit().constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        SetError(error, QStringLiteral("%1: %2").arg(device, StatusText(status)));
        return {};
    }
    QImage page;
    status = sane_start(handle);
    if (status == SANE_STATUS_GOOD) {
        SANE_Parameters params;
        status = sane_get_parameters(handle, &params);
        // Hand scanners may not know the height in advance; read until the end of the frame.
        const qint64 limit = qint64(512) * 1024 * 1024;
        QByteArray data;
        if (params.lines > 0 && qint64(params.lines) * params.bytes_per_line <= limit)
            data.reserve(qsizetype(params.lines) * params.bytes_per_line);
        SANE_Byte buffer[32768];
        while (status == SANE_STATUS_GOOD) {
            SANE_Int length = 0;
            // sane_read reports GOOD while the frame lasts and EOF at its end; any other status,
            // or passing the cap, ends the loop as an error.
            status = sane_read(handle, buffer, sizeof buffer, &length);
            if (status == SANE_STATUS_GOOD && length > 0) {
                data.append(reinterpret_cast<const char *>(buffer), length);
                if (data.size() > limit)
                    status = SANE_STATUS_NO_MEM;
            }
        }
        // The height comes from the bytes received, so a scanner that did not know it in advance
        // still works; the division drops a trailing partial line.
        if (status == SANE_STATUS_EOF && params.bytes_per_line > 0) {
            const bool supported = params.format == SANE_FRAME_GRAY || params.format == SANE_FRAME_RGB;
            if (supported && (params.depth == 1 || params.depth == 8 || params.depth == 16))
                page = FrameToImage(params, data, int(data.size() / params.bytes_per_line));
            else
                SetError(error, QStringLiteral("%1: the scanner delivers a picture format this program cannot take")
                                    .arg(device));
        } else {
            SetError(error, QStringLiteral("%1: %2").arg(device, StatusText(status)));
        }
    } else {
        SetError(error, QStringLiteral("%1: %2").arg(device, StatusText(status)));
    }
    // Cancel and close run on every path once the device opened, including failed starts and
    // reads.
    sane_cancel(handle);
    sane_close(handle);
    return page;
}
