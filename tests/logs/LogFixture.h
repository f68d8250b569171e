#pragma once

#include "support/AppFixture.h"
#include "support/Payloads.h"

#include "app/KelvoApp.h"
#include "common/Cp1251.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"

#include <QFile>
#include <QLocale>
#include <QTreeWidget>

// Sets the default locale for one test and puts the previous one back.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The bytes a log file holds for these lines: Windows-1251, each ended by CR LF.
inline QByteArray FileLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += Cp1251::Encode(line) + "\r\n";
    return bytes;
}

// An engine record of 1000 rpm, advance 10, air/fuel 14.7, throttle 50, pulse 4 ms, 10 kg/h,
// 100 mg per cycle: the detonation log's worked operating point.
inline QByteArray WorkedKnockPoint() {
    return EngineRecordPayload(35, {{10, 128},
                                    {11, 50},
                                    {12, 25},
                                    {17, 20},
                                    {23, 0xF4},
                                    {24, 0x01},
                                    {25, 0x64},
                                    {27, 0x58},
                                    {28, 0x02}});
}

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole program on a scripted line with the link up, workbooks kept in the test's cache
// directory and never handed to a real spreadsheet program.
class LogFixture : public AppFixture {
protected:
    // A decimal point, and times of day written hh:mm:ss (24-hour, leading zeros), so that
    // the expected file lines can be written out by hand.
    LogFixture() : locale_(QLocale(QLocale::English, QLocale::UnitedKingdom)) {
        savedCache_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/cache"));
        Start();
        LinkUp();
        InstallOpener();
    }
    ~LogFixture() override {
        app.reset();
        if (savedCache_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache_);
    }

    // Workbooks are recorded instead of being handed to a spreadsheet program.
    void InstallOpener() {
        auto open = [this](const QString& path) {
            opened << path;
            return openerWorks;
        };
        Form().LogAir()->SetWorkbookOpener(open);
        Form().LogDet()->SetWorkbookOpener(open);
        Form().LogDK()->SetWorkbookOpener(open);
    }

    // The controller's next answer: the positive response identifier and the payload; an
    // empty payload is silence.
    void Answer(const QByteArray& payload, char positive = 0x61) {
        line->replies.push_back(payload.isEmpty() ? QByteArray()
                                                  : KwpFrame(QByteArray(1, positive) + payload));
    }
    int RequestsSent(const QByteArray& request) const {
        return int(line->written.count(KwpFrame(request, 0x10, 0xF1)));
    }

    QTreeWidget* List(const char* name) { return Find<QTreeWidget>(name); }
    static QStringList Row(QTreeWidget* list, int row) {
        QStringList texts;
        const QTreeWidgetItem* item = list->topLevelItem(row);
        for (int c = 0; item && c < list->columnCount(); ++c)
            texts << item->text(c);
        return texts;
    }
    // The session-log rows whose text contains `part`.
    QStringList LogRows(const QString& part = QString()) {
        QStringList rows;
        QTreeWidget* log = app->FConnectionLog().LvDiagLog();
        for (int i = 0; i < log->topLevelItemCount(); ++i)
            if (log->topLevelItem(i)->text(0).contains(part))
                rows << log->topLevelItem(i)->text(0);
        return rows;
    }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    QStringList opened;
    bool openerWorks = true;
    LocaleScope locale_;
    QByteArray savedCache_;
};
