/*
 * Turns a PortFailure into one Russian sentence that says what went wrong and what to do.
 * PortFailureText picks a helper by kind, and the helpers pick wording by reason and by which
 * optional fields ClassifyOpenFailure and LookCloser filled. For Busy the order matters: lock-file
 * text first, then a visible holder, then the hidden-holder advice once the costly look was done,
 * and a plain "busy" sentence otherwise. The system's own wording, when there is any, is added in
 * parentheses.
 */
#include "link/diagnosis/PortFailure.h"

namespace {

using Kind = PortFailure::Kind;
using Reason = PortFailure::Reason;

// Adds the system's wording only when there is some. For example, "Нет прав на доступ к
// /dev/ttyUSB0" with "Permission denied" becomes "Нет прав на доступ к /dev/ttyUSB0 (Permission
// denied)".
QString WithSystemText(const QString& text, const QString& systemText) {
    return systemText.isEmpty() ? text
                                : text + QStringLiteral(" (") + systemText + QLatin1Char(')');
}

QString Pid(qint64 pid) {
    return QStringLiteral("PID ") + QString::number(pid);
}

// Uses sudo only when ClassifyLock found that the file belongs to someone else and the user is not
// root, because the lock directory is sticky.
QString RemoveLock(const PortFailure& f) {
    return (f.lockNeedsRoot ? QStringLiteral("sudo rm ") : QStringLiteral("rm ")) + f.lockPath;
}

QString ReloginHint() {
    return QStringLiteral("затем выйдите из системы и войдите снова.");
}

// Returns empty for LockHeld, for reason None and for non-lock reasons. PortFailureText then falls
// back to the holder text, which ClassifyLock filled for LockHeld.
QString LockText(const PortFailure& f) {
    const QString port = QStringLiteral("Порт ") + f.device;
    switch (f.reason) {
    case Reason::LockStale:
        // The owner is named only when sudo is needed, so the user sees whose file the command
        // will remove.
        return port + QStringLiteral(" заблокирован устаревшим файлом ") + f.lockPath +
               (f.lockNeedsRoot ? QStringLiteral(" (владелец ") + f.lockOwner + QLatin1Char(')')
                                : QString()) +
               QStringLiteral(": программа ") + f.lockProgram + QStringLiteral(" (") +
               Pid(f.lockPid) +
               QStringLiteral("), которая его создала, уже завершилась. Удалите файл: ") +
               RemoveLock(f) + QStringLiteral(" и повторите.");
    case Reason::LockForeign:
        // Says plainly that a foreign lock does not prove the port is in use, since any user may
        // write into the lock directory.
        return port + QStringLiteral(" заблокирован файлом ") + f.lockPath +
               QStringLiteral(" пользователя ") + f.lockOwner +
               QStringLiteral(" (в нём указана программа ") + f.lockProgram + QStringLiteral(", ") +
               Pid(f.lockPid) +
               QStringLiteral("). Такой файл может создать любой пользователь, поэтому это ещё "
                              "не значит, что порт занят: если ") +
               f.lockOwner + QStringLiteral(" не работает с адаптером, удалите файл: ") +
               RemoveLock(f) + QStringLiteral(" и повторите.");
    case Reason::LockUnreadable:
        return port + QStringLiteral(" заблокирован файлом ") + f.lockPath +
               QStringLiteral(" (владелец ") + f.lockOwner +
               QStringLiteral("), по которому не видно, какая программа его создала. Если с "
                              "адаптером никто не работает, удалите файл: ") +
               RemoveLock(f) + QStringLiteral(" и повторите.");
    case Reason::LockGone:
        return port + QStringLiteral(" был заблокирован файлом ") + f.lockPath +
               QStringLiteral(", но блокировка уже снята. Повторите.");
    default:
        break;
    }
    return {};
}

// How each usual suspect is stopped; gpsd is started again by its socket unless that stops too.
QString StopCommand(const QList<RunningProgram>& suspects) {
    // Two gpsd processes and ModemManager give "sudo systemctl stop gpsd.socket gpsd
    // ModemManager". The duplicate entry is removed, and gpsd.socket comes first so that the
    // socket does not start gpsd again.
    QStringList units;
    for (const RunningProgram& p : suspects)
        units << (p.name == QLatin1String("gpsd") ? QStringLiteral("gpsd.socket gpsd") : p.name);
    units.removeDuplicates();
    // With no suspect running, the text names ModemManager and tells the user to do the same for
    // the others.
    if (units.isEmpty())
        return QStringLiteral("sudo systemctl stop ModemManager (brltty, gpsd.socket gpsd — так "
                              "же)");
    return QStringLiteral("sudo systemctl stop ") + units.join(QLatin1Char(' '));
}

// The holder is hidden from this user: another user's or the system's process. These
// services are known to open new USB serial devices by themselves.
QString HiddenHolderText(const PortFailure& f) {
    QString text = WithSystemText(QStringLiteral("Порт ") + f.device +
                                      QStringLiteral(" занят программой, которую система вам "
                                                     "не показывает"),
                                  f.systemText) +
                   QStringLiteral(". Обычно это служба ModemManager, brltty или gpsd");
    // Singular or plural wording by the suspect count. With no suspects only the general list of
    // usual services stays.
    if (f.suspects.size() == 1)
        text += QStringLiteral("; сейчас запущена: ") + ProgramsText(f.suspects);
    else if (f.suspects.size() > 1)
        text += QStringLiteral("; сейчас запущены: ") + ProgramsText(f.suspects);
    return text + QStringLiteral(". Кто держит порт, покажет sudo fuser -v ") + f.device +
           QStringLiteral("; остановить службу: ") + StopCommand(f.suspects) +
           QStringLiteral(", затем повторите.");
}

QString PermissionText(const PortFailure& f) {
    const QString denied =
        WithSystemText(QStringLiteral("Нет прав на доступ к ") + f.device, f.systemText);
    // These three reasons each have their own advice. Any other reason falls through to the group
    // checks below.
    switch (f.reason) {
    case Reason::JoinGroup:
        return denied + QStringLiteral(". Добавьте себя в группу ") + f.group +
               QStringLiteral(": sudo usermod -aG ") + f.group + QStringLiteral(" $USER, ") +
               ReloginHint();
    case Reason::NewLogin:
        return denied + QStringLiteral(". Вы уже в группе ") + f.group +
               QStringLiteral(", которой принадлежит устройство, но этот сеанс начат раньше: "
                              "выйдите из системы и войдите снова.");
    case Reason::OwnerOnly:
        return denied + QStringLiteral(": устройство доступно только пользователю ") + f.nodeOwner +
               QStringLiteral(". Права на устройства выдаёт правило udev (например, "
                              "GROUP=\"dialout\", MODE=\"0660\").");
    default:
        break;
    }
    // A group with no reason means ClassifyPermission found the user already in the node's group
    // for this session, so something other than file permissions refuses.
    if (!f.group.isEmpty())
        return denied + QStringLiteral(", хотя вы в группе ") + f.group +
               QStringLiteral(", которой принадлежит устройство: доступ запрещает что-то ещё "
                              "(политика безопасности или песочница, в которой запущен Kelvo).");
    // No group is known here (no such node, or its group may not read and write it), so the user
    // is pointed to ls -l and given the group as a placeholder.
    return denied +
           QStringLiteral(". Добавьте себя в группу, которой принадлежит устройство "
                          "(её покажет ls -l ") +
           f.device + QStringLiteral("): sudo usermod -aG <группа> $USER, ") + ReloginHint();
}

QString NotFoundText(const PortFailure& f) {
    const QString missing = QStringLiteral("Устройство ") + f.device;
    // Bridges are filled only by LookCloser. Without any, the device is simply missing. With some,
    // brltty is the likely cause.
    if (f.bridges.isEmpty())
        return missing +
               QStringLiteral(" не найдено: адаптер не подключён или имя порта указано неверно.");
    return missing +
           (f.bridges.size() == 1 ? QStringLiteral(" не найдено, но подключён USB-адаптер без "
                                                   "порта: ")
                                  : QStringLiteral(" не найдено, но подключены USB-адаптеры без "
                                                   "порта: ")) +
           f.bridges.join(QStringLiteral(", ")) +
           QStringLiteral(". Обычно так бывает, когда адаптер забирает служба brltty (для "
                          "дисплеев Брайля). Отключите её: sudo systemctl mask --now "
                          "brltty.service brltty-udev.service (или удалите пакет brltty), затем "
                          "выньте адаптер и вставьте снова.");
}

QString SettingText(const PortFailure& f) {
    const QString refused = QStringLiteral("Порт ") + f.device +
                            QStringLiteral(" не принимает настройку «") + f.setting +
                            QStringLiteral("»");
    const QString needs =
        QStringLiteral(": адаптеру K-line нужны 10400 бод, 8 бит, без чётности, 1 стоп-бит.");
    // A speed mismatch shows both numbers instead of the system text, since the driver reported no
    // error.
    if (f.reason == Reason::SpeedReadBack)
        return refused + QStringLiteral(" (драйвер установил ") + QString::number(f.reportedBaud) +
               QStringLiteral(" бод вместо ") + QString::number(f.askedBaud) + QLatin1Char(')') +
               needs;
    return WithSystemText(refused, f.systemText) + needs;
}

} // namespace

QString PortFailureText(const PortFailure& f) {
    switch (f.kind) {
    case Kind::None:
        return {};
    case Kind::NotFound:
        return NotFoundText(f);
    case Kind::Permission:
        return PermissionText(f);
    case Kind::Busy:
        // A lock-file text wins, because the lock, not the open call, decided that the port is
        // busy.
        if (const QString lock = LockText(f); !lock.isEmpty())
            return lock;
        if (!f.holder.isEmpty())
            return QStringLiteral("Порт ") + f.device +
                   QStringLiteral(" занят другой программой: ") + f.holder +
                   QStringLiteral(". Закройте её и повторите.");
        // The process scan ran and saw no holder, so the holder is hidden from this user.
        if (f.looked)
            return HiddenHolderText(f);
        return WithSystemText(QStringLiteral("Порт ") + f.device +
                                  QStringLiteral(" занят другой программой"),
                              f.systemText) +
               QStringLiteral(". Закройте её и повторите.");
    case Kind::Setting:
        return SettingText(f);
    case Kind::Lost:
        return WithSystemText(QStringLiteral("Адаптер на порту ") + f.device +
                                  QStringLiteral(" пропал"),
                              f.systemText) +
               QLatin1Char('.');
    case Kind::Other:
        // LockDirectory is the only Other reason with its own text. Every other Other falls
        // through to the generic sentence below.
        if (f.reason == Reason::LockDirectory)
            return WithSystemText(QStringLiteral("Не удалось открыть порт ") + f.device +
                                      QStringLiteral(": нельзя создать файл блокировки ") +
                                      f.lockPath,
                                  f.systemText) +
                   QLatin1Char('.');
        break;
    }
    return WithSystemText(QStringLiteral("Не удалось открыть порт ") + f.device, f.systemText) +
           QLatin1Char('.');
}

// Each program becomes "name (PID n)", joined by commas: "gpsd (PID 901)".
QString ProgramsText(const QList<RunningProgram>& programs) {
    QStringList names;
    for (const RunningProgram& p : programs)
        names << p.name + QStringLiteral(" (") + Pid(p.pid) + QLatin1Char(')');
    return names.join(QStringLiteral(", "));
}
