/*
 * Simulates the consent side of an ad network: whether a form is needed, what the user decides,
 * and how that decision outlives a run. LoadConsent and SaveConsent move core.consent to and from
 * one place, either a Store or a plain file, and ParseConsent guards the way in. SimConsent works
 * on that same core state: an info update settles the status, a form may then change the decision,
 * and each change is saved before the app's callback hears of it. Answers travel through
 * core.Post, so a callback runs from the queue and not inside the call that asked for it.
 */
#include "engine/base/Log.h"
#include "engine/sim/SimAdCore.h"
#include "engine/store/Store.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace engine {

// ---- consent storage ----

namespace {

// 1 << 20 is 1,048,576 bytes. LoadConsent tests with >, so a file of exactly that size is still
// read.
constexpr std::uintmax_t kMaxConsentFileBytes = 1 << 20;

// The kept record's shape; why not, when it cannot be used. Fields of the wrong type are damage, never an
// exception: the record comes from a file anyone may have edited.
std::string ParseConsent(const std::string& text, ConsentState& out) {
    // With the last argument false, bad JSON gives a discarded value instead of an exception. That
    // value is not an object, so the next check catches broken text and valid non-objects such as
    // [1] alike.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return "not a JSON object";
    // Returns false for a wrong type alone. A missing key succeeds with the `absent` word, so
    // {"status":"obtained"} loads without a decision or privacy option, while
    // {"status":"obtained","decision":5} is refused as damage.
    auto field = [&](const char* name, const char* absent, std::string& value) {
        auto it = j.find(name);
        if (it == j.end()) {
            value = absent;
            return true;
        }
        if (!it->is_string()) return false;
        value = it->get<std::string>();
        return true;
    };
    std::string status, decision, privacy;
    if (!field("status", "", status)) return "\"status\" is not text";
    if (!field("decision", "none", decision)) return "\"decision\" is not text";
    if (!field("privacyOptions", "unknown", privacy)) return "\"privacyOptions\" is not text";
    // Filled separately so that `out` stays untouched when a later check fails; the caller gets
    // either a whole record or none of it.
    ConsentState loaded;
    if (status == "obtained")
        loaded.status = ConsentStatus::Obtained;
    else if (status == "notRequired")
        loaded.status = ConsentStatus::NotRequired;
    else
        return "\"status\" is neither obtained nor notRequired";
    // "none" passes the chain without an assignment and leaves the default decision. Any unlisted
    // word makes the whole record unusable. The privacy chain below treats "unknown" the same way.
    if (decision == "given")
        loaded.decision = Decision::Given;
    else if (decision == "refused")
        loaded.decision = Decision::Refused;
    else if (decision != "none")
        return "\"decision\" is not given, refused or none";
    if (privacy == "required")
        loaded.privacy = PrivacyOptionsRequirementStatus::Required;
    else if (privacy == "notRequired")
        loaded.privacy = PrivacyOptionsRequirementStatus::NotRequired;
    else if (privacy != "unknown")
        return "\"privacyOptions\" is not required, notRequired or unknown";
    out = loaded;
    return {};
}

} // namespace

// Shared ending of both load paths. `movedTo` is a ready-made clause for the log sentence, not a
// path. The trace line is written even when no log is attached.
void SimAdNetwork::Core::ConsentDamaged(std::string_view where, std::string_view why,
                                        std::string_view movedTo) {
    // Like a damaged progress file: set aside, one line, and the user is simply asked again.
    trace.Emit("ads", {{"sim", "consentStoreUnreadable"}, {"path", where}});
    if (log) {
        log->Error(
            fmt::format("the consent decision in {} cannot be used ({}); {}, and consent is asked again",
                        where, why, movedTo));
    }
}

// Fills `consent` from the kept record. With no record, or a damaged one, `consent` keeps the
// value it had before the call.
void SimAdNetwork::Core::LoadConsent() {
    // A store takes precedence over the file: once one is returned, storagePath is not consulted,
    // even if the store holds no record. SaveConsent chooses in the same order, so both sides
    // agree on where the record lives.
    if (Store* store = consentStore ? consentStore() : nullptr) {
        const std::optional<std::string> record = store->ConsentRecord();
        if (!record) return;
        ConsentState loaded;
        const std::string why = ParseConsent(*record, loaded);
        if (why.empty()) {
            consent = loaded;
            return;
        }
        // Moved out of the way so that the next load does not trip over the same record and a
        // later save does not overwrite the evidence.
        const bool moved = store->MoveConsentRecordAside();
        ConsentDamaged("the progress file", why,
                       moved ? "it was moved aside" : "it could not be moved aside");
        return;
    }
    const std::string& path = settings.consent.storagePath;
    // An empty path means that nothing is kept between runs; consent then lives in memory alone.
    if (path.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return; // nothing stored yet
    std::string text;
    std::string why;
    // The size is checked before reading so that a huge file is not pulled into memory. If
    // file_size fails it returns the largest uintmax_t, which already exceeds the limit, and `ec`
    // is tested as well.
    if (!std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) > kMaxConsentFileBytes || ec) {
        why = "not a small regular file";
    } else {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
        ConsentState loaded;
        // A failed open leaves `in` false, which separates an unreadable file from one whose
        // content is wrong. An empty file opens well and is then refused by ParseConsent as not a
        // JSON object.
        why = in ? ParseConsent(text, loaded) : "cannot be read";
        if (why.empty()) {
            consent = loaded;
            return;
        }
    }
    const std::string aside = path + ".damaged";
    // Uses the error_code form, so a failed move is reported in the log line instead of thrown. A
    // .damaged file left from an earlier load is replaced.
    std::filesystem::rename(path, aside, ec);
    ConsentDamaged(path, why, ec ? "it could not be moved aside" : "it was moved to " + aside);
}

// Writes `consent` to the place LoadConsent reads, or clears that place when there is nothing
// worth keeping. A failure goes to the trace and leaves the state in memory as it is.
void SimAdNetwork::Core::SaveConsent() {
    // Only a decision (or "not required") is kept; a pending requirement is found again by the next update.
    const bool keep =
        consent.status == ConsentStatus::Obtained || consent.status == ConsentStatus::NotRequired;
    nlohmann::json j;
    if (keep) {
        // The words written here and by DecisionName must be ones ParseConsent accepts; otherwise
        // the next load would set the record aside as damaged. A new enum value therefore needs a
        // change on both sides.
        j["status"] = consent.status == ConsentStatus::Obtained ? "obtained" : "notRequired";
        j["decision"] = std::string(DecisionName(consent.decision));
        j["privacyOptions"] = consent.privacy == PrivacyOptionsRequirementStatus::Required ? "required"
                              : consent.privacy == PrivacyOptionsRequirementStatus::NotRequired
                                  ? "notRequired"
                                  : "unknown";
    }
    if (Store* store = consentStore ? consentStore() : nullptr) {
        // An empty optional asks the store to drop its record, matching the file removal further
        // down.
        if (!store->SetConsentRecord(keep ? std::optional<std::string>(j.dump()) : std::nullopt))
            trace.Emit("ads", {{"sim", "consentStoreError"}, {"path", "the progress file"}});
        return;
    }
    const std::string& path = settings.consent.storagePath;
    if (path.empty()) return;
    std::error_code ec;
    if (!keep) {
        // Removing a file that does not exist is not an error for std::filesystem::remove, so
        // clearing twice adds no trace line.
        std::filesystem::remove(path, ec);
        if (ec) trace.Emit("ads", {{"sim", "consentStoreError"}, {"path", path}, {"error", ec.message()}});
        return;
    }
    // Write then rename, so a crash never leaves half a file.
    const std::string temp = path + ".tmp";
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << j.dump() << '\n';
        // Flushing pushes buffered text out, so a full disk shows up in `ok` before the old file
        // is replaced. The inner scope then closes the stream ahead of the rename, because Windows
        // can refuse to rename an open file.
        ok = static_cast<bool>(out.flush());
    }
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        trace.Emit("ads", {{"sim", "consentStoreError"},
                           {"path", path},
                           {"error", ok ? ec.message() : std::string("cannot write the file")}});
    }
}

// ---- the consent module ----

namespace {

// The consent interface the app talks to. It keeps no consent state of its own: status, decision
// and the formShowing flag all sit in the core, so modules on the same core would see the same
// form and the same answer.
class SimConsent final : public ConsentModule {
public:
    explicit SimConsent(std::shared_ptr<Session> session) : m_session(std::move(session)) {}

    void RequestInfoUpdate(const ConsentRequestParameters& parameters, FormCallback callback) override {
        auto& core = *m_session->core;
        const ConsentSimSettings& cs = core.settings.consent;
        // Later lines override earlier ones: the setting, then the debug geography, then the
        // under-age tag. With formRequired false, Eea makes it true, and tagForUnderAgeOfConsent
        // turns it back to false, so the update ends as NotRequired.
        bool required = cs.formRequired;
        const auto geography =
            parameters.debugSettings ? parameters.debugSettings->geography : DebugGeography::Disabled;
        if (geography == DebugGeography::Eea) required = true;
        if (geography == DebugGeography::NotEea) required = false;
        if (parameters.tagForUnderAgeOfConsent) required = false;
        core.trace.Emit("ads", {{"call", "consent.requestInfoUpdate"},
                                {"underAge", parameters.tagForUnderAgeOfConsent},
                                {"debugGeography", geography == DebugGeography::Eea      ? "EEA"
                                                   : geography == DebugGeography::NotEea ? "NotEEA"
                                                                                         : "Disabled"}});
        // `required` is fixed at call time, whereas the outcome setting is read when the task
        // runs, so changing the outcome during the latency still affects this update.
        core.Post(m_session, cs.updateLatency,
                  [required, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      std::optional<FormError> error;
                      if (c.settings.consent.outcome == ConsentOutcome::UpdateError) {
                          // A failed update leaves consent as it was, so a decision loaded earlier
                          // still counts.
                          error = c.settings.consent.updateError;
                      } else if (!required) {
                          // The decision is left alone here. If the user had given consent and a
                          // later update finds a form required again, the branch below returns to
                          // Obtained without asking.
                          c.consent.status = ConsentStatus::NotRequired;
                          c.consent.privacy = PrivacyOptionsRequirementStatus::NotRequired;
                          c.SaveConsent();
                      } else {
                          // A decision stored by an earlier run stands; without one the form is needed.
                          c.consent.status = c.consent.decision == Decision::None ? ConsentStatus::Required
                                                                                  : ConsentStatus::Obtained;
                          c.consent.privacy = PrivacyOptionsRequirementStatus::Required;
                          c.SaveConsent();
                      }
                      Deliver(c, s, "consent.infoUpdated", callback, error);
                  });
    }

    void LoadAndShowFormIfRequired(FormCallback callback) override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.loadAndShowFormIfRequired"},
                                {"status", ConsentStatusName(core.consent.status)}});
        if (core.formShowing) return Refuse(core, "consent.formDismissed", std::move(callback));
        // Covers an answer already given, no need for one, and a call made before any update. The
        // callback gets no error, and it is still queued so that the caller sees the same timing
        // as with a real form.
        if (core.consent.status != ConsentStatus::Required) {
            core.Post(m_session, 0, [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                Deliver(c, s, "consent.formDismissed", callback, std::nullopt);
            });
            return;
        }
        ShowForm(core, "consent.formDismissed", std::move(callback));
    }

    void ShowPrivacyOptionsForm(FormCallback callback) override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.showPrivacyOptionsForm"}});
        if (core.formShowing) return Refuse(core, "consent.privacyFormDismissed", std::move(callback));
        // Privacy becomes Required through an update that needs a form, or through a stored record
        // that says so. Unlike the call above, a form that is not needed is reported here as an
        // error.
        if (core.consent.privacy != PrivacyOptionsRequirementStatus::Required) {
            core.Post(m_session, 0, [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                Deliver(c, s, "consent.privacyFormDismissed", callback,
                        FormError{kFormErrorInvalidOperation, "Privacy options form is not required."});
            });
            return;
        }
        ShowForm(core, "consent.privacyFormDismissed", std::move(callback));
    }

    void Reset() override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.reset"}});
        // Clears decision, status and privacy together, then saves so that the stored record
        // follows. formShowing is separate, so a form already up still finishes and applies its
        // outcome.
        core.consent = {};
        core.SaveConsent();
    }

    bool CanRequestAds() const override {
        auto& core = *m_session->core;
        const bool can = core.CanRequestAds();
        core.trace.Emit("ads", {{"call", "consent.canRequestAds"}, {"result", can}});
        return can;
    }

    ConsentStatus Status() const override {
        auto& core = *m_session->core;
        core.trace.Emit("ads",
                        {{"call", "consent.status"}, {"result", ConsentStatusName(core.consent.status)}});
        return core.consent.status;
    }

    PrivacyOptionsRequirementStatus PrivacyOptionsRequirement() const override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.privacyOptionsRequirement"},
                                {"result", PrivacyOptionsRequirementName(core.consent.privacy)}});
        return core.consent.privacy;
    }

private:
    static void Deliver(SimAdNetwork::Core& c, Session* s, std::string_view name,
                        const FormCallback& callback, const std::optional<FormError>& error) {
        // A null session means that the connection has gone. The callback is not run, and the drop
        // is recorded with id 0 because consent has no ad id.
        if (!s) return c.Dropped(name, "consent", 0);
        if (error) {
            c.trace.Emit("ads", {{"callback", name}, {"code", error->code}, {"message", error->message}});
        } else {
            c.trace.Emit("ads", {{"callback", name}, {"error", nullptr}});
        }
        if (callback) callback(error);
    }

    // `name` is stored as a view in the queued task, so it must outlive the call; the string
    // literals passed by the callers do. ShowForm relies on the same rule.
    void Refuse(SimAdNetwork::Core& core, std::string_view name, FormCallback callback) {
        core.Post(m_session, 0, [name, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
            Deliver(c, s, name, callback,
                    FormError{kFormErrorInvalidOperation, "A consent form is already showing."});
        });
    }

    // The user decides after formSeconds; the decision applies even if the caller is gone by then.
    void ShowForm(SimAdNetwork::Core& core, std::string_view name, FormCallback callback) {
        // Set at once, not in the task, so that a second form request made before the user decides
        // is refused.
        core.formShowing = true;
        core.trace.Emit("ads", {{"sim", "consentFormShown"}});
        core.Post(m_session, core.settings.consent.formSeconds,
                  [name, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      // Cleared before the callback runs, so a handler may open another form
                      // straight away.
                      c.formShowing = false;
                      std::optional<FormError> error;
                      switch (c.settings.consent.outcome) {
                      case ConsentOutcome::ConsentGiven:
                      case ConsentOutcome::Refused:
                          c.consent.decision = c.settings.consent.outcome == ConsentOutcome::ConsentGiven
                                                   ? Decision::Given
                                                   : Decision::Refused;
                          c.consent.status = ConsentStatus::Obtained;
                          c.SaveConsent();
                          break;
                      case ConsentOutcome::FormError:
                          // Consent is unchanged, so a status of Required stays Required and the
                          // next LoadAndShowFormIfRequired shows the form again.
                          error = c.settings.consent.formError;
                          break;
                      case ConsentOutcome::UpdateError:
                          break; // dismissed without a change
                      }
                      c.trace.Emit("ads", {{"sim", "consentFormHidden"},
                                           {"decision", DecisionName(c.consent.decision)},
                                           {"status", ConsentStatusName(c.consent.status)}});
                      Deliver(c, s, name, callback, error);
                  });
    }

    // Shared ownership: the session lives at least as long as this module, which is why the
    // methods use it without a null check.
    std::shared_ptr<Session> m_session;
};

} // namespace

std::unique_ptr<ConsentModule> MakeSimConsent(std::shared_ptr<Session> session) {
    return std::make_unique<SimConsent>(std::move(session));
}

} // namespace engine
