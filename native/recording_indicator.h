// The "Te escucho…" panel shown while a dictation records: a small rounded window above the
// others near the bottom of the primary screen, clear of the mascot, which never takes the
// focus or the pointer. Main thread only.
#pragma once
#include <memory>

class QWindow;

namespace native {

class RecordingIndicator {
public:
    RecordingIndicator();  // shown at once
    ~RecordingIndicator(); // hidden
    RecordingIndicator(const RecordingIndicator&) = delete;
    RecordingIndicator& operator=(const RecordingIndicator&) = delete;

    QWindow* window() const; // for tests and pictures

private:
    struct Panel;
    std::unique_ptr<Panel> m_panel;
};

} // namespace native
