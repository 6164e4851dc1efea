/*
 * Caps the memory that concurrent picture decodes may hold through one process-wide budget guarded
 * by a mutex. Reserve blocks on a condition variable until the bytes fit beside those in use. The
 * returned TReservation gives them back when it is destroyed or overwritten by a move, and each
 * release wakes all waiters. Reserve does not check the per-decode limit itself, so callers must
 * ask Fits first.
 */
#include "UDecodeBudget.h"

#include <algorithm>
#include <utility>

// perDecode is clamped to at least 0 and total to at least perDecode, which is the same rule
// SetLimits keeps.
TDecodeBudget::TDecodeBudget(qint64 perDecode, qint64 total)
    : m_perDecode(std::max<qint64>(0, perDecode)), m_total(std::max(m_perDecode, total))
{}

TDecodeBudget &TDecodeBudget::Shared()
{
    // The function-local static is built once, with the default limits, on first use.
    static TDecodeBudget budget;
    return budget;
}

qint64 TDecodeBudget::PerDecode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_perDecode;
}

qint64 TDecodeBudget::Total() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

void TDecodeBudget::SetLimits(qint64 perDecode, qint64 total)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_perDecode = std::max<qint64>(0, perDecode);
        m_total = std::max(m_perDecode, total);
    }
    // Waiters are woken after unlocking, so they re-check their share against the new total.
    m_released.notify_all();
}

qint64 TDecodeBudget::InUse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

qint64 TDecodeBudget::Peak() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peak;
}

void TDecodeBudget::ResetPeak()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peak = m_inUse;
}

TDecodeBudget::TReservation TDecodeBudget::Reserve(qint64 bytes)
{
    bytes = std::max<qint64>(0, bytes);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A share larger than the whole total (limits lowered meanwhile) waits for an idle budget.
    m_released.wait(lock, [&] { return m_inUse == 0 || m_inUse + bytes <= m_total; });
    m_inUse += bytes;
    m_peak = std::max(m_peak, m_inUse);
    return TReservation(this, bytes);
}

void TDecodeBudget::Release(qint64 bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inUse -= bytes;
    }
    m_released.notify_all();
}

TDecodeBudget::TReservation::TReservation(TReservation &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{}

TDecodeBudget::TReservation &TDecodeBudget::TReservation::operator=(TReservation &&other) noexcept
{
    // A reservation's own bytes are returned before it takes the other's, and self-assignment is
    // skipped so nothing is released twice.
    if (this != &other) {
        Release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

TDecodeBudget::TReservation::~TReservation()
{
    Release();
}

void TDecodeBudget::TReservation::Release()
{
    if (m_budget)
        m_budget->Release(m_bytes);
    // Clearing the pointer and count makes repeated calls and the later destructor harmless.
    m_budget = nullptr;
    m_bytes = 0;
}
