/*
 * Keeps integers and strings by key in memory and copies the changed ones to an SQLite file. Reads
 * are answered from the map that opening fills; setters change the map and list each changed entry
 * once, and a save writes that list in one transaction, emptying it only after the commit. The
 * consent record lives in the same file but is written at once, outside that list. A null
 * connection means no file is in use: saves then succeed if the store was made without a path and
 * fail otherwise.
 */
#include "engine/store/Store.h"

#include "engine/base/Log.h"
#include "engine/base/Trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <sqlite3.h>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

// Another process holding the write lock (a second instance, an inspector) delays a save by at most this.
constexpr int kBusyTimeoutMs = 100;
// Bounds the search for a free name, so a folder full of moved files ends in an error and not in
// an endless loop.
constexpr int kMaxMovedAside = 1000;

// Connections opened with extended result codes put detail in the higher bits, so only the low
// byte names the kind of failure. For example SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff is 11,
// SQLITE_CORRUPT.
bool IsUnreadableCode(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Failures that say the file could not be written or locked, rather than that it is not ours.
bool MayBeReadOnly(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
           primary == SQLITE_IOERR || primary == SQLITE_AUTH;
}

// An unset variable and one set to nothing give the same result, so callers need a single check.
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Renames without ever replacing an existing file.
std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // The kernel checks and renames in one step, so a file that appears at the last moment is not
    // replaced. EINVAL and ENOSYS mean that the file system or kernel lacks this call, and only
    // then does the check-then-rename below run.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
#endif
    std::error_code ec;
    // A failed existence check counts as a refusal too: without knowing whether the name is free,
    // nothing is renamed.
    if (fs::exists(to, ec) || ec) return ec ? ec : std::make_error_code(std::errc::file_exists);
    fs::rename(from, to, ec);
    return ec;
}

// Moves `file` (and its write-ahead log, so the two stay together) to the first free "<file>.corrupt-N".
std::string MoveAside(const fs::path& file, fs::path& moved) {
    // Returns an empty string on success and the reason otherwise. With "prefs.sqlite", the first
    // try is "prefs.sqlite.corrupt-1"; if that name or "prefs.sqlite.corrupt-1-wal" is taken, the
    // next is "prefs.sqlite.corrupt-2".
    for (int n = 1; n <= kMaxMovedAside; ++n) {
        fs::path target = file;
        target += fmt::format(".corrupt-{}", n);
        fs::path targetWal = target;
        targetWal += "-wal";
        std::error_code ec;
        // Both names must be free, because SQLite finds a log by adding "-wal" to the database's
        // name: the pair has to carry the same number to be readable together later.
        if (fs::exists(target, ec) || fs::exists(targetWal, ec)) continue;
        ec = RenameNoReplace(file, target);
        // The name was taken after the check above, so the next number is tried. Any other error
        // would most likely repeat for each number and ends the search.
        if (ec == std::errc::file_exists) continue;
        if (ec) return ec.message();
        moved = target;
        fs::path wal = file;
        wal += "-wal";
        // A log left under the old name would lie beside the new, empty database that is created
        // next.
        if (fs::exists(wal, ec)) RenameNoReplace(wal, targetWal);
        // The shared-memory index holds no data and would otherwise describe the old file.
        fs::path shm = file;
        shm += "-shm";
        fs::remove(shm, ec);
        return {};
    }
    return "no free name for the moved file";
}

} // namespace

// `db` is null for a store without a file and after a failed open, and the other methods test it
// to learn whether there is a file to write. When it is set after opening, `begin`, `commit` and
// `rollback` are prepared as well.
struct Store::Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    // One multi-row upsert per batch size, prepared on first use: a statement per row costs twice as much.
    static constexpr std::size_t kMaxBatch = 32;
    // Indexed by the number of rows, so `upserts[32]` writes 32 rows; the extra element makes that
    // index valid, and index 0 stays unused.
    std::array<sqlite3_stmt*, kMaxBatch + 1> upserts{};

    sqlite3_stmt* Upsert(std::size_t rows);
};

// The connection object exists from the start, even without a file, so methods test `m_sql->db`
// and never `m_sql` itself.
Store::Store(Log& log, Trace* trace, fs::path file)
    : m_log(log), m_trace(trace), m_file(std::move(file)), m_sql(std::make_unique<Connection>()) {}

Store::~Store() {
    // The save has to come before Close, which destroys the statements it uses. With nothing
    // changed it is skipped, so a store that could not open its file logs no further error here.
    if (!m_dirty.empty()) Save();
    Close();
}

// Returns a usable store whatever happens: Open reports trouble through the log and leaves the
// connection null, which callers can see with IsPersistent.
std::unique_ptr<Store> Store::OpenFile(const fs::path& file, Log& log, Trace* trace) {
    std::unique_ptr<Store> store(new Store(log, trace, file));
    store->Open();
    return store;
}

// Open is not called and the path stays empty. That empty path is what tells Write and
// WriteConsent to report success without a connection.
std::unique_ptr<Store> Store::InMemory(Log& log, Trace* trace) {
    return std::unique_ptr<Store>(new Store(log, trace, {}));
}

// The override is taken as the full file path, with nothing appended. If neither base directory is
// usable, `base` stays empty and the result is the relative path "busline/prefs.sqlite".
fs::path Store::DefaultPath() {
    if (std::string over = EnvOrEmpty("BUSLINE_PREFS"); !over.empty()) return over;
    fs::path base;
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (std::string xdg = EnvOrEmpty("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (std::string home = EnvOrEmpty("HOME"); !home.empty()) {
        base = fs::path(home) / ".local" / "share";
    }
    return base / "busline" / "prefs.sqlite";
}

// Works through the outcomes in order: open for writing; failing that, load the values read-only;
// if the content is damaged or foreign, move the file aside and open a new one. Where no
// connection results, `m_openError` keeps the reason, because each later save repeats it in its
// own error.
void Store::Open() {
    std::error_code ec;
    fs::path parent = m_file.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        m_openError = fmt::format("cannot create folder {}: {}", parent.string(), ec.message());
        m_log.Error(fmt::format("preferences are kept in memory only: {}", m_openError));
        return;
    }

    bool unreadable = false;
    std::string why = TryOpen(unreadable);
    if (why.empty()) return;
    // A file that can be read but not written (a read-only folder or file) still holds the player's
    // progress: keep its values, so nothing the game writes back replaces them with defaults.
    if (!unreadable && MayBeReadOnly(m_lastOpenCode) && fs::is_regular_file(m_file, ec)) {
        // TryOpen has emptied the map on failure, so the values loaded here are the only ones in
        // it. The connection stays null, which makes the saves fail as the message says.
        std::string readWhy;
        if (TryReadOnly(readWhy)) {
            m_openError = fmt::format("{} can be read but not written ({})", m_file.string(), why);
            m_log.Error(fmt::format("preferences file {} can be read but not written ({}); its values are "
                                    "kept and every save fails",
                                    m_file.string(), why));
            return;
        }
        // Read alone, the file may turn out damaged: then it is moved aside as any unreadable file.
        constexpr std::string_view kUnreadable = "unreadable: ";
        // TryReadOnly marks bad content by this prefix, its only way to tell damage from a failure
        // to read. The prefix is cut off so that the messages below show just the cause.
        if (readWhy.starts_with(kUnreadable)) {
            unreadable = true;
            why = readWhy.substr(kUnreadable.size());
        }
    }
    // Only a regular file with bad content goes on to be moved. A directory at that path, or a
    // location that cannot be reached, is left as it is.
    if (!unreadable || !fs::is_regular_file(m_file, ec)) {
        m_openError = fmt::format("cannot open {}: {}", m_file.string(), why);
        m_log.Error(fmt::format("preferences are kept in memory only: {}", m_openError));
        return;
    }

    // Never overwrite a file we cannot read: it may be the only copy of the player's progress.
    fs::path moved;
    if (std::string moveError = MoveAside(m_file, moved); !moveError.empty()) {
        m_openError = fmt::format("{} is unreadable and could not be moved aside", m_file.string());
        m_log.Error(fmt::format("preferences file {} is unreadable ({}) and could not be moved aside ({}); "
                                "preferences are kept in memory only",
                                m_file.string(), why, moveError));
        return;
    }
    // The path is free now, so this call creates a new file. `why` still holds the first failure,
    // and both reasons go into the log.
    if (std::string again = TryOpen(unreadable); !again.empty()) {
        m_openError = fmt::format("cannot open {}: {}", m_file.string(), again);
        m_log.Error(fmt::format("preferences file {} was unreadable ({}) and was moved to {}, but a new one "
                                "cannot be opened ({}); preferences are kept in memory only",
                                m_file.string(), why, moved.string(), again));
        return;
    }
    m_log.Error(fmt::format("preferences file {} was unreadable ({}); moved it to {} and started empty",
                            m_file.string(), why, moved.string()));
}

// Checks the file, creates missing tables, loads the values and prepares the statements, in that
// order. Any failure goes through `fail`, so the caller gets either a complete store or one with
// no connection and no values, ready for another attempt.
std::string Store::TryOpen(bool& unreadable) {
    unreadable = false;
    // `badContent` marks a file that SQLite can read but whose content does not fit, where the
    // code alone would not say so. `reason` replaces SQLite's message when SQLite has none.
    auto fail = [&](int rc, std::string_view what, bool badContent = false, const char* reason = nullptr) {
        unreadable = badContent || IsUnreadableCode(rc);
        m_lastOpenCode = rc;
        std::string why = fmt::format("{}: {}", what,
                                      reason               ? reason
                                      : m_sql->db ? sqlite3_errmsg(m_sql->db)
                                                  : sqlite3_errstr(rc));
        // The message is built before this call because its text belongs to the connection. The
        // values go too, since the failure may come after some rows were loaded, and they must not
        // mix with those of a later attempt.
        Close();
        m_values.clear();
        m_dirty.clear();
        m_consent.reset();
        return why;
    };

    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (int rc = sqlite3_open_v2(m_file.c_str(), &m_sql->db, flags, nullptr); rc != SQLITE_OK)
        return fail(rc, "open");
    // Set before the first query, so that the checks at startup also wait for another process's
    // lock and do not fail at once.
    sqlite3_busy_timeout(m_sql->db, kBusyTimeoutMs);

    // First column of the first row ("" when there is none).
    auto firstText = [this](const char* sql, std::string& out) {
        // A row and an empty result both come back as SQLITE_DONE, so callers compare with one
        // code. A NULL in the column gives "" as well, which is what group_concat returns when no
        // row matches.
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_sql->db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        out = rc == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                  ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                  : "";
        sqlite3_finalize(stmt);
        return rc == SQLITE_ROW ? SQLITE_DONE : rc;
    };

    // Everything up to the schema check only reads, so a file that turns out not to be ours is moved aside
    // byte for byte.
    // The full check: the file is small, and quick_check passes damage such as keys out of order.
    std::string verdict;
    int rc = firstText("PRAGMA integrity_check", verdict);
    if (rc != SQLITE_DONE) return fail(rc, "check");
    if (verdict != "ok") return fail(SQLITE_CORRUPT, fmt::format("check: {}", verdict), true);
    std::string tables;
    rc = firstText("SELECT group_concat(name) FROM sqlite_schema WHERE type = 'table' AND name NOT IN "
                   "('prefs', 'consent')",
                   tables);
    if (rc != SQLITE_DONE) return fail(rc, "read");
    // Another program's valid database, say one with a table "levels", counts as bad content. It
    // is then moved aside and does not get this store's tables added to it.
    if (!tables.empty()) return fail(SQLITE_ERROR, fmt::format("holds other tables: {}", tables), true);
    // The key must be the table's primary key: saves update by it, and another program's table of the same
    // columns would otherwise open and then refuse every save.
    std::string columns;
    rc = firstText("SELECT group_concat(name || iif(pk = 1, '*', '')) FROM pragma_table_info('prefs')",
                   columns);
    if (rc != SQLITE_DONE) return fail(rc, "read");
    // The star marks the primary key: prefs(key PRIMARY KEY, value) gives "key*,value" and passes,
    // while the same columns without a key give "key,value" and are refused. An absent table gives
    // "" and passes, because the setup below creates it.
    if (!columns.empty() && columns != "key*,value") {
        return fail(SQLITE_ERROR, fmt::format("holds a prefs table with columns {}", columns), true);
    }
    rc = firstText("SELECT group_concat(name || iif(pk = 1, '*', '')) FROM pragma_table_info('consent')",
                   columns);
    if (rc != SQLITE_DONE) return fail(rc, "read");
    if (!columns.empty() && columns != "name*,record") {
        return fail(SQLITE_ERROR, fmt::format("holds a consent table with columns {}", columns), true);
    }

    // WAL makes a commit atomic against the process being killed at any moment: a commit counts only once
    // its last frame is in the log, and a torn tail is ignored on the next open. synchronous=NORMAL skips
    // the fsync per commit (the cost that would break the save budget); only a power loss or OS crash can
    // then drop the latest commits, and even that leaves an intact file holding an earlier save.
    const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                        "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
                        "WITHOUT ROWID;"
                        "CREATE TABLE IF NOT EXISTS consent(name TEXT PRIMARY KEY NOT NULL, record NOT NULL) "
                        "WITHOUT ROWID";
    // This is the first step that may change the file, which is why it comes after the checks. On
    // an existing file the CREATE statements do nothing.
    if (rc = sqlite3_exec(m_sql->db, setup, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return fail(rc, "setup");

    sqlite3_stmt* select = nullptr;
    rc = sqlite3_prepare_v2(m_sql->db, "SELECT key, value FROM prefs", -1, &select, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "read");
    std::vector<std::string> badRows;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        // The length comes from SQLite and not from a terminating zero, so text that contains zero
        // bytes is loaded whole.
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
        int type = sqlite3_column_type(select, 1);
        sqlite3_int64 number = type == SQLITE_INTEGER ? sqlite3_column_int64(select, 1) : 0;
        // SQLite integers have 64 bits: 2147483647 is loaded, while 2147483648 falls through to
        // `badRows`, so it is not cut down to a wrong number. Reals, blobs and NULL end up there
        // too.
        if (type == SQLITE_INTEGER && number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max()) {
            m_values.insert_or_assign(std::move(key), Entry{static_cast<std::int32_t>(number)});
        } else if (type == SQLITE_TEXT) {
            std::string text(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                             static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
            m_values.insert_or_assign(std::move(key), Entry{std::move(text)});
        } else {
            badRows.push_back(std::move(key));
        }
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) return fail(rc, "read");
    // Any kind of value is handed over as text: whoever reads the record judges its shape.
    std::string consent;
    rc = firstText("SELECT CAST(record AS TEXT) FROM consent WHERE name = 'decision'", consent);
    if (rc != SQLITE_DONE) return fail(rc, "read");
    // An empty record counts as none, so `m_consent` holds a value only when there is text to hand
    // over.
    if (!consent.empty()) m_consent = std::move(consent);

    struct {
        sqlite3_stmt** stmt;
        const char* sql;
    } statements[] = {
        {&m_sql->begin, "BEGIN IMMEDIATE"},
        {&m_sql->commit, "COMMIT"},
        {&m_sql->rollback, "ROLLBACK"},
    };
    // These statements live as long as the connection, which the persistent flag tells SQLite.
    // Close finalizes them, also when a later one fails to prepare.
    for (auto& s : statements) {
        rc = sqlite3_prepare_v3(m_sql->db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "prepare");
    }
    // Preparing the one-row statement now shows at startup, and not at the first save, whether the
    // table accepts an upsert on `key`.
    if (!m_sql->Upsert(1)) return fail(sqlite3_errcode(m_sql->db), "prepare");
    // A file SQLite could open for reading only (a read-only file or folder) must fail here, not at the
    // first save. Busy (another process writing) is not that; saves wait for it as usual.
    // SQLite holds no error for it, so the reason is given here.
    if (sqlite3_db_readonly(m_sql->db, "main") == 1)
        return fail(SQLITE_READONLY, "write", false, "the file or its folder is read-only");
    // BEGIN IMMEDIATE asks for the write lock at once, where a plain BEGIN would wait for the
    // first write. It is a trial: the rollback follows directly and nothing is written.
    rc = sqlite3_step(m_sql->begin);
    sqlite3_reset(m_sql->begin);
    if (rc == SQLITE_DONE) {
        sqlite3_step(m_sql->rollback);
        sqlite3_reset(m_sql->rollback);
    } else if ((rc & 0xff) == SQLITE_READONLY) {
        return fail(rc, "write");
    }

    // Logged only once the open has succeeded, as a failed one discards the rows anyway. The rows
    // stay in the file, and setting such a key later overwrites its row through the upsert.
    for (const std::string& key : badRows) {
        m_log.Error(fmt::format("preference \"{}\" has a stored value that is neither a 32-bit integer nor a "
                                "string; it reads as missing",
                                key));
    }
    return {};
}

namespace {

// In a URI '?' starts the query, '#' the fragment and '%' an escape, so these characters in a path
// must be encoded. With the query "mode=ro", "/a/50%?.db" becomes "file:/a/50%25%3F.db?mode=ro".
std::string FileUri(const fs::path& file, std::string_view query) {
    std::string uri = "file:";
    for (char c : fs::absolute(file).string()) {
        if (c == '%' || c == '?' || c == '#') {
            uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        } else {
            uri += c;
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

} // namespace

// Tries two ways of opening and takes the first that reads everything. Bad content returns false
// at once with the "unreadable: " prefix that Open looks for, while other errors move on to the
// next way. The connection is local and closed on each path, so `m_sql->db` stays null.
bool Store::TryReadOnly(std::string& why) {
    // "mode=ro" still needs the write-ahead log's index beside the file; "immutable" reads the file alone
    // (a clean shutdown leaves no log behind).
    for (const char* query : {"mode=ro", "immutable=1"}) {
        sqlite3* db = nullptr;
        const std::string uri = FileUri(m_file, query);
        int rc = sqlite3_open_v2(uri.c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        auto text = [&](const char* sql, std::string& out) {
            sqlite3_stmt* stmt = nullptr;
            int code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            if (code == SQLITE_OK) code = sqlite3_step(stmt);
            out = code == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                      ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                      : "";
            sqlite3_finalize(stmt);
            // Unlike `firstText` in TryOpen, success is SQLITE_OK here, so the steps below can be
            // chained on `rc`.
            return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
        };
        std::string verdict, tables;
        if (rc == SQLITE_OK) rc = text("PRAGMA integrity_check", verdict);
        if (rc == SQLITE_OK && verdict != "ok") {
            why = fmt::format("unreadable: check: {}", verdict);
            sqlite3_close(db);
            return false;
        }
        if (rc == SQLITE_OK)
            rc = text("SELECT group_concat(name) FROM sqlite_schema WHERE type = 'table' AND name NOT IN "
                      "('prefs', 'consent')",
                      tables);
        if (rc == SQLITE_OK && !tables.empty()) {
            why = fmt::format("unreadable: holds other tables: {}", tables);
            sqlite3_close(db);
            return false;
        }
        // Rows are collected apart from `m_values`, so an attempt that fails halfway leaves
        // nothing behind.
        std::map<std::string, Entry, std::less<>> read;
        sqlite3_stmt* select = nullptr;
        // A missing prefs table is no error here: it cannot be created in a file opened for
        // reading, and the store simply has no values.
        bool hasTable = false;
        if (rc == SQLITE_OK) {
            std::string name;
            rc = text("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'prefs'", name);
            hasTable = name == "prefs";
        }
        if (rc == SQLITE_OK && hasTable)
            rc = sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &select, nullptr);
        while (rc == SQLITE_OK && select && (rc = sqlite3_step(select)) == SQLITE_ROW) {
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
            const int type = sqlite3_column_type(select, 1);
            const sqlite3_int64 number = type == SQLITE_INTEGER ? sqlite3_column_int64(select, 1) : 0;
            if (type == SQLITE_INTEGER && number >= std::numeric_limits<std::int32_t>::min() &&
                number <= std::numeric_limits<std::int32_t>::max()) {
                read.insert_or_assign(std::move(key), Entry{static_cast<std::int32_t>(number)});
            } else if (type == SQLITE_TEXT) {
                read.insert_or_assign(
                    std::move(key),
                    Entry{std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(select, 1)))});
            }
            // The loop goes on only while `rc` is SQLITE_OK, so the SQLITE_ROW of this step has to
            // be turned back. The final SQLITE_DONE ends the loop and is turned into success below
            // it.
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_finalize(select);
        // The text must be fetched before the close, since it belongs to the connection.
        if (rc != SQLITE_OK) why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        if (rc != SQLITE_OK) continue;
        for (auto& [key, entry] : read)
            m_values.insert_or_assign(key, std::move(entry));
        return true;
    }
    return false;
}

// Statements go first because sqlite3_close refuses a connection that still has some. Finalizing
// null does nothing and each pointer is reset, so this also works on a half-prepared connection
// and may be called again, as happens when the destructor follows a failed open.
void Store::Close() {
    for (sqlite3_stmt** stmt : {&m_sql->begin, &m_sql->commit, &m_sql->rollback}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    for (sqlite3_stmt*& stmt : m_sql->upserts) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (m_sql->db) sqlite3_close(m_sql->db);
    m_sql->db = nullptr;
}

bool Store::IsPersistent() const {
    return m_sql->db != nullptr;
}

// True for either kind of value, so a key can exist here and still give GetInt its default because
// it holds a string.
bool Store::HasKey(std::string_view key) const {
    return m_values.find(key) != m_values.end();
}

std::int32_t Store::GetInt(std::string_view key, std::int32_t defaultValue) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return defaultValue;
    if (const auto* value = std::get_if<std::int32_t>(&it->second.value)) return *value;
    ReportOtherKind(*it, "a string", "an integer");
    return defaultValue;
}

std::string Store::GetString(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return {};
    if (const auto* value = std::get_if<std::string>(&it->second.value)) return *value;
    ReportOtherKind(*it, "an integer", "a string");
    return {};
}

void Store::ReportOtherKind(const Map::value_type& entry, std::string_view held,
                            std::string_view wanted) const {
    // The flag is mutable so that the const getters can set it. MarkDirty clears it, so the next
    // mismatch is logged again only after the value has changed.
    if (entry.second.kindReported) return;
    entry.second.kindReported = true;
    m_log.Error(
        fmt::format("preference \"{}\" holds {}, not {}; it reads as missing", entry.first, held, wanted));
}

// A new entry starts as the integer 0, the variant's first alternative. `isNew` lets callers tell
// it from a stored 0; without it, SetInt(key, 0) on a missing key would look unchanged and never
// be saved.
Store::Map::value_type& Store::Slot(std::string_view key, bool& isNew) {
    auto it = m_values.find(key);
    isNew = it == m_values.end();
    if (isNew) it = m_values.emplace(std::string(key), Entry{}).first;
    return *it;
}

// The flag keeps each entry in the list at most once, so three changes to a key between saves
// write one row with the last value. The entry must be an element of `m_values`, because its
// address is kept until the save.
void Store::MarkDirty(Map::value_type& entry) {
    entry.second.kindReported = false; // a new value is worth a new report
    if (entry.second.dirty) return;
    entry.second.dirty = true;
    m_dirty.push_back(&entry);
}

void Store::SetInt(std::string_view key, std::int32_t value) {
    bool isNew = false;
    auto& entry = Slot(key, isNew);
    const auto* current = std::get_if<std::int32_t>(&entry.second.value);
    // Setting the value already held marks nothing, so the next save does not rewrite it. The
    // trace below is emitted either way.
    if (isNew || !current || *current != value) {
        entry.second.value = value;
        MarkDirty(entry);
    }
    if (m_trace) m_trace->Emit("prefs", {{"op", "set"}, {"key", key}, {"value", value}});
}

void Store::SetString(std::string_view key, std::string_view value) {
    bool isNew = false;
    auto& entry = Slot(key, isNew);
    // A new entry holds an integer and therefore takes the other branch, which marks it without
    // comparing. That way even an empty string is stored for a key that did not exist.
    if (auto* current = std::get_if<std::string>(&entry.second.value)) {
        if (isNew || *current != value) {
            current->assign(value);
            MarkDirty(entry);
        }
    } else {
        entry.second.value = std::string(value);
        MarkDirty(entry);
    }
    if (m_trace) m_trace->Emit("prefs", {{"op", "set"}, {"key", key}, {"value", value}});
}

bool Store::Save() {
    bool ok = Write();
    if (m_trace) m_trace->Emit("prefs", {{"op", "save"}, {"ok", ok}});
    return ok;
}

// `rows` must lie between 1 and `kMaxBatch`. Three rows give "VALUES (?, ?), (?, ?), (?, ?)". If
// preparing fails the result is null and the slot stays empty, so the next call tries again.
sqlite3_stmt* Store::Connection::Upsert(std::size_t rows) {
    sqlite3_stmt*& stmt = upserts[rows];
    if (!stmt) {
        std::string sql = "INSERT INTO prefs(key, value) VALUES (?, ?)";
        for (std::size_t row = 1; row < rows; ++row)
            sql += ", (?, ?)";
        sql += " ON CONFLICT(key) DO UPDATE SET value = excluded.value";
        sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    }
    return stmt;
}

bool Store::Write() {
    auto clearDirty = [this] {
        for (auto* entry : m_dirty)
            entry->second.dirty = false;
        m_dirty.clear();
    };
    // Tested before the list of changes, so a store whose file could not be opened reports failure
    // even when nothing has changed. Its changes stay marked, as nothing has stored them.
    if (!m_sql->db) {
        if (m_file.empty()) {
            clearDirty();
            return true;
        }
        m_log.Error(fmt::format("could not save preferences to {}: {}", m_file.string(), m_openError));
        return false;
    }
    if (m_dirty.empty()) return true;

    std::string error;
    // Resetting makes the statement ready for its next use. Only the first error is kept, so a
    // failing rollback cannot hide the cause that led to it.
    auto step = [&](sqlite3_stmt* stmt) {
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && error.empty()) error = sqlite3_errmsg(m_sql->db);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    };
    auto fail = [&] {
        // A failed statement inside the transaction leaves it open; the file keeps the previous save.
        if (!sqlite3_get_autocommit(m_sql->db)) step(m_sql->rollback);
        m_log.Error(fmt::format("could not save preferences to {}: {}", m_file.string(), error));
        return false;
    };

    if (!step(m_sql->begin)) return fail();
    // Writes the list in batches of up to 32 rows within one transaction. With 70 changed entries
    // the batches are 32, 32 and 6, so the 32-row statement runs twice and the 6-row statement
    // once.
    for (std::size_t done = 0; done < m_dirty.size();) {
        const std::size_t rows = std::min(Connection::kMaxBatch, m_dirty.size() - done);
        sqlite3_stmt* upsert = m_sql->Upsert(rows);
        if (!upsert) {
            error = sqlite3_errmsg(m_sql->db);
            return fail();
        }
        for (std::size_t row = 0; row < rows; ++row) {
            const auto* entry = m_dirty[done + row];
            const std::string& key = entry->first;
            // Parameters count from 1 and each row takes two: row 0 uses 1 and 2, row 1 uses 3 and
            // 4, and row 31 uses 63 and 64.
            const int slot = static_cast<int>(2 * row + 1);
            // SQLITE_STATIC makes SQLite use the map's own text without a copy, so the entries
            // must not change before the statement has run. Each batch binds all parameters anew,
            // so no pointer from an earlier save is read again.
            int rc = sqlite3_bind_text64(upsert, slot, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (const auto* number = std::get_if<std::int32_t>(&entry->second.value)) {
                if (rc == SQLITE_OK) rc = sqlite3_bind_int(upsert, slot + 1, *number);
            } else if (rc == SQLITE_OK) {
                const std::string& text = std::get<std::string>(entry->second.value);
                rc = sqlite3_bind_text64(upsert, slot + 1, text.data(), text.size(), SQLITE_STATIC,
                                         SQLITE_UTF8);
            }
            if (rc != SQLITE_OK) {
                error = fmt::format("key \"{}\": {}", key, sqlite3_errstr(rc));
                return fail();
            }
        }
        if (!step(upsert)) return fail();
        done += rows;
    }
    if (!step(m_sql->commit)) return fail();
    // Only a finished commit clears the marks. After any failure the whole list remains, and the
    // next save writes it again.
    clearDirty();
    return true;
}

std::optional<std::string> Store::ConsentRecord() const {
    return m_consent;
}

bool Store::SetConsentRecord(std::optional<std::string_view> record) {
    std::optional<std::string> value;
    if (record) value.emplace(*record);
    // The file is written first and the copy in memory follows only on success, so ConsentRecord
    // does not return a decision that failed to be stored.
    if (!WriteConsent("decision", value, false)) return false;
    m_consent = std::move(value);
    return true;
}

bool Store::MoveConsentRecordAside() {
    // With no record there is nothing to move, which counts as success. Otherwise the text is
    // stored under "damaged", replacing one kept there earlier, and "decision" is deleted in the
    // same transaction.
    if (!m_consent) return true;
    if (!WriteConsent("damaged", m_consent, true)) return false;
    m_consent.reset();
    return true;
}

// One transaction per change, as the preferences' saves: a killed process leaves the old or the new record.
bool Store::WriteConsent(const char* name, const std::optional<std::string>& record, bool alsoForget) {
    // A record is stored under `name`; without one, "decision" is deleted; with `alsoForget`, both
    // happen. The deletion names "decision" whatever `name` is, so `alsoForget` must not be
    // combined with that name, or the new record would be removed again.
    if (!m_sql->db) {
        if (m_file.empty()) return true;
        m_log.Error(
            fmt::format("could not keep the consent decision in {}: {}", m_file.string(), m_openError));
        return false;
    }
    std::string error;
    // Prepared for each call and finalized after it, since consent changes are not part of the
    // regular saves. `error` keeps the first failure, as in Write.
    auto run = [&](const char* sql, const std::string* text) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_sql->db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        if (rc == SQLITE_OK && text)
            rc = sqlite3_bind_text64(stmt, 2, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && error.empty()) error = sqlite3_errmsg(m_sql->db);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    };
    auto step = [&](sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && error.empty()) error = sqlite3_errmsg(m_sql->db);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    };
    bool ok = step(m_sql->begin);
    if (ok && record) {
        ok = run("INSERT INTO consent(name, record) VALUES (?1, ?2) "
                 "ON CONFLICT(name) DO UPDATE SET record = excluded.record",
                 &*record);
    }
    // Deleting a row that does not exist still ends in SQLITE_DONE, so forgetting a decision that
    // was never kept succeeds.
    if (ok && (!record || alsoForget)) {
        const char* forget = "DELETE FROM consent WHERE name = 'decision'";
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_sql->db, forget, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && error.empty()) error = sqlite3_errmsg(m_sql->db);
        sqlite3_finalize(stmt);
        ok = rc == SQLITE_DONE;
    }
    // Each step runs only if the one before succeeded, so the commit is reached with the whole
    // change in place. Otherwise the rollback below leaves the file with its earlier record.
    if (ok) ok = step(m_sql->commit);
    if (!ok) {
        if (!sqlite3_get_autocommit(m_sql->db)) step(m_sql->rollback);
        m_log.Error(fmt::format("could not keep the consent decision in {}: {}", m_file.string(), error));
    }
    return ok;
}

} // namespace engine
