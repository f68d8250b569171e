#include "app/ConnectProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

ConnectProgress::ConnectProgress(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("ConnectProgress"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("ConnectCancel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(cancel);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &ConnectProgress::Update);
    connect(cancel, &QPushButton::clicked, this, &ConnectProgress::Cancelled);
    hide();
}

void ConnectProgress::Start() {
    elapsed_.start();
    Update();
    timer_->start();
    show();
}

void ConnectProgress::Stop() {
    timer_->stop();
    hide();
}

QString ConnectProgress::Text() const {
    return label_->text();
}

void ConnectProgress::Update() {
    label_->setText(QStringLiteral("Установка связи с контроллером… ") +
                    QString::number(elapsed_.elapsed() / 1000) + QStringLiteral(" с"));
}
