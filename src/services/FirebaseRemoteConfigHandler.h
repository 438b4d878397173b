/*
 * Describes a list of text entries, each with a default and a type tag, and names them to a
 * visitor at two levels: the component presents the list, and each entry presents its own four
 * fields.
 */
#pragma once

#include "engine/core/Component.h"

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// Holder of remote-configuration entries; nothing fetches, applies or reads them.
class FirebaseRemoteConfigHandler : public engine::Component {
public:
    struct remoteData {
        enum Type : int { String = 0, Number = 1, Bool = 2 };

        std::string key;
        std::string value;
        std::string defaultvalue;
        // Only a tag: value and defaultvalue are strings whichever type is chosen.
        Type valueType = String;

        template <class V> static void Visit(V& v) {
            v.Field("key", &remoteData::key);
            v.Field("value", &remoteData::value);
            v.Field("defaultvalue", &remoteData::defaultvalue);
            v.Field("valueType", &remoteData::valueType);
        }
    };

private:
    // Private so that outside code gets only the const reference below, which binds to this object
    // and follows its changes.
    inline static engine::Ref<FirebaseRemoteConfigHandler> s_instance;

public:
    /// The single instance; nothing sets it.
    inline static const engine::Ref<FirebaseRemoteConfigHandler>& Instance = s_instance;

    std::map<std::string, std::any> dict;
    inline static std::function<void()> RemoteConfigUpdated;
    inline static std::function<void()> RemoteConfigureFailed;
    bool initialized = false;

    template <class V> static void Visit(V& v) {
        v.Field("RemoteData", &FirebaseRemoteConfigHandler::RemoteData);
    }

    // Returns the component's own list, not a copy, so the reference must not outlive the
    // component.
    const std::vector<remoteData>& Entries() const { return RemoteData; }

private:
    void PrintStatus(std::string_view text);

    std::vector<remoteData> RemoteData;
};
