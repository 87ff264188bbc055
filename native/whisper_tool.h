// The external transcription tool: whisper-cli run on a recording with one of the user's
// models. The process runs beside the main thread; its outcome comes back on the main thread.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QProcess;

namespace native {

inline constexpr std::string_view whisper_tool = "/usr/local/bin/whisper-cli";

// The model files looked for in ~/.cache/wez-pet, in order of preference.
inline constexpr std::string_view whisper_models[] = {"ggml-large-v3-turbo-q5_0.bin", "ggml-small-q5_1.bin"};

// The readable model files under `home`, in order of preference; none unless `tool` is an
// executable file.
std::vector<std::filesystem::path> whisper_model_files(const std::filesystem::path& tool,
                                                       const std::filesystem::path& home);

// Spanish, greedy-free beam search, no timestamps, the app's vocabulary as the prompt.
std::vector<std::string> whisper_arguments(const std::filesystem::path& model, const std::filesystem::path& recording);

struct WhisperOutcome {
    bool started = false;
    int exit_code = -1; // not 0 also when the tool was killed by a signal
    std::string output; // trimmed of white space and line ends
    std::string errors;
};

// One run of the tool, with only HOME and PATH in its environment and the null device as its
// input; both pipes are read as the tool writes them, so a flood on either never stalls it.
// Dropping the job kills a tool still running, and its outcome never arrives.
class WhisperJob {
public:
    WhisperJob(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
               const std::filesystem::path& home, std::function<void(WhisperOutcome)> done);
    ~WhisperJob();
    WhisperJob(const WhisperJob&) = delete;
    WhisperJob& operator=(const WhisperJob&) = delete;

private:
    QProcess* m_process; // deleted by the event loop, never inside its own signal
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace native
