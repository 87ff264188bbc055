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
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QOffscreenSurface;
class QSurfaceFormat;
class QThread;

class PetMetalEffect {
public:
    // A ready effect, or null after logging why the shader or the pipeline is unavailable.
    // Made on the main thread.
    static std::unique_ptr<PetMetalEffect> initWithSource(const char* source, const char* name);
    // The same on another thread. The offscreen surface must come from the main thread, and
    // the first GL call there loads the driver, so the context is created here first and only
    // then `surface` is asked for one; null from it gives up the making, without a log.
    using SurfaceSource = std::function<QOffscreenSurface*(const QSurfaceFormat&)>;
    static std::unique_ptr<PetMetalEffect> initWithSource(const char* source, const char* name, const SurfaceSource& surface);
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
