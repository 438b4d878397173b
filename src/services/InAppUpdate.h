#pragma once

#include "engine/core/Component.h"

/// Reserved place for an in-app update check; it does nothing.
class InAppUpdate : public engine::Component {
public:
    template <class V> static void Visit(V&) {}
};
