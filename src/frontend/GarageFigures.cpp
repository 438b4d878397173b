#include "frontend/GarageFigures.h"

#include "engine/core/GameObject.h"
#include "frontend/MainMenu.h"
#include "frontend/VehicleFigures.h"

#include <cstddef>

void GarageFigures::Update() {
    auto* garage = menu.get();
    auto* text = label.get();
    if (!garage || !text) return;
    const int index = garage->VehicleOnShow();
    // Formatted only when another vehicle comes on show: the menu frame stays allocation-free.
    if (index == m_shown) return;
    m_shown = index;
    const VehicleFigures* figures = nullptr;
    if (index >= 0 && static_cast<std::size_t>(index) < garage->Vehicle.size()) {
        if (auto* vehicle = garage->Vehicle[static_cast<std::size_t>(index)].get())
            figures = vehicle->GetComponent<VehicleFigures>();
    }
    text->SetText(figures ? figures->Readout() : std::string());
}
