#include "app/QtUserPrompts.h"

#include "app/TMainForm.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

// Every box carries the application title as its caption.
void QtUserPrompts::Message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, TMainForm::kTitle, text, QMessageBox::Ok, parent_);
    box.exec();
}

void QtUserPrompts::Error(const QString& text) {
    QMessageBox::critical(parent_, TMainForm::kTitle, text);
}

void QtUserPrompts::Information(const QString& text) {
    QMessageBox::information(parent_, TMainForm::kTitle, text);
}

void QtUserPrompts::Warning(const QString& text) {
    QMessageBox::warning(parent_, TMainForm::kTitle, text);
}

bool QtUserPrompts::Confirm(const QString& text) {
    return QMessageBox::question(parent_, TMainForm::kTitle, text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// Filters come as "Description|pattern|Description|pattern"; Qt wants "Description (pattern)".
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString pattern =
            parts[i + 1] == QLatin1String("*.*") ? QStringLiteral("*") : parts[i + 1];
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (") + pattern + QLatin1Char(')');
        filters << name;
    }
    return filters;
}

} // namespace

QString QtUserPrompts::OpenFileName(const QString& filter, const QString& current) {
    QFileDialog dialog(parent_, QString(), current);
    dialog.setNameFilters(NameFilters(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// The suggested file's folder is made first, so the dialog opens where the file is offered.
QString QtUserPrompts::SaveFileName(const QString& filter, const QString& suggested) {
    const QFileInfo offered(suggested);
    if (!suggested.isEmpty())
        QDir().mkpath(offered.absolutePath());
    QFileDialog dialog(parent_, QString(), offered.absolutePath());
    dialog.setNameFilters(NameFilters(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!suggested.isEmpty())
        dialog.selectFile(offered.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
