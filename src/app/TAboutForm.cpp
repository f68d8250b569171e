#include "app/TAboutForm.h"

#include "app/AppIcons.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
QPlainTextEdit* FlatMemo(const QString& text, QWidget* parent) {
    auto* m = new QPlainTextEdit(text, parent);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setBackgroundRole(QPalette::Button);
    m->setStyleSheet(QStringLiteral("background: palette(button);"));
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return m;
}
} // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    // A fixed single border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(246, 198);

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("PanelLogo"));
    banner->setGeometry(0, 0, 246, 41);
    banner->setAlignment(Qt::AlignCenter);
    banner->setStyleSheet(QStringLiteral("background: white;"));
    banner->setPixmap(AppIcons::Logo(39, 39));

    auto* group = new QGroupBox(this);
    group->setGeometry(0, 41, 246, 157);
    auto* title = new QLabel(QStringLiteral("Kelvo v1.0.1beta"), group);
    title->setObjectName(QStringLiteral("LabelTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->move(8, 16);
    auto* about = FlatMemo(QStringLiteral("Программа диагностики систем управления \n"
                                          "впрыском топлива Январь 5.*, Bosch M1.5.4"),
                           group);
    about->setObjectName(QStringLiteral("MemoAbout"));
    about->setGeometry(8, 40, 229, 40);
    auto* line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(8, 88, 225, 2);
    auto* credits = FlatMemo(QStringLiteral("Kelvo: свободная программа диагностики.\n"
                                            "Qt 6, K-Line (ISO 14230).\n"
                                            "Спасибо всем, кто присылал логи."),
                             group);
    credits->setObjectName(QStringLiteral("MemoCredits"));
    credits->setGeometry(8, 104, 225, 41);
}
