#include "frontend/GarageFigures.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/store/Store.h"
#include "frontend/MainMenu.h"
#include "frontend/VehicleFigures.h"
#include "frontend/VehicleProperty.h"
#include "progress/SavedProgress.h"

#include <cstddef>

void GarageFigures::Update() {
    auto* garage = menu.get();
    if (!garage) return;
    const int index = garage->VehicleOnShow();
    const engine::GameObject* vehicle = nullptr;
    if (index >= 0 && static_cast<std::size_t>(index) < garage->Vehicle.size())
        vehicle = garage->Vehicle[static_cast<std::size_t>(index)].get();
    const Shown now = !vehicle                                          ? Shown::Nothing
                      : !garage->Owned(index)                           ? Shown::ForSale
                      : World().Prefs().GetInt(progress::kBus) == index ? Shown::Selected
                                                                        : Shown::Owned;
    // Written only when another vehicle or state comes on show: the menu frame stays allocation-free.
    // Readouts, not traced: they follow the store and the menu, which the trace already has.
    if (now != m_state) {
        m_state = now;
        if (auto* text = state.get())
            text->ShowReadout(now == Shown::Selected ? "Selected" : now == Shown::Owned ? "Owned" : "");
        // The price label keeps its figure; it is only not drawn while the bus is owned.
        if (auto* text = price.get()) text->SetEnabled(now == Shown::ForSale);
    }
    if (index == m_shown) return;
    m_shown = index;
    const auto* figures = vehicle ? vehicle->GetComponent<VehicleFigures>() : nullptr;
    const auto* property = vehicle ? vehicle->GetComponent<VehicleProperty>() : nullptr;
    if (auto* text = label.get()) text->SetText(figures ? figures->Readout() : std::string());
    if (auto* text = name.get()) text->ShowReadout(property ? property->Name : std::string());
}
