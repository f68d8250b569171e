// kelvo-logger: the headless logger for a small computer left in the car. It opens the session
// as the window does, polls the engine record, records every exchange and event in the session
// recording format, and carries the session through a pulled adapter and an ignition cycle,
// until SIGTERM or SIGINT ends it with the session closed.

#include "async/Task.h"
#include "common/Clock.h"
#include "elm327/Elm327Protocol.h"
#include "link/lines/SerialLine.h"
#include "link/lines/TcpLine.h"
#include "link/protocol/ConnectionSettings.h"
#include "link/protocol/DiagnosticLink.h"
#include "logger/EngineLogger.h"
#include "logger/LoggerLines.h"
#include "logger/LoggerOptions.h"
#include "logger/RecordPath.h"
#include "logger/TerminationSignals.h"
#include "recording/LinkRecording.h"
#include "recording/RecordingFormat.h"
#include "recovery/LinkConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The session's close waits for the exchange under way and two more; an adapter that stalls
// must not keep the program from ending.
constexpr int kCloseBoundMs = 5000;
constexpr int kRecordingBoundMs = 1000;

void ToStderr(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

std::unique_ptr<PortBackend> MakeLine(const QString& name) {
    if (TcpLine::IsAddress(name))
        return std::make_unique<TcpLine>(name);
    return MakeSerialLine(name);
}

std::unique_ptr<AdapterProtocol> MakeElm327(KwpTransport& transport) {
    return std::make_unique<Elm327Protocol>(transport);
}

QString Describe(const ConnectionSettings& s) {
    const QString adapter =
        s.Elm327() ? QStringLiteral("ELM327 на %1 бод").arg(s.elmSpeed) : QStringLiteral("K-line");
    return QStringLiteral("порт %1, адаптер %2, интервал %3 мс")
        .arg(s.PortText(), adapter)
        .arg(s.IntervalMs());
}

Task<void> StopThen(EngineLogger& logger, std::function<void()> done) {
    co_await logger.Stop();
    done();
}

} // namespace

int main(int argc, char** argv) {
    // Qt's own event dispatcher, not GLib's: the logger has no desktop to share a loop with,
    // and GLib's costs a little more at every wake-up, which a computer left polling for
    // hours pays all the time. Whoever starts it may still choose.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvo"));

    QString error;
    const std::optional<LoggerOptions> options =
        LoggerOptions::Parse(QCoreApplication::arguments().mid(1), &error);
    if (!options) {
        ToStderr(QStringLiteral("kelvo-logger: ") + error);
        ToStderr(QStringLiteral("Справка: kelvo-logger --help"));
        return LoggerOptions::kExitUsage;
    }
    if (options->help) {
        std::fputs(LoggerOptions::Usage().toUtf8().constData(), stdout);
        return LoggerOptions::kExitOk;
    }
    QString loadError;
    const std::optional<ConnectionSettings> saved =
        ConnectionSettingsStore::Load(&loadError, ConnectionSettings::kElmSpeeds);
    if (!saved && options->port.isEmpty()) {
        ToStderr(QStringLiteral("kelvo-logger: порт не указан (--port), а сохранённых параметров "
                                "связи Kelvo нет"));
        return LoggerOptions::kExitUsage;
    }
    if (!loadError.isEmpty())
        ToStderr(QStringLiteral("kelvo-logger: сохранённые параметры связи: ") + loadError +
                 QStringLiteral("; взято значение по умолчанию"));
    const ConnectionSettings settings = options->Over(saved.value_or(ConnectionSettings{}));

    SystemClock clock;
    LoggerLines lines(clock, ToStderr);
    DiagnosticLink link(clock, MakeLine, MakeElm327);
    link.ApplySettings(settings);
    LinkConnection connection(link);
    LinkRecording recording(link.Transport(), link.SessionLog());
    const QString path = RecordPath::Choose(options->record, QDateTime::currentDateTime(),
                                            [](const QString& p) { return QFileInfo::exists(p); });
    if (!recording.Start(path)) {
        ToStderr(QStringLiteral("kelvo-logger: файл записи %1 не открывается: %2")
                     .arg(path, recording.ErrorText()));
        return LoggerOptions::kExitNoRecording;
    }
    TerminationSignals termination;
    if (!termination.Install(&error)) {
        ToStderr(QStringLiteral("kelvo-logger: ") + error);
        recording.FinishForQuit(kRecordingBoundMs);
        return LoggerOptions::kExitNoRecording;
    }
    EngineLogger::Options loggerOptions;
    loggerOptions.adc = options->adc;
    EngineLogger logger(connection, lines, loggerOptions, &recording);
    lines.Note(QStringLiteral("kelvo-logger %1: запись в %2; %3")
                   .arg(RecordingFormat::ProgramVersion(), path, Describe(settings)));

    int status = LoggerOptions::kExitOk;
    bool finished = false;
    std::optional<Task<void>> closing;
    std::function<void()> finish = [&] {
        if (std::exchange(finished, true))
            return;
        for (const QString& cut : recording.FinishForQuit(kRecordingBoundMs))
            lines.Note(QStringLiteral("не завершено: ") + cut);
        app.exit(status);
    };
    auto shutDown = [&](int exitStatus, const QString& why) {
        if (closing)
            return;
        status = exitStatus;
        lines.Note(why);
        QTimer::singleShot(kCloseBoundMs, &app, [&] {
            if (finished)
                return;
            lines.Note(QStringLiteral("сеанс с контроллером не закрыт: адаптер не ответил за %1 с")
                           .arg(kCloseBoundMs / 1000));
            finish();
        });
        closing.emplace(StopThen(logger, finish));
    };
    QObject::connect(&termination, &TerminationSignals::Received, &app, [&](int signal) {
        shutDown(LoggerOptions::kExitOk,
                 QStringLiteral("получен сигнал %1: закрытие сеанса")
                     .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    });
    // Without its recording the logger has nothing to do: it ends, so that whoever started it
    // sees the failure (the service manager starts it again with a new file).
    recording.SetStoppedHandler([&] {
        shutDown(LoggerOptions::kExitNoRecording,
                 QStringLiteral("запись прервана: ") + recording.ErrorText());
    });
    logger.Start();
    return app.exec();
}
