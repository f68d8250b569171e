#include "logger/LoggerOptions.h"

#include "logger/RecordPath.h"

#include <QSet>

namespace {

// Digits only, within [min, max]: "0100" is 100, "+100", "1e3" and " 100" are not numbers.
std::optional<int> Number(const QString& text, int min, int max) {
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int v = text.toInt();
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

QString SpeedList() {
    QStringList speeds;
    for (int s : ConnectionSettings::kElmSpeeds)
        speeds << QString::number(s);
    return speeds.join(QStringLiteral(", "));
}

} // namespace

QString LoggerOptions::Usage() {
    return QStringLiteral(
               "Использование: kelvo-logger [--port ПОРТ] [--elm327 [--elm-speed БОД]]\n"
               "                    [--interval МС] [--adc] --record ФАЙЛ\n"
               "Записывает каждую поездку: открывает сеанс с контроллером, опрашивает запись\n"
               "параметров двигателя (21 01) и пишет обмен в ФАЙЛ в формате записи сеанса Kelvo.\n"
               "Сам восстанавливает сеанс после выключения зажигания и отключения адаптера;\n"
               "завершается по SIGTERM или SIGINT, закрыв сеанс.\n"
               "\n"
               "  --port ПОРТ       устройство адаптера (/dev/ttyUSB0) или tcp://адрес:порт\n"
               "  --elm327          адаптер ELM327\n"
               "  --elm-speed БОД   скорость порта ELM327: %1\n"
               "  --interval МС     пауза между запросом и ответом, %2..%3 мс\n"
               "  --adc             опрашивать и запись АЦП (21 03)\n"
               "  --record ФАЙЛ     файл записи; существующий заменяется. Имя может содержать\n"
               "                    дату и время запуска: %Y %m %d %H %M %S (%% — знак %);\n"
               "                    такой файл никогда не заменяется: к занятому имени\n"
               "                    добавляется -2, -3...\n"
               "  --help            эта справка\n"
               "\n"
               "Основа — сохранённые параметры связи Kelvo (порт, тип адаптера, скорость\n"
               "ELM327, интервал); указанные параметры заменяют их. Без --port нужен\n"
               "сохранённый порт.\n"
               "Состояние выводится в стандартный поток ошибок раз в 10 с.\n"
               "Коды завершения: 0 — завершена по сигналу, 1 — файл записи не открывается\n"
               "или запись прервалась, 2 — неверные параметры.\n")
        .arg(SpeedList())
        .arg(ConnectionSettings::kMinInterval)
        .arg(ConnectionSettings::kMaxInterval);
}

std::optional<LoggerOptions> LoggerOptions::Parse(const QStringList& arguments, QString* error) {
    LoggerOptions o;
    QSet<QString> seen;
    auto fail = [error](const QString& why) -> std::optional<LoggerOptions> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        o.help = true;
        return o;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> inlineValue; // "--interval=200"
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            inlineValue = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name = name.left(name.indexOf(QLatin1Char('=')));
        }
        static const QStringList withValue = {QStringLiteral("--port"), QStringLiteral("--record"),
                                              QStringLiteral("--interval"),
                                              QStringLiteral("--elm-speed")};
        static const QStringList flags = {QStringLiteral("--elm327"), QStringLiteral("--adc")};
        const bool takesValue = withValue.contains(name);
        if (!takesValue && !flags.contains(name)) {
            if (!name.startsWith(QLatin1Char('-')))
                return fail(QStringLiteral("лишний аргумент: %1").arg(name));
            return fail(QStringLiteral("неизвестный параметр: %1").arg(name));
        }
        if (seen.contains(name))
            return fail(QStringLiteral("параметр %1 указан дважды").arg(name));
        seen.insert(name);
        if (!takesValue) {
            if (inlineValue)
                return fail(QStringLiteral("параметр %1 не принимает значения").arg(name));
            if (name == QLatin1String("--elm327"))
                o.elm327 = true;
            else
                o.adc = true;
            continue;
        }
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // A value never starts with "--": "--port --adc" lacks the port.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")))
                return fail(QStringLiteral("после %1 не указано значение").arg(name));
            value = arguments.at(++i);
        }
        if (value.trimmed().isEmpty())
            return fail(QStringLiteral("пустое значение параметра %1").arg(name));
        if (name == QLatin1String("--port")) {
            o.port = value.trimmed();
        } else if (name == QLatin1String("--record")) {
            const QString wrong = RecordPath::Check(value);
            if (!wrong.isEmpty())
                return fail(wrong);
            o.record = value;
        } else if (name == QLatin1String("--interval")) {
            const std::optional<int> ms =
                Number(value, ConnectionSettings::kMinInterval, ConnectionSettings::kMaxInterval);
            if (!ms)
                return fail(QStringLiteral("--interval %1: ожидается целое число миллисекунд от "
                                           "%2 до %3")
                                .arg(value)
                                .arg(ConnectionSettings::kMinInterval)
                                .arg(ConnectionSettings::kMaxInterval));
            o.intervalMs = *ms;
        } else {
            const std::optional<int> baud = Number(value, 1, 100000000);
            if (!baud || !ConnectionSettings::kElmSpeeds.contains(*baud))
                return fail(QStringLiteral("--elm-speed %1: ожидается одна из скоростей %2")
                                .arg(value, SpeedList()));
            o.elmSpeed = *baud;
        }
    }
    // A speed is the dongle's: without it the flag would quietly change nothing, or change
    // the speed of a dongle the saved settings name without the user saying so.
    if (o.elmSpeed != 0 && !o.elm327)
        return fail(QStringLiteral("--elm-speed задаётся только вместе с --elm327"));
    if (o.record.isEmpty())
        return fail(QStringLiteral("не указан файл записи: --record ФАЙЛ"));
    return o;
}

ConnectionSettings LoggerOptions::Over(ConnectionSettings saved) const {
    if (!port.isEmpty())
        saved.SetPortText(port);
    if (elm327)
        saved.adapterType = ConnectionSettings::kElm327;
    if (elmSpeed != 0)
        saved.elmSpeed = elmSpeed;
    if (intervalMs != 0)
        saved.queryTimeOut = intervalMs;
    return saved;
}
