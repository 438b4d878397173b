/*
 * Checks analytics events against naming and size rules and records them, accepted or rejected, in
 * the trace and in a SQLite table. Open creates the Core with its database and prepared insert,
 * and Connect hands out SDK objects that share that Core. The LogEvent overloads all end in
 * Core::Log, which finds the reason for a rejection, writes the parameters as JSON and inserts a
 * row. User properties, the session timeout and the collection switch are written to the trace but
 * not to the table. Dependency checks answer later through the main-thread queue, and
 * RecordedEvents reads the table back.
 */
#include "engine/sim/SimAnalytics.h"

#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"

#include <array>
#include <fmt/format.h>
#include <sqlite3.h>

namespace engine {

namespace {

// The limits are inclusive: a name of 40 passes and one of 41 is rejected.
constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxParameters = 25;
constexpr std::size_t kMaxParameterValueLength = 100;
constexpr std::size_t kMaxUserPropertyNameLength = 24;
constexpr std::size_t kMaxUserPropertyValueLength = 36;
constexpr std::array<std::string_view, 3> kReservedPrefixes{"firebase_", "google_", "ga_"};

// Bytes outside ASCII fail these range tests whether char is signed or not.
constexpr bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The service's naming rule; ASCII only, whatever the locale.
std::string CheckName(std::string_view name, std::size_t maxLength) {
    // This has to come first, since front() on an empty view is undefined.
    if (name.empty()) return "name is empty";
    if (name.size() > maxLength) return fmt::format("name is longer than {} characters", maxLength);
    if (!IsLetter(name.front())) return "name must start with a letter";
    for (char c : name) {
        if (!IsLetter(c) && !IsDigit(c) && c != '_')
            return "name may hold only letters, digits and underscores";
    }
    // The underscore is part of the prefix: google_pay is rejected, googlepay passes.
    for (std::string_view prefix : kReservedPrefixes) {
        if (name.starts_with(prefix))
            return fmt::format("name starts with the reserved prefix \"{}\"", prefix);
    }
    return {};
}

// An existing table is left as it is, so a file keeps the rows of earlier runs. AUTOINCREMENT does
// not reuse ids, which makes id order the order of insertion. The reason is null for accepted
// events.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS events (
  id       INTEGER PRIMARY KEY AUTOINCREMENT,
  rt       REAL    NOT NULL,
  name     TEXT    NOT NULL,
  params   TEXT    NOT NULL,
  accepted INTEGER NOT NULL,
  reason   TEXT
);
)sql";

} // namespace

// Stops at the first problem: the event name, then the number of parameters, then the parameters
// in order, name before value. Indexes count from zero, so an unnamed first parameter gives
// "parameter 0: name is empty". Repeated parameter names are not checked, and an empty value
// passes.
std::string ValidateAnalyticsEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
    if (auto reason = CheckName(name, kMaxNameLength); !reason.empty()) return "event " + reason;
    if (parameters.size() > kMaxParameters) {
        return fmt::format("{} parameters, more than {}", parameters.size(), kMaxParameters);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (auto reason = CheckName(parameters[i].name, kMaxNameLength); !reason.empty()) {
            return fmt::format("parameter {}: {}", i, reason);
        }
        if (parameters[i].value.size() > kMaxParameterValueLength) {
            return fmt::format("parameter {}: value is longer than {} characters", i,
                               kMaxParameterValueLength);
        }
    }
    return {};
}

// Has to be owned by a shared_ptr, as in Open, because the dependency check takes a weak pointer
// from the object itself.
struct SimAnalytics::Core : std::enable_shared_from_this<Core> {
    Core(const AnalyticsSimSettings& s, MainThreadQueue& q, Trace& t)
        : settings(s), queue(q), trace(t), collectionEnabled(s.collectionEnabled) {}
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    // Both calls accept null, so a Core left half built by a failed Open can be destroyed too.
    ~Core() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    // A copy, so later changes to the caller's settings have no effect here.
    AnalyticsSimSettings settings;
    MainThreadQueue& queue;
    Trace& trace;
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    // Starts from the settings and then follows SetAnalyticsCollectionEnabled, for all connections
    // together.
    bool collectionEnabled = true;
    int nextSession = 1;
    std::string params; // reused buffer

    // The first reason found is kept: an event with a bad name sent while collection is off is
    // recorded with the name problem. A rejected event still gets its trace event and its row.
    void Log(std::string_view name, std::span<const AnalyticsParameter> parameters) {
        std::string reason = ValidateAnalyticsEvent(name, parameters);
        // The service drops events while collection is off; they are kept here to show that they were sent.
        if (reason.empty() && !collectionEnabled) reason = "analytics collection is disabled";
        // Without its dependencies the service cannot send anything.
        if (reason.empty() && settings.dependencyStatus != DependencyStatus::Available) {
            reason =
                fmt::format("analytics dependencies are {}", DependencyStatusName(settings.dependencyStatus));
        }
        const bool accepted = reason.empty();

        // No parameters give {}, and a repeated name is written twice, as validation lets it
        // through.
        params.clear();
        params += '{';
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (i) params += ',';
            Trace::AppendJsonString(params, parameters[i].name);
            params += ':';
            Trace::AppendJsonString(params, parameters[i].value);
        }
        params += '}';

        if (accepted) {
            trace.Emit("analytics",
                       {{"call", "logEvent"}, {"name", name}, {"params", params}, {"accepted", true}});
        } else {
            trace.Emit("analytics", {{"call", "logEvent"},
                                     {"name", name},
                                     {"params", params},
                                     {"accepted", false},
                                     {"reason", reason}});
        }

        // A statement that has been stepped must be reset before it can be bound again. Doing it
        // here covers the previous insert whether it succeeded or failed.
        sqlite3_reset(insert);
        sqlite3_bind_double(insert, 1, queue.Now());
        // The length is passed because a string_view need not end in a null character.
        // SQLITE_TRANSIENT makes SQLite take its own copy, so nothing in the statement points at
        // the caller's text after this call.
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, params.data(), static_cast<int>(params.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, accepted ? 1 : 0);
        if (accepted) {
            // Resetting keeps old bindings, so without this an accepted event would be stored with
            // the reason of the last rejected one.
            sqlite3_bind_null(insert, 5);
        } else {
            sqlite3_bind_text(insert, 5, reason.data(), static_cast<int>(reason.size()), SQLITE_TRANSIENT);
        }
        // A failed insert shows up in the trace alone; the caller is not told and the row is not
        // retried.
        if (sqlite3_step(insert) != SQLITE_DONE) {
            trace.Emit("analytics", {{"sim", "eventsTableError"}, {"error", sqlite3_errmsg(db)}});
        }
    }
};

namespace {

// Doubles as a sign of life: the SDK object owns it, and a pending dependency check watches it
// through a weak pointer.
struct AnalyticsSession {
    std::shared_ptr<SimAnalytics::Core> core;
    int id = 0;
};

class SimAnalyticsSdk final : public AnalyticsSdk {
public:
    explicit SimAnalyticsSdk(std::shared_ptr<AnalyticsSession> session) : m_session(std::move(session)) {}

    void CheckAndFixDependencies(std::function<void(DependencyStatus)> continuation) override {
        auto& core = *m_session->core;
        core.trace.Emit("analytics", {{"call", "checkAndFixDependencies"}});
        // Both captures are weak, so a waiting check keeps neither the core nor the connection
        // alive. If the core is gone there is nothing left to trace to and the check ends
        // silently; if just the connection is gone, the result is traced as dropped and the
        // continuation is not run.
        core.queue.PostAfterReal(
            core.settings.checkLatency,
            [weakCore = core.weak_from_this(), weakSession = std::weak_ptr<AnalyticsSession>(m_session),
             continuation = std::move(continuation)] {
                auto c = weakCore.lock();
                if (!c) return;
                const auto status = c->settings.dependencyStatus;
                if (weakSession.expired()) {
                    c->trace.Emit("analytics", {{"callback", "dependencies"},
                                                {"status", DependencyStatusName(status)},
                                                {"dropped", true}});
                    return;
                }
                c->trace.Emit("analytics",
                              {{"callback", "dependencies"}, {"status", DependencyStatusName(status)}});
                if (continuation) continuation(status);
            });
    }

    void SetAnalyticsCollectionEnabled(bool enabled) override {
        auto& core = *m_session->core;
        core.collectionEnabled = enabled;
        core.trace.Emit("analytics", {{"call", "setAnalyticsCollectionEnabled"}, {"enabled", enabled}});
    }

    // Uses the event naming rule with a shorter limit of 24, and values of up to 36, which may be
    // empty. The collection switch and dependency status play no part here.
    void SetUserProperty(std::string_view name, std::string_view value) override {
        auto& core = *m_session->core;
        std::string reason = CheckName(name, kMaxUserPropertyNameLength);
        if (!reason.empty()) {
            reason = "user property " + reason;
        } else if (value.size() > kMaxUserPropertyValueLength) {
            reason =
                fmt::format("user property value is longer than {} characters", kMaxUserPropertyValueLength);
        }
        if (reason.empty()) {
            core.trace.Emit(
                "analytics",
                {{"call", "setUserProperty"}, {"name", name}, {"value", value}, {"accepted", true}});
        } else {
            core.trace.Emit("analytics", {{"call", "setUserProperty"},
                                          {"name", name},
                                          {"value", value},
                                          {"accepted", false},
                                          {"reason", reason}});
        }
    }

    void SetSessionTimeoutDuration(std::chrono::seconds duration) override {
        m_session->core->trace.Emit("analytics",
                                    {{"call", "setSessionTimeoutDuration"}, {"seconds", duration.count()}});
    }

    void LogEvent(std::string_view name) override { m_session->core->Log(name, {}); }

    void LogEvent(std::string_view name, std::string_view parameterName,
                  std::string_view parameterValue) override {
        // A span over this local is enough, because Log has copied the text before it returns.
        const AnalyticsParameter parameter{parameterName, parameterValue};
        m_session->core->Log(name, std::span(&parameter, 1));
    }

    void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override {
        m_session->core->Log(name, parameters);
    }

private:
    std::shared_ptr<AnalyticsSession> m_session;
};

} // namespace

SimAnalytics::SimAnalytics(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
SimAnalytics::~SimAnalytics() = default;

// On failure the error reads as path, step and SQLite's message, and the partly built core is
// released with the local pointer. On success the error is cleared.
std::unique_ptr<SimAnalytics> SimAnalytics::Open(const AnalyticsSimSettings& settings, MainThreadQueue& queue,
                                                 Trace& trace, std::string& error) {
    auto core = std::make_shared<Core>(settings, queue, trace);
    // Without a path the table lives in memory and is lost when the core closes it.
    const std::string path = settings.eventsPath.empty() ? ":memory:" : settings.eventsPath;
    // SQLite leaves the handle null only when it cannot allocate one, hence the fixed text. After
    // other open failures the handle exists, carries the message and still has to be closed, which
    // the Core's destructor does.
    auto fail = [&](std::string_view what) {
        error = fmt::format("{}: {}: {}", path, what, core->db ? sqlite3_errmsg(core->db) : "out of memory");
        return nullptr;
    };
    if (sqlite3_open_v2(path.c_str(), &core->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        return fail("cannot open the events table");
    }
    // Events are few; a synchronous write per event keeps the table whole if the process is killed.
    if (sqlite3_exec(core->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail("cannot create the events table");
    }
    constexpr const char* kInsert =
        "INSERT INTO events (rt, name, params, accepted, reason) VALUES (?, ?, ?, ?, ?)";
    // Preparing resolves the table and its columns, so an existing file with a different events
    // table fails here and not at the first event.
    if (sqlite3_prepare_v2(core->db, kInsert, -1, &core->insert, nullptr) != SQLITE_OK) {
        return fail("the events table has an unexpected layout");
    }
    error.clear();
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<SimAnalytics>(new SimAnalytics(std::move(core)));
}

std::unique_ptr<AnalyticsSdk> SimAnalytics::Connect() {
    auto session = std::make_shared<AnalyticsSession>();
    session->core = m_core;
    session->id = m_core->nextSession++;
    return std::make_unique<SimAnalyticsSdk>(std::move(session));
}

// With a file this includes rows from earlier runs. An empty result can also mean that the query
// could not be prepared.
std::vector<RecordedAnalyticsEvent> SimAnalytics::RecordedEvents() const {
    std::vector<RecordedAnalyticsEvent> out;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(m_core->db,
                           "SELECT id, rt, name, params, accepted, reason FROM events ORDER BY id", -1,
                           &select, nullptr) != SQLITE_OK) {
        return out;
    }
    // A null column, such as the reason of an accepted event, becomes an empty string. The text is
    // copied because SQLite's pointer does not outlast the next step.
    auto text = [&](int column) {
        const auto* p = sqlite3_column_text(select, column);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        out.push_back({sqlite3_column_int64(select, 0), sqlite3_column_double(select, 1), text(2), text(3),
                       sqlite3_column_int(select, 4) != 0, text(5)});
    }
    // Left open, this statement would keep the Core's destructor from closing the database.
    sqlite3_finalize(select);
    return out;
}

} // namespace engine
