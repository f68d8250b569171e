/*
 * Turns a PortFailure into one Russian sentence: each kind gets its own wording around the device
 * path, and WithSystemText puts the system's wording in parentheses right after the part it
 * explains. For the Permission, Busy and Setting kinds, the advice on what to do comes after that
 * parenthesis.
 */
#include "link/PortFailure.h"

namespace {
// Leaves text as it is when systemText is empty; otherwise "X" and "no such file" give "X (no such
// file)".
QString WithSystemText(const QString& text, const QString& systemText) {
    return systemText.isEmpty() ? text
                                : text + QStringLiteral(" (") + systemText + QLatin1Char(')');
}
} // namespace

QString PortFailureText(const PortFailure& f) {
    using Kind = PortFailure::Kind;
    switch (f.kind) {
    case Kind::None:
        return {};
    case Kind::NotFound:
        return QStringLiteral("Устройство ") + f.device +
               QStringLiteral(" не найдено: адаптер не подключён или имя порта указано неверно.");
    case Kind::Permission:
        return WithSystemText(QStringLiteral("Нет прав на доступ к ") + f.device, f.systemText) +
               QStringLiteral(". Добавьте себя в группу dialout: sudo usermod -aG dialout $USER, "
                              "затем выйдите из системы и войдите снова.");
    case Kind::Busy:
        // A known holder takes the place of the system text: the message names the program, and
        // systemText is not shown in this branch.
        if (!f.holder.isEmpty())
            return QStringLiteral("Порт ") + f.device +
                   QStringLiteral(" занят другой программой: ") + f.holder +
                   QStringLiteral(". Закройте её и повторите.");
        return WithSystemText(QStringLiteral("Порт ") + f.device +
                                  QStringLiteral(" занят другой программой"),
                              f.systemText) +
               QStringLiteral(". Закройте её и повторите.");
    case Kind::Setting:
        return WithSystemText(QStringLiteral("Порт ") + f.device +
                                  QStringLiteral(" не принимает настройку «") + f.setting +
                                  QStringLiteral("»"),
                              f.systemText) +
               QStringLiteral(
                   ": адаптеру K-line нужны 10400 бод, 8 бит, без чётности, 1 стоп-бит.");
    case Kind::Lost:
        return WithSystemText(QStringLiteral("Адаптер на порту ") + f.device +
                                  QStringLiteral(" пропал"),
                              f.systemText) +
               QLatin1Char('.');
    // Other breaks out to the generic open-failure sentence below. So does any kind value that no
    // case matches.
    case Kind::Other:
        break;
    }
    return WithSystemText(QStringLiteral("Не удалось открыть порт ") + f.device, f.systemText) +
           QLatin1Char('.');
}
