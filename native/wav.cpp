/*
 * Writes and reads 16 kHz mono 16-bit PCM and measures its loudness. A recording goes through
 * create, any number of writes, then finish, which fills in the sizes that create left at zero and
 * gives the file its final name. Loudness scans cut the audio into blocks of 1024 frames and
 * compare each block's level with one threshold. The file scan accepts just the fixed 44-byte
 * layout written here, while read_wav walks the chunks and so copes with other layouts.
 */
#include "native/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace native {
namespace {

// Samples also go straight from file into int16_t buffers when read, so both directions depend on
// this; the header fields are assembled byte by byte and do not.
static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

constexpr std::size_t header_size = 44;
constexpr std::size_t scan_frames = 1024;
// Equals a root mean square of about 58 sample units out of 32768.
constexpr float audible_decibels = -55;

void put16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int once moved up by 24.
std::uint32_t get32(const unsigned char* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t get16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

std::array<unsigned char, header_size> header(std::uint32_t data_bytes) {
    std::array<unsigned char, header_size> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. One second
    // of audio is 16000 frames, 32000 data bytes, and gives 32036 here.
    put32(h.data() + 4, 36 + data_bytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);                  // size of the format chunk
    put16(h.data() + 20, 1);                   // integer PCM
    put16(h.data() + 22, 1);                   // channels
    put32(h.data() + 24, wav_sample_rate);     // frames per second
    put32(h.data() + 28, wav_sample_rate * 2); // bytes per second
    put16(h.data() + 32, 2);                   // bytes per frame
    put16(h.data() + 34, 16);                  // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data_bytes);
    return h;
}

} // namespace

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path) {
    auto partial = path;
    partial += ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return std::unexpected("cannot create " + partial.string());
    // Reserves the first 44 bytes so that samples can be appended right behind them; finish
    // overwrites these bytes in place.
    auto blank = header(0);
    if (std::fwrite(blank.data(), 1, blank.size(), file) != blank.size()) {
        std::fclose(file);
        std::filesystem::remove(partial);
        return std::unexpected("cannot write " + partial.string());
    }
    return WavWriter(file, path, std::move(partial));
}

WavWriter::WavWriter(std::FILE* file, std::filesystem::path path, std::filesystem::path partial)
    : m_file(file), m_path(std::move(path)), m_partial(std::move(partial)) {}

WavWriter::~WavWriter() {
    // Null after finish or after a move, when this object no longer has a partial file to remove.
    if (!m_file) return;
    m_file.reset();
    // The overload with an error code does not throw, as a destructor must not.
    std::error_code ignored;
    std::filesystem::remove(m_partial, ignored);
}

bool WavWriter::write(std::span<const std::int16_t> samples) {
    if (!m_file) return false;
    if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), m_file.get()) != samples.size()) return false;
    m_frames += samples.size();
    return true;
}

std::expected<void, std::string> WavWriter::finish() {
    if (!m_file) return std::unexpected("the recording was already finished");
    auto complete = header(static_cast<std::uint32_t>(m_frames * 2));
    bool written = std::fseek(m_file.get(), 0, SEEK_SET) == 0 &&
                   std::fwrite(complete.data(), 1, complete.size(), m_file.get()) == complete.size();
    // Closing comes first in the expression so that it happens even after a failed write, and its
    // result counts because buffered data may reach the disk only now. Releasing the pointer keeps
    // the destructor from closing the file again.
    written = std::fclose(m_file.release()) == 0 && written;
    std::error_code error;
    if (written) std::filesystem::rename(m_partial, m_path, error);
    if (!written || error) {
        std::filesystem::remove(m_partial, error);
        return std::unexpected("cannot complete " + m_path.string());
    }
    return {};
}

float buffer_decibels(std::span<const std::int16_t> samples) {
    if (samples.empty()) return -160;
    double sum = 0;
    for (std::int16_t sample : samples) {
        // Full scale is 32768, so -32768 becomes exactly -1. A buffer of samples all at ±3277 has
        // a mean square near 0.01 and reads as about -20 dB.
        double fraction = sample / 32768.0;
        sum += fraction * fraction;
    }
    // The logarithm of zero would be minus infinity.
    if (sum == 0) return -160;
    return static_cast<float>(10 * std::log10(sum / static_cast<double>(samples.size())));
}

bool has_audible_samples(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, header_size> h{};
    if (!file.read(reinterpret_cast<char*>(h.data()), h.size())) return false;
    // Compares the fields at their fixed offsets, so a file with another chunk before its data is
    // rejected here even though read_wav may accept it. The stored sizes are not looked at; the
    // scan runs to the end of the file.
    bool ours = std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVEfmt ", 8) == 0 &&
                get16(h.data() + 20) == 1 && get16(h.data() + 22) == 1 && get32(h.data() + 24) == wav_sample_rate &&
                get16(h.data() + 34) == 16 && std::memcmp(h.data() + 36, "data", 4) == 0;
    if (!ours) return false;
    std::vector<std::int16_t> buffer(scan_frames);
    while (true) {
        file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() * 2));
        // A short last read sets the stream's fail state but still reports its bytes, so the tail
        // is measured too; the read after it yields 0 and ends the loop.
        auto frames = static_cast<std::size_t>(file.gcount()) / 2;
        if (frames == 0) return false;
        if (buffer_decibels(std::span(buffer).first(frames)) > audible_decibels) return true;
    }
}

bool has_audible_samples(std::span<const std::int16_t> samples) {
    // The last block may be shorter: 2500 samples are measured as 1024, 1024 and 452.
    for (std::size_t at = 0; at < samples.size(); at += scan_frames)
        if (buffer_decibels(samples.subspan(at, std::min(scan_frames, samples.size() - at))) > audible_decibels)
            return true;
    return false;
}

std::expected<std::vector<std::int16_t>, std::string> read_wav(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 12> riff{};
    if (!file.read(reinterpret_cast<char*>(riff.data()), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::unexpected(path.string() + " is not a WAV file");
    // Stays false until a matching format chunk has been seen, so data that comes before its
    // format is refused.
    bool format_ok = false;
    std::array<unsigned char, 8> chunk{};
    while (file.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
        std::uint32_t size = get32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 16> format{};
            if (size < format.size() || !file.read(reinterpret_cast<char*>(format.data()), format.size())) break;
            format_ok = get16(format.data()) == 1 && get16(format.data() + 2) == 1 &&
                        get32(format.data() + 4) == wav_sample_rate && get16(format.data() + 14) == 16;
            // Skips what a longer format chunk holds beyond the 16 bytes read, plus the pad byte
            // that follows an odd-sized chunk: a size of 18 skips 2.
            file.seekg(size - format.size() + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!format_ok) break;
            std::vector<std::int16_t> samples(size / 2);
            file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
            // Keeps what the file really held when it ends before the stated size: 32000 bytes
            // announced but 20000 present give 10000 samples.
            samples.resize(static_cast<std::size_t>(file.gcount()) / 2);
            return samples;
        } else {
            file.seekg(size + (size & 1), std::ios::cur);
        }
    }
    // Also reached when the chunks run out without any data chunk.
    return std::unexpected(path.string() + " is not 16 kHz mono 16-bit PCM");
}

} // namespace native
