/*
 * Finds the installed models, builds the tool's command line and runs it as a child process. A
 * WhisperJob starts the process in its constructor and reports through one callback, delivered
 * later by the event loop. The job and its queued handlers share a flag that the destructor
 * clears, so a handler that runs after the job is gone does nothing.
 */
#include "native/whisper_tool.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace native {
namespace {

// Names the app's words and tickers so the tool spells them as the parser expects.
constexpr std::string_view prompt =
    "Lumo, avisame cuando SPY llegue a un precio en dólares. Creame una alerta si BTC sube o baja en pesos. "
    "Avisame si el CEDEAR de Apple sube. ETF, QQQ, AAPL, NVDA, MELI, GGAL, YPF, Bitcoin, Ethereum, ETH, "
    "Solana, USDC y Mercado Libre.";

// Passes the length along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

std::vector<std::filesystem::path> whisper_model_files(const std::filesystem::path& tool,
                                                       const std::filesystem::path& home) {
    std::error_code error;
    // The regular file test matters because a directory can pass the execute check as well.
    if (!std::filesystem::is_regular_file(tool, error) || ::access(tool.c_str(), X_OK) != 0) return {};
    std::vector<std::filesystem::path> found;
    for (std::string_view name : whisper_models) {
        auto path = home / ".cache" / "wez-pet" / name;
        if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0) found.push_back(path);
    }
    return found;
}

// Each element reaches the tool as one argument with no shell in between, so the spaces in the
// prompt and the brackets in the pattern need no quoting.
std::vector<std::string> whisper_arguments(const std::filesystem::path& model, const std::filesystem::path& recording) {
    // A flag a line, with its value.
    // clang-format off
    return {
        "-m", model.string(),
        "-f", recording.string(),
        "-l", "es",
        "-dev", "0",
        "-fa", "-nt", "-nf",
        "-t", "4",
        "-bs", "5",
        "-bo", "5",
        "--suppress-regex", " ?[$]",
        "--prompt", std::string(prompt),
    };
    // clang-format on
}

WhisperJob::WhisperJob(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                       const std::filesystem::path& home, std::function<void(WhisperOutcome)> done)
    : m_process(new QProcess) {
    // Starts out empty instead of copying the app's own environment, so the tool sees just the two
    // variables inserted below.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), q(home.string()));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList list;
    for (const auto& argument : arguments) list << q(argument);

    // The handlers capture this pointer, the flag and the callback by value and never the job
    // itself, which may be destroyed before they run.
    QProcess* process = m_process;
    // Queued: the owner may drop the job from `done`, which must not delete the process
    // inside its own signal. A call already queued when the job is dropped finds it gone.
    auto alive = m_alive;
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [alive, done](QProcess::ProcessError error) {
            // Qt emits no finished signal when a start fails, so this is the one report in that
            // case. Other errors are ignored here: a crash, for one, is followed by finished, and
            // answering both would call back twice.
            if (*alive && error == QProcess::FailedToStart) done(WhisperOutcome{});
        },
        Qt::QueuedConnection);
    QObject::connect(
        process, &QProcess::finished, process,
        [process, alive, done](int code, QProcess::ExitStatus status) {
            if (!*alive) return;
            // After a crash or kill the code has no meaning as an exit status, so -1 replaces it
            // and cannot pass for success.
            WhisperOutcome outcome{.started = true,
                                   .exit_code = status == QProcess::NormalExit ? code : -1,
                                   .output =
                                       QString::fromUtf8(process->readAllStandardOutput()).trimmed().toStdString(),
                                   .errors = QString::fromUtf8(process->readAllStandardError()).toStdString()};
            done(std::move(outcome));
        },
        Qt::QueuedConnection);
    // Started last, with the handlers already connected, so a failure to start is not missed.
    m_process->start(q(tool.string()), list, QIODevice::ReadOnly);
}

WhisperJob::~WhisperJob() {
    *m_alive = false;
    // Comes before the kill, since waiting for the process would otherwise emit its signals to the
    // handlers.
    QObject::disconnect(m_process, nullptr, nullptr, nullptr);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000); // reaped now: a killed tool leaves no zombie behind
    }
    // Deferred because this destructor may be running inside the callback, called from a handler
    // of this very process object.
    m_process->deleteLater();
}

} // namespace native
