#pragma once
// Thin, thread-safe wrapper over the service's SQLite database (WAL, full sync).

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace labd {

class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using DbValue = std::variant<std::nullptr_t, int64_t, std::string>;
using DbRow = std::map<std::string, std::string>; // NULL reads as ""

class LabDb
{
public:
    // Opens or creates "orders.db" in the data folder and brings its tables up to date.
    explicit LabDb(const std::filesystem::path &dataDir, bool readOnly = false);
    ~LabDb();
    LabDb(const LabDb &) = delete;
    LabDb &operator=(const LabDb &) = delete;

    void Exec(const std::string &sql, const std::vector<DbValue> &params = {});
    std::vector<DbRow> Query(const std::string &sql, const std::vector<DbValue> &params = {});
    // For the request record: committed without waiting for the disk. It still survives a crash of the
    // process (the write-ahead log is in the system's cache), only not a power cut.
    void ExecWithoutSync(const std::string &sql, const std::vector<DbValue> &params);
    int64_t LastInsertId();
    int64_t NextCounter(const std::string &name, int64_t first);

    // Serialises every use of the connection; hold it across a transaction.
    std::recursive_mutex &Mutex() { return m_mutex; }

    class Transaction
    {
    public:
        explicit Transaction(LabDb &db);
        ~Transaction();
        void Commit();

    private:
        LabDb &m_db;
        std::lock_guard<std::recursive_mutex> m_lock;
        bool m_done = false;
    };

private:
    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_mutex;
    int m_txDepth = 0; // nested transactions join the outermost one
};

} // namespace labd
