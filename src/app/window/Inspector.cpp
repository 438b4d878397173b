/*
 * Draws a developer overlay with Dear ImGui: an editable scene tree, frame figures and a ring of
 * recent trace lines. Toggle sets up the ImGui context and both backends on first use and, while
 * the overlay is shown, listens to the world's trace, whose lines Record copies into the ring.
 * Handle feeds SDL events to ImGui and tells the caller which ones to keep from the game. Draw
 * then builds and renders one ImGui frame, walking the reflection data of objects and components
 * down to EditValue, which edits values in place by address.
 */
#include "app/window/Inspector.h"

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Reflection.h"
#include "engine/core/World.h"

#include <algorithm>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <cstring>
#include <imgui.h>
#include <imgui_stdlib.h>

namespace window {

namespace {

/// One value through its type's description; lists and structs open as nodes of their own.
void EditValue(const char* label, const engine::TypeDesc& type, void* addr) {
    using engine::FieldKind;
    // The kind decides what `addr` is cast to, so the description must match the object really
    // stored there.
    switch (type.kind) {
    case FieldKind::Bool:
        ImGui::Checkbox(label, static_cast<bool*>(addr));
        break;
    case FieldKind::Int:
        ImGui::InputInt(label, static_cast<int*>(addr));
        break;
    case FieldKind::Float:
        ImGui::DragFloat(label, static_cast<float*>(addr), 0.05f);
        break;
    case FieldKind::Double:
        ImGui::InputDouble(label, static_cast<double*>(addr));
        break;
    case FieldKind::String:
        ImGui::InputText(label, static_cast<std::string*>(addr));
        break;
    case FieldKind::Vec3:
        // The widget writes three floats starting at x, so x, y and z must lie next to each other.
        ImGui::DragFloat3(label, &static_cast<engine::Vec3*>(addr)->x, 0.05f);
        break;
    case FieldKind::Rotation: {
        auto& q = *static_cast<engine::Quat*>(addr);
        engine::Vec3 euler = q.EulerAngles();
        // Written back just on an edit; converting to angles and back on each frame would let
        // rounding change a rotation nobody touched.
        if (ImGui::DragFloat3(label, &euler.x, 0.5f)) q = engine::Quat::Euler(euler);
        break;
    }
    // References are shown but cannot be edited here.
    case FieldKind::ObjectRef: {
        auto* target = static_cast<engine::Ref<engine::GameObject>*>(addr)->get();
        ImGui::LabelText(label, "%s", target ? target->Path().c_str() : "(none)");
        break;
    }
    case FieldKind::ComponentRef:
    case FieldKind::Call:
        ImGui::LabelText(label, "(%s)", type.name.c_str());
        break;
    case FieldKind::List: {
        const std::size_t n = type.size(addr);
        // The address serves as the node's id, so the node stays open when the count in its label
        // changes.
        if (ImGui::TreeNode(addr, "%s [%zu]", label, n)) {
            for (std::size_t i = 0; i < n; ++i) {
                ImGui::PushID(static_cast<int>(i));
                const std::string item = std::to_string(i);
                EditValue(item.c_str(), *type.element, type.at(addr, i));
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        break;
    }
    case FieldKind::Struct:
        // Field addresses are worked out from the struct's own address, which lets structs and
        // lists nest to any depth through the recursion.
        if (ImGui::TreeNode(addr, "%s", label)) {
            for (const auto& f : type.fields)
                EditValue(f.name.c_str(), *f.type, f.address(addr));
            ImGui::TreePop();
        }
        break;
    }
}

} // namespace

Inspector::~Inspector() {
    // Without a finished setup there is no context to tear down. The backends go first because
    // they still need the context.
    if (!m_ready) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

bool Inspector::Toggle(SDL_Window* window, engine::World& world, std::string& error) {
    // Runs on the first successful call alone; later calls just flip visibility. The GL context
    // must already be current, as it is handed to the SDL backend here.
    if (!m_ready) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr; // no file left behind in the player's folder
        ImGui::StyleColorsDark();
        if (!ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext()) ||
            !ImGui_ImplOpenGL3_Init("#version 330 core")) {
            error = "the inspector's renderer did not start";
            ImGui::DestroyContext();
            return false;
        }
        m_ready = true;
    }
    m_visible = !m_visible;
    // The trace is listened to only while shown: a listener makes every event be formatted.
    if (m_visible) {
        m_world = &world;
        m_listener = world.Trace().AddListener(
            [this](const engine::TraceEvent&, std::string_view line) { Record(line); });
    } else if (m_listener) {
        // The id was issued by the trace of the world passed when the overlay was shown, so hiding
        // has to be given that same world. Zero means not listening.
        world.Trace().RemoveListener(m_listener);
        m_listener = 0;
    }
    return true;
}

void Inspector::Record(std::string_view line) {
    // The slot at `m_nextEvent` is the oldest once the ring is full, and it is overwritten. The
    // text is copied because the view is not kept past this call.
    EventLine& e = m_events[m_nextEvent];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Leaves room for the terminator: a 200 character line keeps its first 159.
    e.size = std::min(line.size(), kEventChars - 1);
    std::memcpy(e.text.data(), line.data(), e.size);
    e.text[e.size] = '\0';
    m_nextEvent = (m_nextEvent + 1) % kEvents;
    m_eventCount = std::min(m_eventCount + 1, kEvents);
}

bool Inspector::Handle(const SDL_Event& event) {
    if (!m_visible) return false;
    // ImGui sees the event even when the answer is false, so quit or window events reach both it
    // and the game.
    ImGui_ImplSDL2_ProcessEvent(&event);
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
        return io.WantCaptureKeyboard;
    default:
        return false;
    }
}

void Inspector::DrawOwnFields(engine::GameObject& object) {
    // The object's own fields keep their invariants (activation, cached world poses) through its setters.
    for (const auto& f : engine::GameObject::OwnFields()) {
        void* addr = f.address(&object);
        const char* label = f.name.c_str();
        if (f.name == "active") {
            bool active = *static_cast<bool*>(addr);
            if (ImGui::Checkbox(label, &active)) object.SetActive(active);
        } else if (f.name == "position" || f.name == "scale") {
            // Edited on a copy, so the object still holds its old value when the setter is called.
            engine::Vec3 v = *static_cast<engine::Vec3*>(addr);
            if (ImGui::DragFloat3(label, &v.x, 0.05f))
                f.name == "position" ? object.SetLocalPosition(v) : object.SetLocalScale(v);
        } else if (f.name == "rotation") {
            engine::Vec3 euler = object.LocalRotation().EulerAngles();
            if (ImGui::DragFloat3(label, &euler.x, 0.5f)) object.SetLocalRotation(engine::Quat::Euler(euler));
        } else {
            EditValue(label, *f.type, addr);
        }
    }
}

void Inspector::DrawComponent(engine::Component& component, std::size_t index, bool openFirst) {
    const engine::ClassInfo& info = component.Class();
    ImGui::PushID(static_cast<int>(index));
    // Applies once per node, so a node the user closes stays closed.
    if (openFirst) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::TreeNode(&component, "%s", info.name.c_str())) {
        // Field addresses are taken from the pointer `self` returns, which can differ from the
        // Component pointer; without such a function the component's own address is used.
        void* self = info.self ? info.self(&component) : &component;
        for (const auto& f : info.fields)
            EditValue(f.name.c_str(), *f.type, f.address(self));
        if (info.fields.empty()) ImGui::TextDisabled("no fields");
        ImGui::TreePop();
    }
    ImGui::PopID();
}

void Inspector::DrawObject(engine::GameObject& object, bool openFirst) {
    const ImVec4 dim{0.6f, 0.6f, 0.6f, 1};
    if (openFirst) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (!object.ActiveInHierarchy()) ImGui::PushStyleColor(ImGuiCol_Text, dim);
    const bool open = ImGui::TreeNode(&object, "%s", object.Name().c_str());
    // Popped before the early return and before any contents, so the colour stack stays balanced
    // and the dimming covers the object's title alone.
    if (!object.ActiveInHierarchy()) ImGui::PopStyleColor();
    if (!open) return;
    DrawOwnFields(object);
    const auto& components = object.Components();
    for (std::size_t i = 0; i < components.size(); ++i)
        DrawComponent(*components[i], i, openFirst);
    // Reached just for open nodes, so closed subtrees are not walked. Children start closed even
    // under the first root.
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        DrawObject(*object.Child(i), false);
    ImGui::TreePop();
}

void Inspector::Draw(engine::World& world, const FrameStats& stats) {
    // Both backends must start their frame before ImGui does, since they supply the display size
    // and input it works from.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    const float w = io.DisplaySize.x, h = io.DisplaySize.y;
    // Fixed places, so the first drawn frame already shows everything (screenshots draw only one).
    ImGui::SetNextWindowPos({8, 8}, ImGuiCond_FirstUseEver);
    // At 1280 x 720 this is 420 wide (the cap, below 40% = 512) and 432 high.
    ImGui::SetNextWindowSize({std::min(420.0f, w * 0.4f), h * 0.6f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Scene")) {
        ImGui::Text("%s", world.ActiveSceneName().c_str());
        ImGui::Separator();
        // The first root starts open, so the first look already shows fields.
        bool first = true;
        for (const auto& root : world.Roots()) {
            DrawObject(*root, first);
            first = false;
        }
    }
    // End is due even when Begin returns false for a collapsed window.
    ImGui::End();

    // Starts 8 pixels under the scene window: at a height of 720, y is 448 and the height 264,
    // ending 8 pixels above the bottom edge.
    ImGui::SetNextWindowPos({8, h * 0.6f + 16}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({std::min(420.0f, w * 0.4f), h * 0.4f - 24}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Frame")) {
        ImGui::Text("frame %lld", static_cast<long long>(world.Frame()));
        ImGui::Text("frame time   %7.2f ms", stats.frameMs);
        ImGui::Text("physics      %7.3f ms (%d steps)", stats.physicsMs, stats.fixedSteps);
        ImGui::Text("drawing      %7.2f ms", stats.drawMs);
        ImGui::Text("draw calls   %d", stats.drawCalls);
    }
    ImGui::End();

    ImGui::SetNextWindowPos({w * 0.45f, h - h * 0.35f - 8}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({w * 0.55f - 8, h * 0.35f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Trace")) {
        if (m_eventCount == 0) ImGui::TextDisabled("no events since the inspector opened");
        // Newest first.
        for (std::size_t i = 0; i < m_eventCount; ++i) {
            // `m_nextEvent` is one past the newest line. Adding kEvents first keeps the unsigned
            // index from going below zero: with `m_nextEvent` 0 the newest is slot 63, and with 3
            // the sixth newest is slot 61.
            const EventLine& e = m_events[(m_nextEvent + kEvents - 1 - i) % kEvents];
            // Unformatted, so a percent sign in a trace line is not read as a format.
            ImGui::TextUnformatted(e.text.data(), e.text.data() + e.size);
        }
    }
    ImGui::End();

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

} // namespace window
