#include "app/QtUserPrompts.h"
#include "app/TMainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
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
        EXPECT_EQ(seen.caption, TMainForm::kTitle) << c.kind;
        EXPECT_EQ(seen.text, "Exception in HexString") << c.kind;
        EXPECT_EQ(seen.buttons.size(), 1) << c.kind;
    }
}

} // namespace
