// kelvo-kill-target: the program's pieces doing one kind of file work without end, for a test
// to kill at an arbitrary moment.
//   airlog DIR  records the air-flow log to DIR/air.log from the emulated controller, and after
//               every poll prints the number of sample lines written so far
//   sets DIR    saves the set list and the loaded set's parameters over and over, alternating
//               between two contents kept as DIR/old.bin and DIR/new.bin, DIR/old-list.bin and
//               DIR/new-list.bin; prints "saved" after every save

#include "async/RunTask.h"
#include "support/ScriptedPrompts.h"

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "charts/MemTable.h"
#include "charts/ParamSetFiles.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "logs/LogAirPage.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "kelvo-kill-target: %s\n", what);
    return 1;
}

int RecordAirLog(TMainForm& form, ScriptedPrompts& prompts) {
    prompts.files.push_back(QDir::current().filePath("air.log"));
    form.dxSideBarItemClick(100);
    LogAirPage& page = *form.LogAir();
    page.aFileAirLogExecute();
    page.TimerLogAirTimer();
    page.aStartLogExecute();
    if (!page.AirLogRecording)
        return Fail("recording did not start");
    const auto* table = form.findChild<QTreeWidget*>("LvLogAirDetail");
    int written = 0;
    for (;;) {
        const int before = table->topLevelItemCount();
        page.TimerLogAirTimer();
        // A new row gets its file line once its knock flag is in.
        const int rows = table->topLevelItemCount();
        if (rows > before && !table->topLevelItem(rows - 1)->text(6).isEmpty())
            ++written;
        std::printf("%d\n", written);
        std::fflush(stdout);
    }
}

int SaveSets(TMainForm& form) {
    form.dxSideBarItemClick(130);
    ParamSetsPage& page = *form.ParamSets();
    form.findChild<QAction*>("aVPTreeAdd")->trigger();
    auto* picker = form.findChild<QComboBox*>("ListBoxVParam");
    form.findChild<QLineEdit*>("MinY")->setText("0");
    form.findChild<QLineEdit*>("MaxY")->setText("100");
    for (int i = 0; i < 21; ++i) {
        picker->setCurrentIndex(picker->findData(QString::number(i)));
        page.AddVParamClick();
    }
    const TableData full = page.Params().Rows();
    const TableData few(full.begin(), full.begin() + 3);
    MemTable& sets = page.SetList();
    const QModelIndex name = sets.index(0, SetListField::name_nabor);

    // The two contents as files of their own, written the same way, for the test to compare.
    const struct {
        const TableData& params;
        const char* setName;
        const char* paramFile;
        const char* listFile;
    } contents[] = {{few, "Старый набор", "old.bin", "old-list.bin"},
                    {full, "Новый набор", "new.bin", "new-list.bin"}};
    QString error;
    for (const auto& c : contents) {
        page.Params().Replace(c.params);
        sets.setData(name, QString::fromUtf8(c.setName));
        if (!page.Params().SaveToFile(QLatin1String(c.paramFile), &error) ||
            !sets.SaveToFile(QLatin1String(c.listFile), &error))
            return Fail("cannot write the reference files");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (unsigned n = 0;; ++n) {
        const auto& c = contents[n % 2];
        page.Params().Replace(c.params);
        sets.setData(name, QString::fromUtf8(c.setName));
        page.SaveSetList();
        std::printf("saved\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() != 3 || (args.at(1) != "airlog" && args.at(1) != "sets"))
        return Fail("usage: kelvo-kill-target airlog|sets DIR");
    const QString dir = args.at(2);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    if (!QDir::setCurrent(dir))
        return Fail("cannot enter the directory");

    ManualClock clock;
    ScriptedPrompts prompts;
    auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    KelvoApp app(clock, prompts, [ecu, &clock](const QString&) {
        return std::make_unique<SimPortBackend>(ecu, clock);
    });
    TMainForm& form = app.MainForm();
    DiagnosticLink& link = app.Link();
    form.show();
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive)
        return Fail("no session with the emulated controller");
    return args.at(1) == "airlog" ? RecordAirLog(form, prompts) : SaveSets(form);
}
