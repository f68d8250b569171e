#include "app/QtUserPrompts.h"
#include "support/AppTitle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What a box showed, read while it was up; then it is answered with its first button.
struct SeenBox {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption, text;
    QStringList buttons;
};

SeenBox Watch(const std::function<void()>& show) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen.shown = true;
        seen.icon = box->icon();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        box->buttons().first()->click();
    });
    poll.start();
    show();
    return seen;
}

// Every box carries the application title; "Exception in HexString" is the plain one, with no
// icon and one OK button.
TEST(QtUserPromptsTest, BoxesCarryTheApplicationTitleAndTheirOwnIcon) {
    QtUserPrompts prompts;
    const struct {
        const char* kind;
        void (QtUserPrompts::*show)(const QString&);
        QMessageBox::Icon icon;
    } cases[] = {{"message", &QtUserPrompts::Message, QMessageBox::NoIcon},
                 {"error", &QtUserPrompts::Error, QMessageBox::Critical},
                 {"information", &QtUserPrompts::Information, QMessageBox::Information},
                 {"warning", &QtUserPrompts::Warning, QMessageBox::Warning}};
    for (const auto& c : cases) {
        const SeenBox seen =
            Watch([&] { (prompts.*c.show)(QStringLiteral("Exception in HexString")); });
        ASSERT_TRUE(seen.shown) << c.kind;
        EXPECT_EQ(seen.icon, c.icon) << c.kind;
        EXPECT_EQ(seen.caption, kExpectedAppTitle) << c.kind;
        EXPECT_EQ(seen.text, "Exception in HexString") << c.kind;
        EXPECT_EQ(seen.buttons.size(), 1) << c.kind;
    }
}

} // namespace

namespace {

// The save dialog opens in the offered file's folder, made for it when missing, with the file
// named; what the user accepts comes back, a cancel gives nothing.
TEST(QtUserPromptsTest, SaveDialogOffersTheSuggestedFile) {
    QTemporaryDir dir;
    const QString suggested = dir.filePath(QStringLiteral("Kelvo/session.txt"));
    QtUserPrompts prompts;
    for (const bool accept : {true, false}) {
        QString folder, selected;
        bool saving = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            folder = dialog->directory().absolutePath();
            selected = dialog->selectedFiles().value(0);
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            if (accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                dialog->reject();
        });
        poll.start();
        const QString chosen =
            prompts.SaveFileName(QStringLiteral("Записи (*.txt)|*.txt|Все файлы|*.*"), suggested);
        EXPECT_EQ(folder, dir.filePath(QStringLiteral("Kelvo")));
        EXPECT_EQ(selected, suggested);
        EXPECT_TRUE(saving);
        EXPECT_EQ(chosen, accept ? suggested : QString()) << accept;
    }
}

} // namespace
