#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace engine {

class Log;
class Trace;

/// Saved progress: signed 32-bit integers and strings by key, visible at once in memory and made durable
/// by Save (one transaction) or by a normal shutdown. Main thread only. The log and trace must outlive it.
class Store {
public:
    /// Opens (or creates) the SQLite file. An unreadable file is moved aside under a new name and the store
    /// starts empty; a location that cannot be used yields an in-memory store whose saves fail.
    static std::unique_ptr<Store> OpenFile(const std::filesystem::path& file, Log& log,
                                           Trace* trace = nullptr);
    /// A store without a file; saves succeed and keep nothing.
    static std::unique_ptr<Store> InMemory(Log& log, Trace* trace = nullptr);
    /// $BUSLINE_PREFS, else $XDG_DATA_HOME/busline/prefs.sqlite, else
    /// $HOME/.local/share/busline/prefs.sqlite.
    static std::filesystem::path DefaultPath();

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    /// Saves what changed since the last save.
    ~Store();

    bool HasKey(std::string_view key) const;
    /// The stored integer, or `defaultValue` when the key is missing or holds a string.
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
    /// The stored string, or "" when the key is missing or holds an integer.
    std::string GetString(std::string_view key) const;
    /// Replaces whatever the key held, whatever its kind.
    void SetInt(std::string_view key, std::int32_t value);
    void SetString(std::string_view key, std::string_view value);
    /// Writes every change in one transaction; on failure logs one error, keeps the values and returns false.
    bool Save();

    /// Whether saves reach a file (false for InMemory and for a location that could not be opened).
    bool IsPersistent() const;

    /// The consent decision kept in the same file, in a table of its own: the record as written, or
    /// nullopt when none is kept.
    std::optional<std::string> ConsentRecord() const;
    /// Keeps (or, with nullopt, forgets) the consent decision at once, in one transaction of its own.
    bool SetConsentRecord(std::optional<std::string_view> record);
    /// Moves a record that cannot be used aside (kept under another name in its table), so the decision
    /// is asked for again without losing what was there.
    bool MoveConsentRecordAside();

private:
    using Value = std::variant<std::int32_t, std::string>;
    struct Entry {
        Value value;
        bool dirty = false;
        // A read of the other kind is logged once per stored value, not on every frame that reads it.
        mutable bool kindReported = false;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

    Store(Log& log, Trace* trace, std::filesystem::path file);

    void Open();
    /// Empty on success, else why the file could not be used; `unreadable` tells a broken file from a
    /// location problem.
    std::string TryOpen(bool& unreadable);
    /// Reads the values of a file that cannot be opened for writing; the store then keeps no connection.
    bool TryReadOnly(std::string& why);
    std::string Load();
    void Close();
    bool Write();
    bool WriteConsent(const char* name, const std::optional<std::string>& record, bool alsoForget);
    void MarkDirty(Map::value_type& entry);
    Map::value_type& Slot(std::string_view key, bool& isNew);
    void ReportOtherKind(const Map::value_type& entry, std::string_view held, std::string_view wanted) const;

    Log& m_log;
    Trace* m_trace;
    std::filesystem::path m_file;
    std::string m_openError;
    int m_lastOpenCode = 0; // SQLite's code for the latest failed open, to tell read-only from foreign
    Map m_values;
    std::optional<std::string> m_consent;
    // Node pointers stay valid on rehash and keys are never erased.
    std::vector<Map::value_type*> m_dirty;

    // The file's connection and prepared statements, private to the implementation.
    struct Connection;
    std::unique_ptr<Connection> m_sql;
};

} // namespace engine
