/*
 * Checks the preferences store kept in SQLite: what reads return, when errors are logged, and what
 * survives saving, reopening, failed writes, damaged files and killed processes. The fixture gives
 * each test its own folder and a log that feeds a recording trace, so tests count errors by
 * parsing trace lines and clear the trace to leave out earlier ones. Raw SQLite connections stand
 * for other programs, and forked children for other processes. Closing a store writes its pending
 * values just as Save does, so the inner blocks that end a store's life are steps of the tests.
 */
#include "engine/store/Store.h"

#include "engine/base/Log.h"
#include "engine/base/Trace.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using engine::Store;
using namespace std::string_view_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on the file through a connection of its own, as another program would.
void RawExec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // An expectation rather than an assertion, so the connection is still closed when the SQL
    // fails.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string IntegrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    // Opened without the create flag, so a missing file is reported as "cannot open" instead of
    // becoming a new, empty database that would pass the check.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        // SQLite answers with the single row "ok" for a sound database and with problem
        // descriptions otherwise, of which the first is kept. The text is copied into verdict
        // before finalizing the statement frees it.
        verdict = sqlite3_step(stmt) == SQLITE_ROW
                      ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                      : sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    // Outside the condition because SQLite usually hands out a connection even when opening fails,
    // and that one needs closing too.
    sqlite3_close(db);
    return verdict;
}

// Runs `body` in a forked child and returns its exit status; the child never returns into the test runner.
int RunInChild(const std::function<int()>& body) {
    pid_t pid = fork();
    // _exit skips the exit handlers and stream flushing inherited from the test runner, which
    // would otherwise run a second time in the child.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which no normal exit can produce.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep tests that run at the same time out of each other's
        // folders. Leftovers from an earlier process with the same id are removed below.
        m_dir = fs::temp_directory_path() /
                fmt::format("busline-store-{}-{}-{}", getpid(), info->test_suite_name(), info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_trace.SetRecording(true);
        m_log.SetEcho(false);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::unique_ptr<Store> Open(const fs::path& file) { return Store::OpenFile(file, m_log, &m_trace); }

    // Parses the whole trace on each call and keeps the entries of one kind in order, so the
    // result reflects the moment of the call and does not follow later events.
    std::vector<nlohmann::json> Events(std::string_view kind) const {
        std::vector<nlohmann::json> events;
        for (const std::string& line : m_trace.Lines()) {
            auto event = nlohmann::json::parse(line);
            if (event["kind"] == kind) events.push_back(std::move(event));
        }
        return events;
    }
    // Logged errors reach the trace as "log" entries because m_log writes to m_trace. Without
    // recording switched on in SetUp this would find nothing.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& event : Events("log")) {
            if (event["level"] == "error") errors.push_back(event["msg"]);
        }
        return errors;
    }

    fs::path m_dir;
    // Has to stay above m_log, which holds its address: members are built in this order and
    // destroyed in reverse.
    engine::Trace m_trace;
    engine::Log m_log{&m_trace};
};

// One key's history and what each read must then give. The default of 7 separates a stored 0 from
// no integer at all: after setting 0 both integer reads give 0, but after setting "tilt" they give
// 0 and 7. kindErrors counts the error lines from all the reads together, so two integer reads of
// a string still make one.
struct SemanticsCase {
    const char* name;
    std::vector<std::variant<std::int32_t, std::string_view>> sets;
    bool has;
    std::int32_t asInt;
    std::int32_t asIntWithDefault7;
    std::string asString;
    std::size_t kindErrors;
};

TEST_F(StoreTest, ReadsFollowTheLastSetOfAKeyInMemoryAndAfterReopen) {
    const std::vector<SemanticsCase> cases = {
        {"missing", {}, false, 0, 7, "", 0},
        {"int", {42}, true, 42, 42, "", 1},
        {"int zero is not missing", {0}, true, 0, 0, "", 1},
        {"lowest int", {kMin}, true, kMin, kMin, "", 1},
        {"highest int", {kMax}, true, kMax, kMax, "", 1},
        {"string", {"tilt"}, true, 0, 7, "tilt", 1},
        {"empty string is not missing", {""}, true, 0, 7, "", 1},
        {"string replaces int", {5, "buttons"}, true, 0, 7, "buttons", 1},
        {"int replaces string", {"steering", -3}, true, -3, -3, "", 1},
        {"last int wins", {1, 2}, true, 2, 2, "", 1},
        {"last string wins", {"a", "bc"}, true, 0, 7, "bc", 1},
    };
    const std::string_view key = "Level1";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The first pass tests values held in memory, the second the same sets after a trip
        // through the file.
        for (bool reopen : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, reopen ? " (after save and reopen)" : ""));
            const fs::path file = m_dir / fmt::format("semantics-{}.sqlite", i);
            auto store = reopen ? Open(file) : Store::InMemory(m_log, &m_trace);
            for (const auto& value : c.sets) {
                if (const auto* number = std::get_if<std::int32_t>(&value))
                    store->SetInt(key, *number);
                else
                    store->SetString(key, std::get<std::string_view>(value));
            }
            if (reopen) {
                ASSERT_TRUE(store->Save());
                // The new store opens before the assignment destroys the old one, so for a moment
                // both have the file open. The old one has already saved everything.
                store = Open(file);
            }
            // Removes what was traced while setting and opening, so the errors counted below come
            // from the reads.
            m_trace.ClearLines();
            EXPECT_EQ(store->HasKey(key), c.has);
            EXPECT_EQ(store->GetInt(key), c.asInt);
            EXPECT_EQ(store->GetInt(key, 7), c.asIntWithDefault7);
            EXPECT_EQ(store->GetString(key), c.asString);
            auto errors = Errors();
            EXPECT_EQ(errors.size(), c.kindErrors);
            for (const auto& error : errors)
                EXPECT_NE(error.find("\"Level1\""), std::string::npos) << error;
        }
    }
}

TEST_F(StoreTest, AReadOfTheOtherKindIsReportedOncePerStoredValue) {
    auto store = Store::InMemory(m_log, &m_trace);
    store->SetString("Points", "lots");
    store->SetInt("Controller", 2);
    // Reads both keys as the wrong kind once per frame and returns how many error lines that made.
    // Clearing first makes each burst count by itself.
    auto readFrames = [&](int frames) {
        m_trace.ClearLines();
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(store->GetInt("Points"), 0);
            EXPECT_EQ(store->GetString("Controller"), "");
        }
        return Errors().size();
    };
    EXPECT_EQ(readFrames(60), 2u) << "one line per key, not one per read";
    EXPECT_EQ(readFrames(60), 0u);
    store->SetString("Points", "lots");
    EXPECT_EQ(readFrames(60), 0u) << "setting the same value again is no change";
    store->SetString("Points", "more");
    store->SetInt("Controller", 3);
    EXPECT_EQ(readFrames(60), 2u) << "a changed value is reported again";
    // Controller still holds the 3 that was reported above, so only Points, which went from "more"
    // to 4 to "again", adds a line.
    store->SetInt("Points", 4);
    store->SetString("Points", "again");
    EXPECT_EQ(readFrames(60), 1u) << "and so is a change of kind and back";
}

TEST_F(StoreTest, TheConsentRecordIsKeptAtOnceInItsOwnTableBesideThePreferences) {
    const fs::path file = m_dir / "consent.sqlite";
    {
        auto store = Open(file);
        store->SetInt("Level1", 3); // not saved: the record's write must not carry it along
        EXPECT_FALSE(store->ConsentRecord());
        ASSERT_TRUE(store->SetConsentRecord(R"({"status":"obtained"})"));
        EXPECT_EQ(store->ConsentRecord(), R"({"status":"obtained"})");
        // Read by another connection before this one saves or closes: written at once, alone.
        auto other = Open(file);
        EXPECT_EQ(other->ConsentRecord(), R"({"status":"obtained"})");
        // Level1 is still only in the first store's memory at this point. Finding it here would
        // mean that writing the record had saved the preferences too.
        EXPECT_FALSE(other->HasKey("Level1"));
    }
    auto store = Open(file);
    EXPECT_EQ(store->GetInt("Level1"), 3) << "the preferences saved on close as before";
    // After this the record must be gone both for this store and for one opened afresh on the
    // file.
    ASSERT_TRUE(store->MoveConsentRecordAside());
    EXPECT_FALSE(store->ConsentRecord());
    EXPECT_FALSE(Open(file)->ConsentRecord()) << "moved aside for good";
    ASSERT_TRUE(store->SetConsentRecord("again"));
    // An empty optional deletes the record, and like a normal write it takes effect in the file
    // without a Save.
    ASSERT_TRUE(store->SetConsentRecord(std::nullopt));
    EXPECT_FALSE(Open(file)->ConsentRecord());
    EXPECT_TRUE(Errors().empty());

    auto memory = Store::InMemory(m_log, &m_trace);
    ASSERT_TRUE(memory->SetConsentRecord("kept"));
    EXPECT_EQ(memory->ConsentRecord(), "kept");
}

TEST_F(StoreTest, SetsAndSavesAreTraced) {
    auto store = Store::InMemory(m_log, &m_trace);
    store->SetInt("Points", 5);
    store->SetString("Controller", "tilt");
    EXPECT_TRUE(store->Save());
    // Compared as exact text, so the order of the fields counts as well. Frame and times are 0
    // because nothing in this test advances them.
    const std::vector<std::string> expected = {
        R"({"frame":0,"t":0,"rt":0,"kind":"prefs","op":"set","key":"Points","value":5})",
        R"({"frame":0,"t":0,"rt":0,"kind":"prefs","op":"set","key":"Controller","value":"tilt"})",
        R"({"frame":0,"t":0,"rt":0,"kind":"prefs","op":"save","ok":true})",
    };
    EXPECT_EQ(m_trace.Lines(), expected);
}

TEST_F(StoreTest, ValuesSavedByAnotherProcessAreReadBack) {
    // Neither folder exists yet, so opening the store has to create the whole path.
    const fs::path file = m_dir / "nested" / "folder" / "prefs.sqlite";
    // The sv suffix takes the length from the literal, so the text after the embedded nul is kept.
    // Built from a plain pointer, the view would end at the nul.
    const std::string_view odd = "quote \" backslash \\ newline \n accent \xc3\xa9 nul \0 end"sv;
    // A failed expectation in the child would not reach this process, so the child reports its
    // saves through the exit status and the values are checked here after it ends.
    int status = RunInChild([&] {
        engine::Log log;
        log.SetEcho(false);
        auto store = Store::OpenFile(file, log);
        store->SetInt("Level1", 3);
        store->SetInt("Points", -5);
        store->SetInt("max", kMax);
        store->SetInt("min", kMin);
        store->SetString("Controller", "tilt");
        store->SetString("odd", odd);
        store->SetString("empty", "");
        // More keys than one write statement takes.
        for (int i = 0; i < 70; ++i)
            store->SetInt(fmt::format("bulk{}", i), i * 3);
        bool ok = store->Save();
        // Only these change now; the first save's other values must stay as they were.
        store->SetInt("Points", 10);
        // Changes the key from string to integer between two saves, so the row already in the file
        // has to change its type as well.
        store->SetInt("Controller", 2);
        // Save stands first so that it runs even when the earlier one failed.
        ok = store->Save() && ok;
        // Left to the normal shutdown.
        store->SetString("Bus", "late");
        store.reset();
        return ok ? 0 : 1;
    });
    ASSERT_EQ(status, 0);

    auto store = Open(file);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(store->GetInt("Level1"), 3);
    EXPECT_EQ(store->GetInt("Points"), 10);
    EXPECT_EQ(store->GetInt("max"), kMax);
    EXPECT_EQ(store->GetInt("min"), kMin);
    EXPECT_EQ(store->GetInt("Controller"), 2);
    EXPECT_EQ(store->GetString("odd"), odd);
    EXPECT_TRUE(store->HasKey("empty"));
    EXPECT_EQ(store->GetString("empty"), "");
    EXPECT_EQ(store->GetString("Bus"), "late");
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(store->GetInt(fmt::format("bulk{}", i)), i * 3) << i;
    EXPECT_FALSE(store->HasKey("never"));
}

TEST_F(StoreTest, UnreadableFileIsMovedAsideAndStoreStartsEmpty) {
    // make leaves a file the store cannot accept. earlierMoveExists also puts a file at the first
    // name the store would move it to.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool earlierMoveExists;
    };
    const auto garbage = [](const fs::path& file) {
        std::string bytes;
        for (int i = 0; i < 300; ++i)
            bytes += fmt::format("not a database {}\n", i);
        // The explicit length keeps the leading nul, which would otherwise end the string at once.
        bytes += std::string("\0\xff\x01", 3);
        WriteBytes(file, bytes);
    };
    const std::vector<Case> cases = {
        {"garbage bytes", garbage, false},
        {"garbage bytes with an earlier moved file", garbage, true},
        {"another program's table of that name",
         [](const fs::path& file) {
             RawExec(file, "CREATE TABLE prefs(name, data); INSERT INTO prefs VALUES(1, 2);");
         },
         false},
        {"truncated store",
         [&](const fs::path& file) {
             {
                 // The inner block closes the store before the file is cut, so that the
                 // write-ahead log is folded into the main file first. The values alone come to
                 // 400 times 200, or 80,000 bytes, so halving the file removes real content.
                 auto store = Store::OpenFile(file, m_log);
                 for (int i = 0; i < 400; ++i)
                     store->SetString(fmt::format("key{}", i), std::string(200, 'x'));
                 ASSERT_TRUE(store->Save());
             }
             fs::resize_file(file, fs::file_size(file) / 2);
         },
         false},
        {"our columns without the key as primary key",
         [](const fs::path& file) {
             RawExec(file, "CREATE TABLE prefs(key, value); INSERT INTO prefs VALUES('Levels', 3);");
         },
         false},
        // Passes quick_check; only the full check sees the key out of order.
        {"a key out of order in the table",
         [](const fs::path& file) {
             RawExec(file, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID;"
                           "INSERT INTO prefs VALUES('AdsRemoved', 1), ('Level1', 3), ('Level2', 4);");
             // The replacement has the same length, so only the key's bytes change and the page
             // layout stays intact. The stored order becomes AdsRemoved, Level1, Level0, which
             // breaks the sorting of the primary key.
             std::string bytes = ReadBytes(file);
             const auto at = bytes.rfind("Level2");
             ASSERT_NE(at, std::string::npos);
             bytes.replace(at, 6, "Level0");
             WriteBytes(file, bytes);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty folder for each case makes the numbering of moved files start at 1 again.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const fs::path file = m_dir / "prefs.sqlite";
        c.make(file);
        const std::string original = ReadBytes(file);
        // The moved file takes the first free number: with corrupt-1 already there it must become
        // corrupt-2, and the earlier file must keep its content.
        fs::path expectedMove = m_dir / "prefs.sqlite.corrupt-1";
        if (c.earlierMoveExists) {
            WriteBytes(expectedMove, "earlier");
            expectedMove = m_dir / "prefs.sqlite.corrupt-2";
        }
        m_trace.ClearLines();

        auto store = Open(file);
        auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(expectedMove.string()), std::string::npos) << errors[0];
        // key0 was written by the truncated case, so this shows that nothing is picked out of a
        // damaged file.
        EXPECT_FALSE(store->HasKey("key0"));
        // Compared as a flag: a mismatch would print kilobytes of bytes.
        EXPECT_TRUE(ReadBytes(expectedMove) == original);
        if (c.earlierMoveExists) {
            EXPECT_EQ(ReadBytes(m_dir / "prefs.sqlite.corrupt-1"), "earlier");
        }

        // The fresh file in its place is a working store.
        store->SetInt("Level1", 4);
        EXPECT_TRUE(store->Save());
        store = Open(file);
        EXPECT_EQ(store->GetInt("Level1"), 4);
        // The trace was not cleared since the first open, so this is still that one error: saving
        // and reopening added none.
        EXPECT_EQ(Errors().size(), 1u);
    }
}

TEST_F(StoreTest, UnusableLocationKeepsValuesInMemoryAndFailsEverySave) {
    const fs::path plainFile = m_dir / "plain";
    WriteBytes(plainFile, "a regular file");
    const fs::path folder = m_dir / "folder";
    fs::create_directories(folder);
    // Two ways a location cannot work: its parent is a regular file, or the path itself is a
    // folder.
    for (const fs::path& file : {plainFile / "prefs.sqlite", folder}) {
        SCOPED_TRACE(file.string());
        m_trace.ClearLines();
        auto store = Open(file);
        EXPECT_EQ(Errors().size(), 1u);
        EXPECT_FALSE(store->IsPersistent());

        store->SetInt("Points", 25);
        EXPECT_FALSE(store->Save());
        EXPECT_FALSE(store->Save());
        // One error from opening and one from each of the two failed saves.
        EXPECT_EQ(Errors().size(), 3u);
        EXPECT_EQ(store->GetInt("Points"), 25);
        auto prefs = Events("prefs");
        ASSERT_FALSE(prefs.empty());
        EXPECT_EQ(prefs.back()["op"], "save");
        EXPECT_EQ(prefs.back()["ok"], false);
    }
    EXPECT_EQ(ReadBytes(plainFile), "a regular file");
    EXPECT_TRUE(fs::is_directory(folder));
    // A folder in the way is not taken for a damaged store, so it is neither moved nor changed.
    EXPECT_FALSE(fs::exists(m_dir / "folder.corrupt-1"));
}

TEST_F(StoreTest, AFileThatCanBeReadButNotWrittenKeepsItsValuesAndFailsEverySave) {
    const fs::path folder = m_dir / "ro";
    fs::create_directories(folder);
    const fs::path file = folder / "prefs.sqlite";
    {
        // Has no Save call: the values reach the file when the block closes the store.
        auto store = Open(file);
        store->SetInt("AdsRemoved", 1);
        store->SetString("Name", "Ann");
    }
    const std::string before = ReadBytes(file);
    // Root ignores permissions, so there the log's index is made impossible to create instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directories(folder / "prefs.sqlite-shm");
    } else {
        // The file can still be found and read, but nothing new can be created beside it, and
        // SQLite needs that for its write-ahead log.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    m_trace.ClearLines();
    {
        auto store = Open(file);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("can be read but not written"), std::string::npos) << Errors()[0];
        EXPECT_EQ(store->GetInt("AdsRemoved"), 1) << "a player who paid to remove ads keeps that";
        EXPECT_EQ(store->GetString("Name"), "Ann");
        store->SetInt("Level1", 2);
        EXPECT_FALSE(store->Save());
        EXPECT_FALSE(store->Save());
        EXPECT_EQ(Errors().size(), 3u) << "one error line per save";
        EXPECT_EQ(store->GetInt("Level1"), 2);
    }
    // Given back so that TearDown can delete the folder's contents.
    if (!root) fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadBytes(file), before);
}

// A store file without write permission opens read-only; the message gives the reason in words. Root
// ignores permissions, so there the check runs in a child process as nobody.
TEST_F(StoreTest, AReadOnlyFileIsReportedWithItsReason) {
    const fs::path file = m_dir / "prefs.sqlite";
    {
        auto store = Open(file);
        store->SetInt("Level1", 1);
    }
    // Lets the other user reach the file and create files beside it, so that the file's own
    // missing write permission is what the store runs into.
    fs::permissions(m_dir, fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Returns an empty string on success and otherwise the reason, since this may run in a child
    // whose test failures would not reach the runner.
    auto check = [&]() -> std::string {
        m_trace.ClearLines();
        auto store = Open(file);
        if (store->GetInt("Level1") != 1) return "the values were not kept";
        const auto errors = Errors();
        if (errors.size() != 1) return "expected one error line, got " + std::to_string(errors.size());
        // "not an error" is SQLite's text for a result of success. A message containing it would
        // give no reason at all, so it fails even if it also says read-only.
        if (errors[0].find("read-only") == std::string::npos ||
            errors[0].find("not an error") != std::string::npos)
            return errors[0];
        return "";
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result = "cannot become nobody";
        // The group has to change first: once the process has given up root it may no longer
        // change its groups.
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) result = check();
        const ssize_t written = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    // read returns 0 only after every write end is closed, which is why the parent closed its own
    // above. Otherwise this loop would never end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    // Waits only after the pipe has been read to its end, so a child with a long message cannot
    // block on a full pipe while the parent waits for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result, "");
}

TEST_F(StoreTest, FailedSaveKeepsValuesAndALaterSaveWritesThem) {
    const fs::path file = m_dir / "prefs.sqlite";
    auto store = Open(file);
    store->SetInt("Points", 1);
    ASSERT_TRUE(store->Save());

    // Another connection holding the write lock makes the save fail.
    sqlite3* other = nullptr;
    // BEGIN IMMEDIATE takes the write lock at once, without any write of its own, and holds it
    // until the rollback.
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->SetInt("Points", 2);
    store->SetString("Controller", "tilt");
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_EQ(store->GetInt("Points"), 2);
    EXPECT_EQ(store->GetString("Controller"), "tilt");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Nothing was set again after the failed save, so the store must have remembered that both
    // values were still unwritten.
    EXPECT_TRUE(store->Save());
    store = Open(file);
    EXPECT_EQ(store->GetInt("Points"), 2);
    EXPECT_EQ(store->GetString("Controller"), "tilt");
    // Still the one error from the blocked save: the later save and the reopening added none.
    EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(StoreTest, StoredValuesOfOtherTypesReadAsMissingWithAnErrorEach) {
    const fs::path file = m_dir / "prefs.sqlite";
    // Opening and closing creates the file with the store's own table, which the raw insert below
    // relies on.
    Open(file).reset();
    // 4294967296 is 2 to the power 32, so cutting it to 32 bits would give 0. It has to be refused
    // as a value instead of being read as that 0.
    RawExec(file, "INSERT INTO prefs VALUES('big', 4294967296), ('real', 1.5), ('blob', x'00ff'),"
                  "('ok', 7), ('text', 'hi')");
    auto store = Open(file);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 3u);
    for (const char* key : {"big", "real", "blob"}) {
        EXPECT_FALSE(store->HasKey(key));
        // Exactly one of the three errors has to name this key; the quotes keep a key from
        // matching inside another word.
        EXPECT_EQ(
            std::count_if(errors.begin(), errors.end(),
                          [&](const std::string& e) { return e.find(fmt::format("\"{}\"", key)) != e.npos; }),
            1);
    }
    EXPECT_EQ(store->GetInt("ok"), 7);
    EXPECT_EQ(store->GetString("text"), "hi");
}

TEST_F(StoreTest, KillDuringSavesLeavesOneWholeSave) {
    constexpr int kRounds = 80;
    // Each save writes the same round number to all these keys, so a save that was only partly
    // applied would show as keys that disagree.
    constexpr int kKeys = 20;
    const fs::path file = m_dir / "prefs.sqlite";
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(fmt::format("key{}", i));

    // Differs on each run to vary where the kills land. The seed is printed with a failure so the
    // same delays can be used again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMicros(0, 15000);

    // An idle reader in another process keeps the write-ahead log from being folded back into the file
    // whenever the checking store closes, so it grows across rounds and kills also land in checkpoints.
    Open(file).reset();
    // The destructor stops the reader even when an assertion leaves the test early; the child
    // would otherwise wait forever.
    struct Reader {
        pid_t pid = -1;
        ~Reader() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reader;
    reader.pid = fork();
    if (reader.pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // Running a query makes this connection actually open the database and its log;
        // sqlite3_open alone puts that off.
        sqlite3_exec(db, "SELECT count(*) FROM prefs", nullptr, nullptr, nullptr);
        for (;;)
            pause();
    }
    // += adds to the file name without a separator, giving "prefs.sqlite-wal", the name SQLite
    // uses for the log.
    fs::path wal = file;
    wal += "-wal";
    std::uintmax_t largestWal = 0;
    int lastRound = 0;
    int roundsThatSaved = 0;
    for (int i = 0; i < kRounds; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            engine::Log log;
            log.SetEcho(false);
            auto store = Store::OpenFile(file, log);
            // Continues from the last whole save: after a surviving round 7 it writes 8, and on an
            // empty store it starts at 1. The loop has no exit, so the child ends only when it is
            // killed.
            for (int round = store->GetInt(keys[0]) + 1;; ++round) {
                for (const auto& key : keys)
                    store->SetInt(key, round);
                store->Save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        // Checked before a store opens the file, because the store would move a damaged one aside
        // and start empty.
        ASSERT_EQ(IntegrityCheck(file), "ok") << "after kill " << i;
        auto store = Open(file);
        ASSERT_TRUE(Errors().empty()) << Errors()[0];
        const int round = store->GetInt(keys[0]);
        for (const auto& key : keys) {
            // Round 0 means that no save has landed yet, and then none of the keys may exist.
            ASSERT_EQ(store->HasKey(key), round > 0) << key << " after kill " << i;
            ASSERT_EQ(store->GetInt(key), round) << key << " after kill " << i;
        }
        // Each child starts from the last whole save, so the round never goes back.
        ASSERT_GE(round, lastRound);
        if (round > lastRound) ++roundsThatSaved;
        lastRound = round;
        std::error_code ec;
        largestWal = std::max<std::uintmax_t>(largestWal, fs::file_size(wal, ec));
    }
    RecordProperty("roundsThatSaved", roundsThatSaved);
    RecordProperty("lastRound", lastRound);
    RecordProperty("largestWalBytes", std::to_string(largestWal));
    // If every child were killed before its first save, the checks above would pass without
    // testing anything.
    EXPECT_GT(roundsThatSaved, 0);
}

TEST_F(StoreTest, DefaultPathFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> prefs, xdg, home;
        fs::path expected;
    };
    // The first variable names the file itself, while the other two name folders that the rest of
    // the path is added to. An empty value counts as unset, and a relative data folder is passed
    // over in favour of the home folder.
    const std::vector<Case> cases = {
        {"/p/custom.sqlite", "/x", "/h", "/p/custom.sqlite"},
        {std::nullopt, "/x", "/h", "/x/busline/prefs.sqlite"},
        {"", "/x", "/h", "/x/busline/prefs.sqlite"},
        {std::nullopt, "", "/h", "/h/.local/share/busline/prefs.sqlite"},
        {std::nullopt, "relative", "/h", "/h/.local/share/busline/prefs.sqlite"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share/busline/prefs.sqlite"},
    };
    const char* names[] = {"BUSLINE_PREFS", "XDG_DATA_HOME", "HOME"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        // Copied into a string, since the pointer from getenv may stop being valid once the
        // variable is changed.
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    }
    // Keeps unset apart from empty: no value removes the variable, while "" sets it to an empty
    // string, and the cases need both.
    auto apply = [&](const std::optional<std::string>(&values)[3]) {
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    };
    for (const auto& c : cases) {
        const std::optional<std::string> values[3] = {c.prefs, c.xdg, c.home};
        apply(values);
        EXPECT_EQ(Store::DefaultPath(), c.expected) << c.expected;
    }
    // The loop uses expectations, which do not leave the test, so a failing case still gets here
    // and later tests see the original environment.
    apply(saved);
}

} // namespace
