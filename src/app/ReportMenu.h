#pragma once

#include <QObject>
#include <QString>
#include <functional>

class IUserPrompts;
class QMenu;

// "Файл → Отчёт о диагностике…": the workshop report of the session as a PDF. The report is
// made from the session's recording, which holds every exchange the pages had: the recording
// being written now, else the one being replayed, else one the user picks (a session that was
// not recorded has nothing the report could honestly be made of).
class ReportMenu : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<QString()> recording; // the file being recorded to; empty when none
        std::function<QString()> replay;    // the recording being replayed; empty when none
    };
    static const QString kFilter;

    ReportMenu(IUserPrompts& prompts, Sources sources, QObject* parent = nullptr);

    void AddMenuItems(QMenu* file);

    // Asks where, writes the report and says where it went; the PDF's path, or empty when the
    // user gave up or it failed (the reason shown).
    QString MakeReport();

private:
    IUserPrompts& prompts_;
    Sources sources_;
};
