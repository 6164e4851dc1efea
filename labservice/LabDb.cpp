/*
 * Wraps one SQLite connection for the service. The constructor opens or creates the file and, when
 * writable, applies the schema; every statement then runs through Query, which holds a recursive
 * mutex and returns each row as a map from column name to text. Transaction keeps that mutex for
 * its whole life and nests through a depth counter, so only the outermost one sends BEGIN
 * IMMEDIATE, COMMIT or ROLLBACK. NextCounter and ExecWithoutSync are built on these pieces.
 */
#include "LabDb.h"

#include <sqlite3.h>

namespace labd {

namespace {

// Every statement uses IF NOT EXISTS, so running the whole script at each writable open leaves
// existing tables and data untouched.
const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS orders(
  tan TEXT PRIMARY KEY, orderid TEXT NOT NULL UNIQUE, state TEXT NOT NULL,
  vendor TEXT, target TEXT, order_vendor TEXT, clienttype TEXT, version TEXT, engine TEXT, lang TEXT,
  currency TEXT, email TEXT, files_to_send INTEGER, reason_id TEXT, reason TEXT,
  created TEXT, updated TEXT, last_heartbeat TEXT, heartbeats INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS infos(
  id INTEGER PRIMARY KEY AUTOINCREMENT, tan TEXT NOT NULL, kind TEXT NOT NULL, json TEXT NOT NULL,
  created TEXT);
CREATE INDEX IF NOT EXISTS infos_tan ON infos(tan);
CREATE TABLE IF NOT EXISTS files(
  id INTEGER PRIMARY KEY AUTOINCREMENT, tan TEXT NOT NULL, lfdnr INTEGER NOT NULL, image_id TEXT NOT NULL,
  cloned_from TEXT, name TEXT, origname TEXT, size INTEGER, md5 TEXT, mimetype TEXT, folder TEXT,
  product_id TEXT, copies TEXT, product_name TEXT, single_price TEXT, currency TEXT, fulfiller TEXT,
  crop_type TEXT, crop_left TEXT, crop_top TEXT, crop_right TEXT, crop_bottom TEXT,
  quality TEXT, customer_images TEXT, stored_path TEXT, created TEXT);
CREATE INDEX IF NOT EXISTS files_tan ON files(tan);
CREATE TABLE IF NOT EXISTS requests(
  id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT, method TEXT, path TEXT, query TEXT, request TEXT,
  tan TEXT, http_status INTEGER, status INTEGER, reason TEXT, fields TEXT, xml TEXT, xml_part TEXT,
  xml_encoding TEXT, answer TEXT);
CREATE INDEX IF NOT EXISTS requests_time ON requests(time);
)SQL";

// Owns one prepared statement and finalizes it when the scope ends, including when Query throws
// part way through.
class Statement
{
public:
    Statement(sqlite3 *db, const std::string &sql)
    {
        // A prepare failure throws, so the destructor never runs on a half-built object; the
        // message comes from the connection.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    void Bind(const std::vector<DbValue> &params)
    {
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so params[0] binds to the first "?".
            int idx = int(i) + 1;
            if (std::holds_alternative<std::nullptr_t>(params[i]))
                sqlite3_bind_null(m_stmt, idx);
            else if (auto v = std::get_if<int64_t>(&params[i]))
                sqlite3_bind_int64(m_stmt, idx, *v);
            else {
                const auto &s = std::get<std::string>(params[i]);
                // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's vector need
                // not outlive the bind.
                sqlite3_bind_text(m_stmt, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
    }
    sqlite3_stmt *Get() { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

LabDb::LabDb(const std::filesystem::path &dataDir, bool readOnly)
{
    auto file = dataDir / "orders.db";
    // A read-only open never creates a file, so a missing database is reported here instead of by
    // SQLite.
    if (readOnly && !std::filesystem::exists(file))
        throw DbError("no order database in " + dataDir.string());
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Serialized mode makes the library lock each call as well; m_mutex also keeps multi-statement
    // sequences together.
    flags |= SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A null handle after a failed open means SQLite could not allocate one; otherwise the
        // handle carries the error and still has to be closed.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError("cannot open " + file.string() + ": " + msg);
    }
    // A locked database is retried for up to 10 s before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 10000);
    if (!readOnly) {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        char *err = nullptr;
        // sqlite3_exec is used here because the schema holds several statements, and a prepared
        // statement runs only the first.
        if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw DbError("cannot create the tables: " + msg);
        }
    }
}

LabDb::~LabDb()
{
    sqlite3_close(m_db);
}

void LabDb::Exec(const std::string &sql, const std::vector<DbValue> &params)
{
    Query(sql, params);
}

std::vector<DbRow> LabDb::Query(const std::string &sql, const std::vector<DbValue> &params)
{
    std::lock_guard lock(m_mutex);
    Statement st(m_db, sql);
    st.Bind(params);
    std::vector<DbRow> rows;
    for (;;) {
        int rc = sqlite3_step(st.Get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(std::string("SQL failed: ") + sqlite3_errmsg(m_db));
        DbRow row;
        int n = sqlite3_column_count(st.Get());
        for (int i = 0; i < n; ++i) {
            auto text = reinterpret_cast<const char *>(sqlite3_column_text(st.Get(), i));
            int len = sqlite3_column_bytes(st.Get(), i);
            // Each value is read as text, and NULL becomes an empty string.
            row[sqlite3_column_name(st.Get(), i)] = text ? std::string(text, size_t(len)) : std::string();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void LabDb::ExecWithoutSync(const std::string &sql, const std::vector<DbValue> &params)
{
    std::lock_guard lock(m_mutex);
    // Inside an open transaction the statement simply joins it, and the synchronous setting is
    // left alone.
    if (m_txDepth > 0) {
        Exec(sql, params);
        return;
    }
    Exec("PRAGMA synchronous=NORMAL");
    try {
        Exec(sql, params);
    } catch (...) {
        // FULL is restored on failure too; otherwise later writes would keep the weaker setting.
        Exec("PRAGMA synchronous=FULL");
        throw;
    }
    Exec("PRAGMA synchronous=FULL");
}

int64_t LabDb::LastInsertId()
{
    std::lock_guard lock(m_mutex);
    // The id belongs to the connection, so a caller should hold Mutex() from its insert until this
    // call.
    return sqlite3_last_insert_rowid(m_db);
}

int64_t LabDb::NextCounter(const std::string &name, int64_t first)
{
    Transaction tx(*this);
    // The row is seeded with first − 1 so that the update yields first. With first = 1000 the
    // first call returns 1000 and the next returns 1001; the INSERT is ignored once the row
    // exists.
    Exec("INSERT OR IGNORE INTO counters(name, value) VALUES(?, ?)", {name, first - 1});
    Exec("UPDATE counters SET value = value + 1 WHERE name = ?", {name});
    auto rows = Query("SELECT value FROM counters WHERE name = ?", {name});
    tx.Commit();
    // The value is read before the commit, inside the same transaction, so two callers never see
    // the same number.
    return std::stoll(rows.at(0).at("value"));
}

LabDb::Transaction::Transaction(LabDb &db) : m_db(db), m_lock(db.m_mutex)
{
    if (m_db.m_txDepth == 0)
        m_db.Exec("BEGIN IMMEDIATE");
    ++m_db.m_txDepth;
}

LabDb::Transaction::~Transaction()
{
    // Only the outermost uncommitted transaction rolls back; a nested one just lowers the depth.
    if (!m_done && --m_db.m_txDepth == 0) {
        try {
            m_db.Exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done while unwinding; SQLite rolls back on close as well.
        }
    }
}

void LabDb::Transaction::Commit()
{
    if (m_db.m_txDepth == 1)
        m_db.Exec("COMMIT");
    // If COMMIT throws, m_done stays false and the destructor rolls the transaction back.
    --m_db.m_txDepth;
    m_done = true;
}

} // namespace labd
