/*
 * Compiles a GLSL source into an OpenGL 3.3 effect and draws it offscreen into a QImage, with the
 * slow set-up done on a worker thread. EffectMaker::init takes the source and checks for GLX, make
 * starts the worker, and effect hands out the result once it is there. The worker builds the
 * context and programs itself but has the main thread create the offscreen surface, so the main
 * thread must keep running events meanwhile. After its first frame the effect is moved to the
 * thread that called make. From then on resize must give it a target before draw produces an
 * image.
 */
#include "native/effect_gl.h"
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>
#include "native/x11_display.h"
#include "platform/runtime/runtime.h"
// Xlib's macros last: they would clash with names above.
#include <X11/Xlib.h>

namespace {

// The surface belongs to the main thread: it goes there, whichever thread lets it go.
struct DeleteOnItsThread {
    void operator()(QOffscreenSurface* surface) const { surface->deleteLater(); }
};

} // namespace

struct PetMetalEffect::Gl {
    // Declared first and so destroyed last: the surface, programs and framebuffers below go while
    // the context object still exists.
    QOpenGLContext context;
    std::unique_ptr<QOffscreenSurface, DeleteOnItsThread> offscreen;
    QOpenGLShaderProgram program;        // the pipeline
    QOpenGLShaderProgram column_program; // its first pass, when the source has one
    bool per_column = false;
    QOpenGLVertexArrayObject vertices; // empty: core profiles want one bound to draw
    std::unique_ptr<QOpenGLFramebufferObject> target;
    std::unique_ptr<QOpenGLFramebufferObject> columns; // the first pass's row
    GLuint uniforms = 0;
    std::string name;

    bool current() { return context.makeCurrent(offscreen.get()); }
};

namespace {

// The source as the stage compiles it, with `entry` (vertex, fragment or columns) as main.
QByteArray stage(const char* source, const std::string& name, const char* entry) {
    QByteArray text = "#version 330 core\n#define ";
    text += entry == std::string("vertex") ? "VERTEX" : "FRAGMENT";
    text += "\n#define " + QByteArray::fromStdString(name) + "_" + entry + " main\n#line 1\n";
    return text + source;
}

// Compiles and links the vertex stage with that fragment stage, or logs why it cannot.
bool build(QOpenGLShaderProgram& program, const char* source, const std::string& name, const char* fragment) {
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, stage(source, name, "vertex")) ||
        !program.addShaderFromSourceCode(QOpenGLShader::Fragment, stage(source, name, fragment))) {
        std::fprintf(stderr, "%s OpenGL shader unavailable: %s\n", name.c_str(),
                     program.log().simplified().toUtf8().constData());
        return false;
    }
    if (!program.link()) {
        std::fprintf(stderr, "%s OpenGL pipeline unavailable: %s\n", name.c_str(),
                     program.log().simplified().toUtf8().constData());
        return false;
    }
    return true;
}

QOffscreenSurface* surface_here(const QSurfaceFormat& format) {
    auto* surface = new QOffscreenSurface;
    surface->setFormat(format);
    surface->create();
    return surface;
}

} // namespace

std::unique_ptr<PetMetalEffect> PetMetalEffect::initWithSource(const char* source, const char* name) {
    return initWithSource(source, name, surface_here);
}

// Runs on the thread that will use the context first. On success the context is left current
// there, so the caller can draw at once or call hand_to. On failure it returns null and the partly
// built Gl is destroyed with it.
std::unique_ptr<PetMetalEffect> PetMetalEffect::initWithSource(const char* source, const char* name,
                                                               const SurfaceSource& surface) {
    auto gl = std::make_unique<Gl>();
    gl->name = name;
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    gl->context.setFormat(format);
    const bool created = gl->context.create();
    if (created) {
        gl->offscreen.reset(surface(format));
        // No message here: surface_from_main returns null when the process is ending, which is no
        // fault of OpenGL.
        if (!gl->offscreen) return nullptr;
    }
    if (!created || !gl->current()) {
        std::fprintf(stderr, "%s OpenGL shader unavailable: %s\n", name, "no OpenGL 3.3 context");
        return nullptr;
    }
    // The first pass is turned on by the text alone: for the name Glow, "Glow_columns" found
    // anywhere in the source, even in a comment, is enough, and that entry must then compile.
    gl->per_column = std::string_view(source).find(gl->name + "_columns") != std::string_view::npos;
    if (!build(gl->program, source, gl->name, "fragment")) return nullptr;
    if (gl->per_column && !build(gl->column_program, source, gl->name, "columns")) return nullptr;
    if (!gl->vertices.create()) {
        std::fprintf(stderr, "%s OpenGL pipeline unavailable: %s\n", name, "no vertex array");
        return nullptr;
    }
    auto* f = gl->context.extraFunctions();
    f->glGenBuffers(1, &gl->uniforms);
    // Binding point 0 is the one draw attaches the uniform buffer to. The column program is
    // unlinked when the source has no first pass, and a program without an active Uniforms block
    // reports an invalid index; both are passed over.
    for (auto* program : {&gl->program, &gl->column_program})
        if (program->isLinked() && f->glGetUniformBlockIndex(program->programId(), "Uniforms") != GL_INVALID_INDEX)
            f->glUniformBlockBinding(program->programId(), 0, 0);
    if (gl->per_column) {
        // A sampler's unit is stored in the program, so setting it once while the program is bound
        // serves each later draw.
        gl->program.bind();
        gl->program.setUniformValue("columns", 0); // texture unit 0
        gl->program.release();
    }
    const auto* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
    std::fprintf(stderr, "%s OpenGL device: %s\n", name, renderer ? renderer : "OpenGL");
    return std::unique_ptr<PetMetalEffect>(new PetMetalEffect(std::move(gl)));
}

PetMetalEffect::PetMetalEffect(std::unique_ptr<Gl> gl) : m_gl(std::move(gl)) {}

// Must be called on the thread that owns the effect now, since Qt objects can only be pushed to
// another thread, not pulled. The context is released first because it cannot move while current.
// The framebuffers and the uniform buffer are not QObjects and simply follow the context. The
// surface stays with the main thread.
void PetMetalEffect::hand_to(QThread* thread) {
    m_gl->context.doneCurrent();
    m_gl->context.moveToThread(thread);
    m_gl->program.moveToThread(thread);
    m_gl->column_program.moveToThread(thread);
    m_gl->vertices.moveToThread(thread);
}

PetMetalEffect::~PetMetalEffect() {
    // OpenGL names can only be freed with their context current. The framebuffers are reset by
    // hand because the members' own destruction comes after doneCurrent.
    if (m_gl->current()) {
        m_gl->target.reset();
        m_gl->columns.reset();
        m_gl->context.extraFunctions()->glDeleteBuffers(1, &m_gl->uniforms);
        m_gl->vertices.destroy();
        m_gl->context.doneCurrent();
    }
}

void PetMetalEffect::resize(QRectF frame, double across, double down) {
    if (frame != m_frame) m_frame = frame;
    // The frame is scaled to whole pixels, each side rounded to the nearest: a width of 33.3 at a
    // scale of 1.5 is 49.95, so 50 pixels.
    const QSize drawable(int(std::lround(frame.width() * across)), int(std::lround(frame.height() * down)));
    // A frame that only moved, or whose change rounds to the same pixels, keeps its framebuffers.
    if (m_gl->target && m_gl->target->size() == drawable) return;
    if (!m_gl->current()) return;
    m_gl->target.reset();
    m_gl->columns.reset();
    // An empty size leaves no target, which makes draw drop its frames until a later resize gives
    // a real size.
    if (drawable.isEmpty()) return;
    m_gl->target = std::make_unique<QOpenGLFramebufferObject>(drawable);
    // The first pass has one texel for each pixel column of the target. Its texels are 32-bit
    // floats, so the values it hands on are not clamped to 0 to 1 or cut to 8 bits.
    if (m_gl->per_column)
        m_gl->columns = std::make_unique<QOpenGLFramebufferObject>(
            QSize(drawable.width(), 1), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA32F);
}

void PetMetalEffect::draw(const void* bytes, std::size_t length) {
    if (!m_gl->target || !m_gl->current()) return; // no drawable: this frame is dropped
    auto* f = m_gl->context.extraFunctions();
    f->glBindBuffer(GL_UNIFORM_BUFFER, m_gl->uniforms);
    // The bytes must already have the layout of the shader's Uniforms block. New storage on each
    // frame lets the driver leave a buffer that an earlier draw still reads.
    f->glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(length), bytes, GL_STREAM_DRAW);
    f->glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_gl->uniforms);
    m_gl->vertices.bind();
    if (m_gl->columns) {
        m_gl->columns->bind();
        f->glViewport(0, 0, m_gl->columns->width(), 1);
        m_gl->column_program.bind();
        // No vertex attributes are supplied, so the vertex stage has to work out the three corners
        // from the vertex index.
        f->glDrawArrays(GL_TRIANGLES, 0, 3);
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, m_gl->columns->texture());
    }
    // Binding the target also takes the row's framebuffer out of use as the output, which is
    // needed before the second pass samples its texture.
    m_gl->target->bind();
    f->glViewport(0, 0, m_gl->target->width(), m_gl->target->height());
    m_gl->program.bind();
    f->glDrawArrays(GL_TRIANGLES, 0, 3);
    m_gl->vertices.release();
    m_gl->program.release();
    // Reads the pixels back, which waits for the drawing to finish, and flips them, as OpenGL's
    // rows start at the bottom and QImage's at the top.
    m_image = m_gl->target->toImage(true);
    m_gl->target->release();
}

namespace {

// Whether the X server the toolkit draws on offers GLX, asked without loading the GL driver.
bool display_offers_glx() {
    int opcode = 0, event = 0, error = 0;
    // The toolkit's own connection is preferred; only without one is a connection opened, and
    // closed again below.
    if (Display* toolkit = native::toolkit_display()) return XQueryExtension(toolkit, "GLX", &opcode, &event, &error);
    // Qt's offscreen platform makes its contexts through GLX on $DISPLAY as well.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool offered = XQueryExtension(display, "GLX", &opcode, &event, &error);
    XCloseDisplay(display);
    return offered;
}

// Asks the main thread for an offscreen surface and waits for it; null when the process ends
// first.
QOffscreenSurface* surface_from_main(std::stop_token stop, const QSurfaceFormat& format) {
    // Shared by the worker and the queued call, because the call may run after the worker has
    // given up and returned.
    struct Handover {
        std::mutex mutex;
        std::condition_variable_any made;
        bool done = false, abandoned = false;
        QOffscreenSurface* surface = nullptr;
    };
    auto handover = std::make_shared<Handover>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handover, format] {
            std::scoped_lock lock(handover->mutex);
            // With nobody left to take the surface, none is made.
            if (handover->abandoned) return;
            handover->surface = surface_here(format);
            handover->done = true;
            handover->made.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handover->mutex);
    // The wait returns whether the surface is done, so one that was made just as the stop came is
    // still handed over. Otherwise the lock is still held here, and the queued call cannot slip in
    // before abandoned is set.
    if (handover->made.wait(lock, stop, [&] { return handover->done; })) return handover->surface;
    handover->abandoned = true;
    return nullptr;
}

// Every maker that started a worker, each stopped and waited for when the application ends.
std::vector<native::EffectMaker*>& working_makers() {
    // Allocated and not destroyed, so the list is still usable in routines that run while the
    // process exits. Makers are not taken off it: one that started must live until stop_all has
    // run.
    static auto* makers = new std::vector<native::EffectMaker*>;
    return *makers;
}

} // namespace

namespace native {

// Only the first source counts; later calls just report the state. True means not failed so far,
// not that the effect is ready.
bool EffectMaker::init(const char* source) {
    if (m_source.empty() && m_stage == Stage::Waiting) {
        m_source = source;
        if (!display_offers_glx()) {
            std::fprintf(stderr, "%s OpenGL shader unavailable: the display offers no OpenGL (GLX)\n", m_name.c_str());
            m_stage = Stage::Failed;
        }
    }
    return m_stage != Stage::Failed;
}

EffectMaker::EffectMaker(std::string name) : m_name(std::move(name)) {}

EffectMaker::~EffectMaker() = default;

void EffectMaker::make(FirstFrame first_frame) {
    // Needs an earlier init that did not fail, and starts at most one worker, since the stage
    // leaves Waiting on the next line and does not return to it.
    if (m_source.empty() || m_stage != Stage::Waiting) return;
    // Set before the worker starts: set afterwards, it could overwrite the Made or Failed that a
    // quick worker had already stored.
    m_stage = Stage::Making;
    auto worker = runtime::Worker::start(
        [this, first_frame = std::move(first_frame), main = QThread::currentThread()]() -> runtime::Task<void> {
            build(first_frame, main);
            co_return;
        });
    if (!worker) {
        std::fprintf(stderr, "%s OpenGL shader unavailable: %s\n", m_name.c_str(), worker.error().c_str());
        m_stage = Stage::Failed;
        return;
    }
    m_maker = std::make_unique<runtime::Worker>(std::move(*worker));
    // An application that ends while the effect is made waits for the worker, which gives up
    // at the surface, before the windowing system's connection goes.
    working_makers().push_back(this);
    // Only the first maker registers the two endings, as both go through the whole list.
    if (working_makers().size() == 1) {
        qAddPostRoutine(stop_all);
        // A process that waits for its workers with the application still there (a test
        // program's end) runs no more events: the worker waiting for its surface gives up.
        runtime::stop_when_ending([] {
            for (EffectMaker* maker : working_makers()) maker->m_stop.request_stop();
        });
    }
}

// Runs on the worker. The first frame is drawn here, before hand_to, because the context still
// belongs to this thread.
void EffectMaker::build(const FirstFrame& first_frame, QThread* main) {
    const std::stop_token stop = m_stop.get_token();
    auto made = PetMetalEffect::initWithSource(m_source.c_str(), m_name.c_str(), [&](const QSurfaceFormat& format) {
        return surface_from_main(stop, format);
    });
    if (made) {
        first_frame(*made);
        made->hand_to(main);
    }
    std::unique_lock lock(m_hold_mutex);
    // Passes at once unless a test holds the maker; a stop request ends the wait as well, so a
    // held worker cannot block the ending.
    m_hold_changed.wait(lock, stop, [&] { return !m_held; });
    // The effect is stored before the stage says Made, because effect() takes that stage as leave
    // to pick it up.
    m_made = std::move(made);
    m_stage = m_made ? Stage::Made : Stage::Failed;
}

void EffectMaker::stop_all() {
    for (EffectMaker* maker : working_makers()) {
        // The stop comes first, as a worker waiting for its surface would otherwise not end: the
        // main thread is here and runs no events.
        maker->m_stop.request_stop();
        maker->m_maker.reset();
    }
}

// For the thread that called make, which now owns the context. Gives null until the stage is Made;
// the first call after that lets the worker go and takes the effect, and later calls return the
// same pointer.
PetMetalEffect* EffectMaker::effect() {
    if (m_stage != Stage::Made) return nullptr;
    if (!m_effect) {
        m_maker.reset();
        m_effect = m_made.release();
    }
    return m_effect;
}

// Runs events instead of just waiting, since the worker needs this thread to create its surface. A
// hold must be lifted first, or the stage stays at Making and the loop goes on.
void EffectMaker::finish_for_testing() {
    while (m_stage == Stage::Making) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// While held, a finished effect is kept back and the stage stays at Making; lifting the hold wakes
// the worker to publish it.
void EffectMaker::hold_for_testing(bool held) {
    std::scoped_lock lock(m_hold_mutex);
    m_held = held;
    m_hold_changed.notify_all();
}

} // namespace native
