/*
 * A layer and its window's list share one state, so content set after placing still reaches the
 * window.
 */
#include "platform/ui/core.h"

#include <algorithm>
#include <utility>

namespace ui {

Layer::Layer() : m_state(std::make_shared<State>()) {}

void Layer::set_content(Image content, Bounds bounds) {
    m_state->content = std::move(content);
    m_state->bounds = bounds;
    // An unplaced layer just keeps the content.
    if (m_state->window) m_state->window->notify();
}

void Layer::place(Window& window) {
    if (m_state->window == &window) return;
    // Leaves any earlier window first, so at most one list holds the state.
    remove();
    window.core().layers.push_back(m_state);
    m_state->window = &window;
    window.notify();
}

void Layer::remove() {
    Window* window = std::exchange(m_state->window, nullptr);
    if (!window) return;
    std::erase(window->core().layers, m_state);
    window->notify();
}

Window* Layer::window() const { return m_state->window; }

} // namespace ui
