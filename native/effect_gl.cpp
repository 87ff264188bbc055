#include "native/effect_gl.h"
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

namespace {

// The surface belongs to the main thread: it goes there, whichever thread lets it go.
struct DeleteOnItsThread {
    void operator()(QOffscreenSurface* surface) const { surface->deleteLater(); }
};

} // namespace

struct PetMetalEffect::Gl {
    QOpenGLContext context;
    std::unique_ptr<QOffscreenSurface, DeleteOnItsThread> offscreen;
    QOpenGLShaderProgram program; // the pipeline
    QOpenGLVertexArrayObject vertices; // empty: core profiles want one bound to draw
    std::unique_ptr<QOpenGLFramebufferObject> target;
    GLuint uniforms = 0;
    std::string name;

    bool current() { return context.makeCurrent(offscreen.get()); }
};

namespace {

QByteArray stage(const char* source, const std::string& name, const char* kind) {
    QByteArray text = "#version 330 core\n#define ";
    text += kind == std::string("vertex") ? "VERTEX" : "FRAGMENT";
    text += "\n#define " + QByteArray::fromStdString(name) + "_" + kind + " main\n#line 1\n";
    return text + source;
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
        if (!gl->offscreen) return nullptr;
    }
    if (!created || !gl->current()) {
        std::fprintf(stderr, "%s Metal shader unavailable: %s\n", name, "no OpenGL 3.3 context");
        return nullptr;
    }
    if (!gl->program.addShaderFromSourceCode(QOpenGLShader::Vertex, stage(source, name, "vertex")) ||
        !gl->program.addShaderFromSourceCode(QOpenGLShader::Fragment, stage(source, name, "fragment"))) {
        std::fprintf(stderr, "%s Metal shader unavailable: %s\n", name, gl->program.log().simplified().toUtf8().constData());
        return nullptr;
    }
    if (!gl->program.link() || !gl->vertices.create()) {
        std::fprintf(stderr, "%s Metal pipeline unavailable: %s\n", name, gl->program.log().simplified().toUtf8().constData());
        return nullptr;
    }
    auto* f = gl->context.extraFunctions();
    f->glGenBuffers(1, &gl->uniforms);
    if (f->glGetUniformBlockIndex(gl->program.programId(), "Uniforms") != GL_INVALID_INDEX)
        f->glUniformBlockBinding(gl->program.programId(), 0, 0);
    const auto* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
    std::fprintf(stderr, "%s Metal device: %s\n", name, renderer ? renderer : "OpenGL");
    return std::unique_ptr<PetMetalEffect>(new PetMetalEffect(std::move(gl)));
}

PetMetalEffect::PetMetalEffect(std::unique_ptr<Gl> gl) : m_gl(std::move(gl)) {}

void PetMetalEffect::hand_to(QThread* thread) {
    m_gl->context.doneCurrent();
    m_gl->context.moveToThread(thread);
    m_gl->program.moveToThread(thread);
    m_gl->vertices.moveToThread(thread);
}

PetMetalEffect::~PetMetalEffect() {
    if (m_gl->current()) {
        m_gl->target.reset();
        m_gl->context.extraFunctions()->glDeleteBuffers(1, &m_gl->uniforms);
        m_gl->vertices.destroy();
        m_gl->context.doneCurrent();
    }
}

void PetMetalEffect::resize(QRectF frame, double across, double down) {
    if (frame != m_frame) m_frame = frame;
    const QSize drawable(int(std::lround(frame.width() * across)), int(std::lround(frame.height() * down)));
    if (m_gl->target && m_gl->target->size() == drawable) return;
    if (!m_gl->current()) return;
    m_gl->target.reset();
    if (drawable.isEmpty()) return;
    m_gl->target = std::make_unique<QOpenGLFramebufferObject>(drawable);
}

void PetMetalEffect::draw(const void* bytes, std::size_t length) {
    if (!m_gl->target || !m_gl->current()) return; // no drawable: this frame is dropped
    auto* f = m_gl->context.extraFunctions();
    m_gl->target->bind();
    f->glViewport(0, 0, m_gl->target->width(), m_gl->target->height());
    m_gl->program.bind();
    f->glBindBuffer(GL_UNIFORM_BUFFER, m_gl->uniforms);
    f->glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(length), bytes, GL_STREAM_DRAW);
    f->glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_gl->uniforms);
    m_gl->vertices.bind();
    f->glDrawArrays(GL_TRIANGLES, 0, 3);
    m_gl->vertices.release();
    m_gl->program.release();
    m_image = m_gl->target->toImage(true);
    m_gl->target->release();
}
