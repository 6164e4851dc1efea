#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// The memory decoders may hold beyond the pictures they deliver: a progressive JPEG keeps every
// coefficient of the whole picture, an interlaced PNG, a GIF or a file read through ImageMagick the
// whole picture, however small the thumbnail asked for. One decode may use at most PerDecode bytes
// (more is refused); decodes running at the same time share Total bytes, and a decode waits until
// its share is free.
class TDecodeBudget
{
public:
    static constexpr qint64 DefaultPerDecode = qint64(512) << 20;
    static constexpr qint64 DefaultTotal = qint64(1) << 30;

    TDecodeBudget(qint64 perDecode = DefaultPerDecode, qint64 total = DefaultTotal);
    TDecodeBudget(const TDecodeBudget &) = delete;
    TDecodeBudget &operator=(const TDecodeBudget &) = delete;

    // The budget of the program's decodes.
    static TDecodeBudget &Shared();

    qint64 PerDecode() const;
    qint64 Total() const;
    // The total is never below the share of one decode.
    void SetLimits(qint64 perDecode, qint64 total);
    qint64 InUse() const;
    // The most that was in use at once since the last ResetPeak.
    qint64 Peak() const;
    void ResetPeak();

    // Holds bytes of the budget while it lives.
    class TReservation
    {
    public:
        TReservation() = default;
        TReservation(TReservation &&other) noexcept;
        TReservation &operator=(TReservation &&other) noexcept;
        ~TReservation();
        qint64 Bytes() const { return m_bytes; }

    private:
        friend class TDecodeBudget;
        TReservation(TDecodeBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        void Release();
        TDecodeBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // False when bytes are more than one decode may use. Otherwise waits until bytes fit beside the
    // decodes that are running and returns the reservation.
    bool Fits(qint64 bytes) const { return bytes <= PerDecode(); }
    TReservation Reserve(qint64 bytes);

private:
    void Release(qint64 bytes);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    qint64 m_perDecode;
    qint64 m_total;
    qint64 m_inUse = 0;
    qint64 m_peak = 0;
};
