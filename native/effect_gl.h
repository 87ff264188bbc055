// The effect layer: one full-screen triangle drawn with a shader compiled from source, for the
// hand overlay and the voice strands. OpenGL 3.3 through Qt, offscreen; Mesa's software
// renderer is enough. Drawn on one thread at a time: the main thread, unless made elsewhere
// and not yet handed over.
//
// One GLSL source holds both stages: for the effect "hand" the vertex stage's entry point is
// hand_vertex and the fragment stage's hand_fragment; the stage being compiled is defined as
// VERTEX or FRAGMENT. The vertex stage makes the triangle from gl_VertexID alone. The bytes
// given to draw fill the source's first uniform block. A source that also has hand_columns
// (for the effect "hand") draws that fragment stage first into a row as wide as the drawable,
// four floats a pixel, which the fragment stage reads as `uniform sampler2D columns`: what
// depends on the column alone is worked out once per column.
#pragma once
#include <QImage>
#include <QRectF>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

class QOffscreenSurface;
class QSurfaceFormat;
class QThread;
namespace runtime {
class Worker;
}

class PetMetalEffect {
public:
    // A ready effect, or null after logging why the shader or the pipeline is unavailable.
    // Made on the main thread.
    static std::unique_ptr<PetMetalEffect> initWithSource(const char* source, const char* name);
    // The same on another thread. The offscreen surface must come from the main thread, and
    // the first GL call there loads the driver, so the context is created here first and only
    // then `surface` is asked for one; null from it gives up the making, without a log.
    using SurfaceSource = std::function<QOffscreenSurface*(const QSurfaceFormat&)>;
    static std::unique_ptr<PetMetalEffect> initWithSource(const char* source, const char* name,
                                                          const SurfaceSource& surface);
    ~PetMetalEffect();
    PetMetalEffect(const PetMetalEffect&) = delete;
    PetMetalEffect& operator=(const PetMetalEffect&) = delete;

    // The frame in the host's points and its scale; the drawable is frame size x scale pixels,
    // rounded. Each property changes only when it differs.
    void resize(QRectF frame, double scale) { resize(frame, scale, scale); }
    // The same with pixels per point across and down apart, for effects that change slowly
    // from column to column and may be stretched sideways.
    void resize(QRectF frame, double across, double down);
    // Draws one frame with these uniform bytes; without a drawable the frame is skipped.
    void draw(const void* bytes, std::size_t length);
    // From now on drawn on `thread`; called on the thread that drew it so far.
    void hand_to(QThread* thread);
    // The last frame drawn, premultiplied, and where it goes in the host.
    const QImage& surface() const { return m_image; }
    QRectF frame() const { return m_frame; }

    struct Gl;

private:
    explicit PetMetalEffect(std::unique_ptr<Gl>);
    std::unique_ptr<Gl> m_gl;
    QRectF m_frame;
    QImage m_image;
};

namespace native {

// One effect made on a worker, so that its host goes on drawing without it: the first OpenGL
// context loads the GL driver (with Mesa's software renderer some 60 MB and 150 ms), and
// compiling the shader and drawing its first frame take about as long again. Once made the
// effect is drawn on the main thread and kept until the process ends: its GL context may not
// outlive the windowing system's connection, which goes at exit before any static would, so a
// maker is never destroyed either. Main thread only.
class EffectMaker {
public:
    explicit EffectMaker(std::string name);
    ~EffectMaker();
    EffectMaker(const EffectMaker&) = delete;
    EffectMaker& operator=(const EffectMaker&) = delete;

    // Keeps the shader's source (the first one given); whether the effect can be had here, as
    // far as that is known without making an OpenGL context (a display without GLX is logged).
    bool init(const char* source);
    // Whether the effect may come: false before init, after a failed one, or once making it
    // failed.
    bool available() const { return !m_source.empty() && m_stage != Stage::Failed; }
    // Starts making the effect, once, after an init: on the worker the made effect is given
    // to `first_frame` before it is handed over, since the renderer compiles the shader's code
    // when it draws its first frame.
    using FirstFrame = std::function<void(PetMetalEffect&)>;
    void make(FirstFrame first_frame);
    // The effect once made; null until then, and without a making.
    PetMetalEffect* effect();
    // Whether the effect left its first state: a making started, or init found no OpenGL.
    bool started() const { return m_stage != Stage::Waiting; }

    // Tests: while held, a made effect is not handed over, as if it were still being made.
    void hold_for_testing(bool held);
    // Tests: runs the main thread's events until a making under way ended, before the test
    // takes the display away from the worker.
    void finish_for_testing();

private:
    enum class Stage { Waiting, Making, Made, Failed };
    void build(const FirstFrame& first_frame, QThread* main); // on the worker
    static void stop_all();                                   // when the application ends

    std::string m_name, m_source;
    std::atomic<Stage> m_stage = Stage::Waiting;
    std::unique_ptr<PetMetalEffect> m_made; // the worker's until the stage is Made
    PetMetalEffect* m_effect = nullptr;     // the main thread's, taken from m_made
    std::stop_source m_stop;
    std::mutex m_hold_mutex;
    std::condition_variable_any m_hold_changed;
    bool m_held = false;
    // A runtime worker, which the process waits for before it ends even when the application
    // object is never destroyed (tests): a shader still compiled while the GL driver's
    // statics go would crash.
    std::unique_ptr<runtime::Worker> m_maker;
};

} // namespace native
