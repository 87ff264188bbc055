/*
 * Records from one input device and hands the sound on as 16-bit samples. Starting the source
 * yields a device whose readyRead signal drives each delivery to the sink; stopping makes one last
 * delivery before the source closes, so the sink can still be called from inside `stop`.
 */
#include "native/microphone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <cstdio>
#include <cstring>
#include <vector>
#include "native/wav.h"

namespace native {
namespace {

QAudioFormat dictation_format() {
    QAudioFormat format;
    format.setSampleRate(wav_sample_rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Qt's audio source reading the sound server's input; the server converts to our format.
class QtMicrophone final : public Microphone {
public:
    explicit QtMicrophone(const QAudioDevice& device) : m_source(device, dictation_format()) {}
    ~QtMicrophone() override { stop(); }

    bool start(SampleSink sink) override {
        m_sink = std::move(sink);
        m_device = m_source.start();
        if (!m_device || m_source.error() != QAudio::NoError) {
            std::fprintf(stderr, "The microphone did not start (audio error %d)\n", int(m_source.error()));
            m_device = nullptr;
            return false;
        }
        QObject::connect(m_device, &QIODevice::readyRead, m_device, [this] { deliver(); });
        return true;
    }

    void stop() override {
        if (!m_device) return;
        // Read before the source stops, while the device can still give up what it has buffered.
        deliver();
        QObject::disconnect(m_device, nullptr, nullptr, nullptr);
        m_device = nullptr;
        m_source.stop();
    }

private:
    // Bytes may arrive split inside a sample; the odd byte waits for the next read.
    void deliver() {
        m_bytes.append(m_device->readAll());
        // Rounds down to whole samples: 5 bytes give 4, so two samples go out and one byte stays.
        auto whole = m_bytes.size() / 2 * 2;
        if (whole == 0) return;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(whole / 2));
        std::memcpy(samples.data(), m_bytes.constData(), static_cast<std::size_t>(whole));
        // Removed before the sink runs, so a sink that calls `stop` does not get these samples
        // twice.
        m_bytes.remove(0, whole);
        m_sink(samples);
    }

    QAudioSource m_source;
    // Owned by `m_source`; null when not recording, which makes a second `stop` do nothing.
    QIODevice* m_device = nullptr;
    QByteArray m_bytes;
    SampleSink m_sink;
};

} // namespace

std::unique_ptr<Microphone> default_microphone() {
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return nullptr;
    return std::make_unique<QtMicrophone>(device);
}

} // namespace native
