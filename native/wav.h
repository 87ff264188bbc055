// The dictation's recording: 16 kHz mono 16-bit little-endian PCM in a WAV file, written as the
// microphone delivers it and scanned afterwards for audible sound.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace native {

constexpr int wav_sample_rate = 16000;

// Writes beside the final name and renames on `finish`, so a recording that ends early never
// leaves a file that claims to be whole.
class WavWriter {
public:
    static std::expected<WavWriter, std::string> create(const std::filesystem::path& path);
    WavWriter(WavWriter&&) noexcept = default;
    WavWriter& operator=(WavWriter&&) noexcept = default;
    ~WavWriter(); // an unfinished recording is removed

    bool write(std::span<const std::int16_t> samples);
    std::expected<void, std::string> finish(); // sizes in the header, then the final name
    std::uint64_t frames() const { return m_frames; }

private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    WavWriter(std::FILE*, std::filesystem::path path, std::filesystem::path partial);
    std::unique_ptr<std::FILE, Close> m_file;
    std::filesystem::path m_path, m_partial;
    std::uint64_t m_frames = 0;
};

// The level of a buffer in decibels: 10·log10 of the mean square of its samples as fractions
// of full scale; -160 for no samples or pure silence.
float buffer_decibels(std::span<const std::int16_t> samples);

// True as soon as one 1024-frame buffer of the recording is louder than -55 dB; a file that
// cannot be read, or is not our format, has nothing audible.
bool has_audible_samples(const std::filesystem::path& path);
bool has_audible_samples(std::span<const std::int16_t> samples); // the same, over samples in memory

// The samples of a 16 kHz mono 16-bit PCM WAV file, whatever chunks surround its data.
std::expected<std::vector<std::int16_t>, std::string> read_wav(const std::filesystem::path& path);

} // namespace native
