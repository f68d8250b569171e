/*
 * Hosts one DriveTab per file in a closable tab widget and routes the menu's commands to the
 * current tab, reporting failures through the prompts interface. Open reads synchronously and adds
 * the tab only on success. Load adds the tab first and decides its fate when the tab signals
 * Opened, deferring any message box through a queued call. The stored replay link is given to
 * every open tab and to each new one. The export commands suggest a name from the drive's base
 * name and show the tab's error text when saving fails.
 */
#include "workbench/WorkbenchWindow.h"

#include "common/UserPrompts.h"
#include "workbench/DriveTab.h"

#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QTabWidget>

const QString WorkbenchWindow::kTitle = QStringLiteral("Анализ записи");
// Each filter is made of description and pattern pairs separated by bars.
const QString WorkbenchWindow::kOpenFilter =
    QStringLiteral("Записи сеанса и журналы Kelvo (*.txt *.log)|*.txt *.log|Все файлы|*.*");
const QString WorkbenchWindow::kPictureFilter =
    QStringLiteral("PNG (*.png)|*.png|SVG (*.svg)|*.svg|PDF (*.pdf)|*.pdf");
const QString WorkbenchWindow::kCsvFilter = QStringLiteral("Файлы CSV (*.csv)|*.csv|Все файлы|*.*");

WorkbenchWindow::WorkbenchWindow(IUserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent, Qt::Window), prompts_(prompts) {
    setObjectName(QStringLiteral("WorkbenchWindow"));
    setWindowTitle(kTitle);
    resize(1280, 800);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("WorkbenchTabs"));
    tabs_->setTabsClosable(true);
    tabs_->setDocumentMode(true);
    setCentralWidget(tabs_);
    // Removing the tab first takes it off the tab bar at once, while deleteLater waits for the
    // event loop, after any signal now running.
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int i) {
        QWidget* tab = tabs_->widget(i);
        tabs_->removeTab(i);
        tab->deleteLater();
    });

    // Adds a named menu action wired to a member slot; the default empty key sequence means no
    // shortcut.
    auto action = [this](QMenu* menu, const char* name, const QString& text,
                         void (WorkbenchWindow::*handler)(), QKeySequence key = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    action(file, "aWorkbenchOpen", QStringLiteral("Открыть…"), &WorkbenchWindow::OpenClick,
           QKeySequence::Open);
    action(file, "aWorkbenchCompare", QStringLiteral("Сравнить с…"),
           &WorkbenchWindow::CompareClick);
    file->addSeparator();
    action(file, "aWorkbenchExportPicture", QStringLiteral("Сохранить изображение…"),
           &WorkbenchWindow::ExportPictureClick);
    action(file, "aWorkbenchExportCsv", QStringLiteral("Видимый диапазон в CSV…"),
           &WorkbenchWindow::ExportCsvClick);
    action(file, "aWorkbenchExportTable",
           QStringLiteral("Записи видимого диапазона с вычисляемыми, по условию, в CSV…"),
           &WorkbenchWindow::ExportTableClick);
    action(file, "aWorkbenchExportCells", QStringLiteral("Таблицу по клеткам в CSV…"),
           &WorkbenchWindow::ExportCellsClick);
    file->addSeparator();
    action(file, "aWorkbenchCloseTab", QStringLiteral("Закрыть вкладку"),
           &WorkbenchWindow::CloseTabClick, QKeySequence::Close);
}

DriveTab* WorkbenchWindow::CurrentTab() const {
    return qobject_cast<DriveTab*>(tabs_->currentWidget());
}

void WorkbenchWindow::SetReplayLink(const ReplayLink& source) {
    replay_ = source;
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* tab = qobject_cast<DriveTab*>(tabs_->widget(i)))
            tab->SetReplayLink(source);
}

DriveTab* WorkbenchWindow::NewTab() {
    auto* tab = new DriveTab(tabs_);
    // Every tab made here reports unsaved markers through an error box.
    connect(tab, &DriveTab::MarkersNotSaved, this, [this](const QString& why) {
        prompts_.Error(QStringLiteral("Метки не сохранены: они останутся только до закрытия "
                                      "файла.\n") +
                       why);
    });
    return tab;
}

DriveTab* WorkbenchWindow::Open(const QString& path) {
    DriveTab* tab = NewTab();
    // A tab whose read failed is deleted here and is never added to the tabs.
    if (!tab->Open(path)) {
        prompts_.Error(QDir::toNativeSeparators(path) + QLatin1Char('\n') + tab->ErrorText());
        delete tab;
        return nullptr;
    }
    tab->SetReplayLink(replay_);
    tabs_->setCurrentIndex(tabs_->addTab(tab, QFileInfo(path).fileName()));
    tabs_->setTabToolTip(tabs_->currentIndex(), QDir::toNativeSeparators(path));
    if (!tab->Warning().isEmpty())
        prompts_.Warning(QDir::toNativeSeparators(path) + QLatin1Char('\n') + tab->Warning());
    return tab;
}

DriveTab* WorkbenchWindow::Load(const QString& path) {
    DriveTab* tab = NewTab();
    // Unlike Open, the tab is linked and shown before reading starts, so it can show its progress.
    tab->SetReplayLink(replay_);
    tabs_->setCurrentIndex(tabs_->addTab(tab, QFileInfo(path).fileName()));
    tabs_->setTabToolTip(tabs_->currentIndex(), QDir::toNativeSeparators(path));
    // The connection is made before Load starts, so an Opened signal emitted straight away is not
    // missed.
    connect(tab, &DriveTab::Opened, this, [this, tab, path](bool ok) {
        // The boxes wait until the reading's own call is over.
        QMetaObject::invokeMethod(
            tab,
            [this, tab, path, ok] {
                const QString file = QDir::toNativeSeparators(path) + QLatin1Char('\n');
                if (ok) {
                    if (!tab->Warning().isEmpty())
                        prompts_.Warning(file + tab->Warning());
                    return;
                }
                // indexOf returns -1 once the tab has left the tab widget, so only a tab still
                // listed is removed.
                const int index = tabs_->indexOf(tab);
                if (index >= 0)
                    tabs_->removeTab(index);
                // deleteLater keeps the tab alive for the Cancelled and ErrorText calls below.
                tab->deleteLater();
                // A read the user gave up is dropped without a box.
                if (!tab->Cancelled())
                    prompts_.Error(file + tab->ErrorText());
            },
            Qt::QueuedConnection);
    });
    tab->Load(path);
    return tab;
}

void WorkbenchWindow::OpenClick() {
    const QString path = prompts_.OpenFileName(kOpenFilter, QString());
    if (!path.isEmpty())
        Load(path);
}

void WorkbenchWindow::CompareClick() {
    DriveTab* tab = CurrentTab();
    if (!tab)
        return;
    // One comparison read at a time: a second click waits for the first.
    if (tab->LoadingComparison())
        return;
    const QString path = prompts_.OpenFileName(kOpenFilter, QString());
    if (path.isEmpty())
        return;
    connect(
        tab, &DriveTab::ComparisonOpened, this,
        [this, tab, path](bool ok, const QString& error) {
            // The box waits until the reading's own call is over; given up, there is none.
            if (ok || error.isEmpty())
                return;
            QMetaObject::invokeMethod(
                tab,
                [this, path, error] {
                    prompts_.Error(QDir::toNativeSeparators(path) + QLatin1Char('\n') + error);
                },
                Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    tab->LoadComparison(path);
}

void WorkbenchWindow::ExportPictureClick() {
    DriveTab* tab = CurrentTab();
    if (!tab)
        return;
    // The suggested name is the drive's file name with .png, e.g. trip.2.log gives trip.2.png.
    const QString path =
        prompts_.SaveFileName(kPictureFilter, QFileInfo(tab->GetDrive().path).completeBaseName() +
                                                  QStringLiteral(".png"));
    QString error;
    // A cancelled dialog gives an empty path, and nothing happens.
    if (!path.isEmpty() && !tab->SavePicture(path, &error))
        prompts_.Error(error);
}

void WorkbenchWindow::ExportCsvClick() {
    DriveTab* tab = CurrentTab();
    if (!tab)
        return;
    const QString path = prompts_.SaveFileName(
        kCsvFilter, QFileInfo(tab->GetDrive().path).completeBaseName() + QStringLiteral(".csv"));
    QString error;
    if (!path.isEmpty() && !tab->SaveVisibleCsv(path, &error))
        prompts_.Error(error);
}

void WorkbenchWindow::ExportTableClick() {
    DriveTab* tab = CurrentTab();
    if (!tab)
        return;
    const QString path =
        prompts_.SaveFileName(kCsvFilter, QFileInfo(tab->GetDrive().path).completeBaseName() +
                                              QStringLiteral("-table.csv"));
    QString error;
    if (!path.isEmpty() && !tab->SaveTableCsv(path, &error))
        prompts_.Error(error);
}

void WorkbenchWindow::ExportCellsClick() {
    DriveTab* tab = CurrentTab();
    if (!tab)
        return;
    const QString path =
        prompts_.SaveFileName(kCsvFilter, QFileInfo(tab->GetDrive().path).completeBaseName() +
                                              QStringLiteral("-cells.csv"));
    QString error;
    if (!path.isEmpty() && !tab->SaveCellsCsv(path, &error))
        prompts_.Error(error);
}

void WorkbenchWindow::CloseTabClick() {
    // Emitting the tab widget's own signal sends Close through the same handler as the tab's close
    // button.
    if (tabs_->currentIndex() >= 0)
        emit tabs_->tabCloseRequested(tabs_->currentIndex());
}
