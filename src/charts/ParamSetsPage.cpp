#include "charts/ParamSetsPage.h"

#include "async/Task.h"
#include "charts/ChannelValue.h"
#include "charts/HexString.h"
#include "charts/MemTable.h"
#include "charts/ParamCatalogue.h"
#include "charts/ParamSetFiles.h"
#include "charts/TMyChart.h"
#include "charts/TVp.h"
#include "charts/TableColumnsProxy.h"
#include "common/UserPrompts.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "pagebase/PageContext.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kEmptyTableError = QStringLiteral("Невозможно выполнить операцию: таблица пуста.");

// A bound as the user typed it: a signed 32-bit decimal, blanks around it allowed.
std::optional<int> BoundValue(const QString& text, QString* fault) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok)
        return value;
    *fault = QStringLiteral("\"%1\" не является целым числом").arg(text);
    return std::nullopt;
}

// Blanks and control characters around a request text are not part of it.
QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// An edit still open in a view is stored before anything reads or writes the table.
void CommitOpenEditor(QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    if (QWidget* editor = view->indexWidget(current)) {
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(current);
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

int IntCell(const QVariant& cell, int none) {
    return cell.isNull() ? none : cell.toInt();
}

} // namespace

ParamSetsPage::ParamSetsPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), setList_(new MemTable(SetListSchema(), this)),
      params_(new MemTable(ParamFileSchema(), this)),
      treeModel_(new TableColumnsProxy(
          setList_, {{SetListField::name_nabor, QStringLiteral("Наборы"), 0, ColumnKind::Editable}},
          SetListField::name_nabor, this)),
      gridModel_(new TableColumnsProxy(
          params_,
          {{ParamField::param_vid, QStringLiteral("ID"), 38, ColumnKind::ReadOnly},
           {ParamField::param_name, QStringLiteral("Параметр"), 220, ColumnKind::ReadOnly},
           {ParamField::param_enabled, QStringLiteral("Видимый?"), 68, ColumnKind::VisibleCheckBox},
           {ParamField::param_ed_izm, QStringLiteral("Ед. измерения"), 92, ColumnKind::ReadOnly},
           {ParamField::param_minY, QStringLiteral("min"), 62, ColumnKind::Editable},
           {ParamField::param_maxY, QStringLiteral("max"), 63, ColumnKind::Editable}},
          ParamField::param_vid, this)) {
    setObjectName(QStringLiteral("PanelLogVParam"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("PageControlVParam"));
    layout->addWidget(tabs_);

    auto* tabSheet1 = new QWidget(tabs_);
    tabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    BuildSetsTab(tabSheet1);
    tabs_->addTab(tabSheet1, QStringLiteral("Наборы показателей"));

    // The charts are placed by hand: stacked from the top, the last visible row uppermost.
    tabSheet2_ = new QWidget(tabs_);
    tabSheet2_->setObjectName(QStringLiteral("TabSheet2"));
    tabSheet2_->installEventFilter(this);
    tabs_->addTab(tabSheet2_, QStringLiteral("Графики"));
    tabs_->setCurrentWidget(tabSheet1);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == tabSheet2_)
            TabSheet2Show();
    });
}

// Tearing the views down moves their selections; nothing here may react any more.
ParamSetsPage::~ParamSetsPage() {
    disconnect(tabs_, nullptr, this, nullptr);
    disconnect(tree_->selectionModel(), nullptr, this, nullptr);
}

void ParamSetsPage::BuildSetsTab(QWidget* tab) {
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolBar = new QToolBar(tab);
    toolBar->setObjectName(QStringLiteral("ToolBarVPTree"));
    toolBar->setFixedHeight(26);
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QAction* add = toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                      QStringLiteral("Добавить набор"));
    add->setObjectName(QStringLiteral("aVPTreeAdd"));
    connect(add, &QAction::triggered, this, &ParamSetsPage::aVPTreeAddExecute);
    QAction* remove = toolBar->addAction(style()->standardIcon(QStyle::SP_TrashIcon),
                                         QStringLiteral("Удалить набор"));
    remove->setObjectName(QStringLiteral("aVPTreeDelete"));
    connect(remove, &QAction::triggered, this, &ParamSetsPage::aVPTreeDeleteExecute);
    column->addWidget(toolBar);

    auto* row = new QHBoxLayout();
    row->setSpacing(2);
    column->addLayout(row, 1);

    tree_ = new QTreeView(tab);
    tree_->setObjectName(QStringLiteral("dxDBTLVParam"));
    tree_->setFixedWidth(176);
    tree_->setModel(treeModel_);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!quietSelection_)
            dxDBTLVParamChangeNode();
    });
    row->addWidget(tree_);

    auto* right = new QVBoxLayout();
    right->setSpacing(2);
    row->addLayout(right, 1);

    auto* group = new QGroupBox(QStringLiteral(" Параметры показателя "), tab);
    group->setObjectName(QStringLiteral("GroupBoxVParam"));
    group->setFixedHeight(81);
    auto* fields = new QGridLayout(group);
    fields->setContentsMargins(6, 2, 6, 4);
    fields->setVerticalSpacing(2);
    picker_ = new QComboBox(group);
    picker_->setObjectName(QStringLiteral("ListBoxVParam"));
    picker_->setFixedWidth(289);
    picker_->setMaxVisibleItems(10);
    picker_->addItem(QString(), QString());
    fields->addWidget(picker_, 0, 0, 1, 2);
    auto* addButton = new QPushButton(QStringLiteral("Добавить"), group);
    addButton->setObjectName(QStringLiteral("AddVParam"));
    addButton->setFixedSize(145, 25);
    connect(addButton, &QPushButton::clicked, this, &ParamSetsPage::AddVParamClick);
    fields->addWidget(addButton, 1, 0);
    auto* deleteButton = new QPushButton(QStringLiteral("Удалить"), group);
    deleteButton->setObjectName(QStringLiteral("DeleteVParam"));
    deleteButton->setFixedSize(145, 25);
    connect(deleteButton, &QPushButton::clicked, this, &ParamSetsPage::DeleteVParamClick);
    fields->addWidget(deleteButton, 1, 1);
    auto bound = [group, fields](const char* name, const QString& caption, int gridRow) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedWidth(81);
        auto* label = new QLabel(caption, group);
        label->setBuddy(edit);
        fields->addWidget(label, gridRow, 2, Qt::AlignRight);
        fields->addWidget(edit, gridRow, 3);
        return edit;
    };
    minY_ = bound("MinY", QStringLiteral("Мин Y:"), 0);
    maxY_ = bound("MaxY", QStringLiteral("Макс Y:"), 1);
    fields->setColumnStretch(4, 1);
    right->addWidget(group);

    grid_ = new QTableView(tab);
    grid_->setObjectName(QStringLiteral("dxDBGridVP"));
    grid_->setModel(gridModel_);
    grid_->verticalHeader()->hide();
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    QHeaderView* header = grid_->horizontalHeader();
    const auto& columns = gridModel_->Columns();
    for (int visual = 0; visual < int(columns.size()); ++visual) {
        const int logical = gridModel_->ProxyColumn(columns[std::size_t(visual)].field);
        header->moveSection(header->visualIndex(logical), visual);
        grid_->setColumnWidth(logical, columns[std::size_t(visual)].width);
    }
    auto gridAction = [this](const char* name, const QString& text, const QKeySequence& keys,
                             void (ParamSetsPage::*handler)()) {
        auto* a = new QAction(text, grid_);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, handler);
        grid_->addAction(a);
    };
    gridAction("dxDBGridVPInsert", QStringLiteral("Вставить строку"), QKeySequence(Qt::Key_Insert),
               &ParamSetsPage::dxDBGridVPInsertRow);
    gridAction("dxDBGridVPDelete", QStringLiteral("Удалить строку"),
               QKeySequence(Qt::CTRL | Qt::Key_Delete), &ParamSetsPage::dxDBGridVPDeleteRow);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    right->addWidget(grid_, 1);
}

// --- sets ----------------------------------------------------------------------------------

void ParamSetsPage::LoadSetList() {
    {
        QScopedValueRollback<bool> quiet(quietSelection_, true);
        setList_->Clear();
        if (QFile::exists(QLatin1String(kSetListFileName))) {
            QString fault;
            if (!setList_->LoadFromFile(QLatin1String(kSetListFileName), &fault))
                LogCaughtError(ctx_.log, fault);
        }
        // Like any table after a read, the set list is on its first row in file order; the
        // tree, sorted by name, may show that row anywhere.
        const int firstRow = treeModel_->ProxyRowOf(0);
        if (firstRow >= 0)
            tree_->setCurrentIndex(treeModel_->index(firstRow, 0));
        selectedId_ = SetIdAtTreeRow(firstRow);
    }
    setsJustLoaded_ = true;
    FillPicker();
}

void ParamSetsPage::FillPicker() {
    if (picker_->count() != 1)
        return;
    for (const ParamCatalogueRow& row : ParamCatalogue())
        picker_->addItem(row.vpl_param_name, QString::number(row.vpl_id));
}

void ParamSetsPage::SaveSetList() {
    PostPendingEdits();
    SaveSetListFile();
    SaveLoadedSet();
}

void ParamSetsPage::ShowParamSetsPage() {
    PostPendingEdits();
    // Edits since the last change of set must survive the re-read below.
    SaveLoadedSet();
    if (selectedId_) {
        if (QFile::exists(ParamFileName(*selectedId_)))
            ReadParamFile(*selectedId_);
        else if (loadedSetId_ != *selectedId_)
            params_->Clear();
        // The table now holds this set's rows: the next change of set writes them back.
        loadedSetId_ = *selectedId_;
        setsJustLoaded_ = false;
    }
    ctx_.showWorkPanel(objectName());
}

void ParamSetsPage::dxDBTLVParamChangeNode() {
    const QModelIndex current = tree_->currentIndex();
    const std::optional<int> newId =
        current.isValid() ? SetIdAtTreeRow(current.row()) : std::nullopt;
    // A rename re-sorts the tree without moving the selection to another set.
    if (newId == selectedId_)
        return;
    selectedId_ = newId;
    PostPendingEdits();
    SaveSetListFile();
    SaveLoadedSet();
    params_->Clear();
    setsJustLoaded_ = false;
    loadedSetId_ = 0;
    if (newId) {
        if (QFile::exists(ParamFileName(*newId)))
            ReadParamFile(*newId);
        loadedSetId_ = *newId;
    }
}

bool ParamSetsPage::SelectSet(int id_nabor) {
    const int tableRow = SetListRow(id_nabor);
    if (tableRow < 0)
        return false;
    {
        QScopedValueRollback<bool> quiet(quietSelection_, true);
        tree_->setCurrentIndex(treeModel_->index(treeModel_->ProxyRowOf(tableRow), 0));
    }
    dxDBTLVParamChangeNode();
    return true;
}

void ParamSetsPage::aVPTreeAddExecute() {
    PostPendingEdits();
    int m = 0;
    for (const TableRow& row : setList_->Rows())
        m = std::max(m, IntCell(row[SetListField::id_nabor], 0));
    const int id = m + 1;
    setList_->AppendRow({id, QStringLiteral("Новый набор ") + QString::number(id)});
    SelectSet(id);
    // The new set starts empty, even over a file of that name left behind by someone else.
    params_->Clear();
    QString fault;
    if (!params_->SaveToFile(ParamFileName(id), &fault))
        LogCaughtError(ctx_.log, fault);
    loadedSetId_ = id;
}

void ParamSetsPage::aVPTreeDeleteExecute() {
    PostPendingEdits();
    if (!selectedId_) {
        ctx_.prompts.Error(kEmptyTableError);
        return;
    }
    const int id = *selectedId_;
    // A file that cannot be deleted stays; the set goes all the same.
    QFile::remove(ParamFileName(id));
    // The table's rows belong to the deleted set: nothing may write them back.
    if (loadedSetId_ == id)
        loadedSetId_ = 0;
    {
        // The selection moves while the row is still in the list; act once it is gone.
        QScopedValueRollback<bool> quiet(quietSelection_, true);
        setList_->removeRows(SetListRow(id), 1);
    }
    dxDBTLVParamChangeNode();
}

// --- parameters ----------------------------------------------------------------------------

void ParamSetsPage::AddVParamClick() {
    const QString v = picker_->currentData().toString();
    if (v.isEmpty())
        return;
    if (maxY_->text().isEmpty() || minY_->text().isEmpty()) {
        ctx_.prompts.Error(QStringLiteral(
            "Не заполнены максимальные и минимальные границы отображения параметра."));
        return;
    }
    QString fault;
    const std::optional<int> maxY = BoundValue(maxY_->text(), &fault);
    const std::optional<int> minY = maxY ? BoundValue(minY_->text(), &fault) : std::nullopt;
    if (!maxY || !minY) {
        ctx_.prompts.Error(QStringLiteral("Значения максимальной и минимальной границы отображения "
                                          "параметра должны быть целые числа."));
        LogCaughtError(ctx_.log, fault);
        return;
    }

    TVp vp;
    if (selectedId_) {
        vp.n_nabor_id = *selectedId_;
        vp.n_nabor_name =
            setList_->Cell(SetListRow(*selectedId_), SetListField::name_nabor).toString();
    }
    vp.param_vid = NextParamVid();
    vp.param_maxY = *maxY;
    vp.param_minY = *minY;
    vp.param_enabled = QStringLiteral("True");
    vp.param_id = v.toInt();
    if (const ParamCatalogueRow* row = ParamCatalogueRowByIdText(v)) {
        vp.param_name = row->vpl_param_name;
        vp.param_ed_izm = row->vpl_param_ed_izm;
        vp.param_query = row->vpl_param_query;
        vp.param_expression = row->vpl_param_expression;
    }
    params_->AppendRow(vp.ToRow());
    SelectParamRow(params_->rowCount() - 1);
}

// 1 + the largest ID so far. A row without an ID (an empty row inserted in the grid) stops
// the scan with a warning; the largest ID before it counts.
int ParamSetsPage::NextParamVid() {
    int largest = 0;
    for (const TableRow& row : params_->Rows()) {
        const QVariant& vid = row[ParamField::param_vid];
        if (vid.isNull()) {
            LogCaughtError(ctx_.log, QStringLiteral("Поле \"param_vid\" не имеет значения"));
            break;
        }
        largest = std::max(largest, vid.toInt());
    }
    return largest + 1;
}

void ParamSetsPage::DeleteVParamClick() {
    PostPendingEdits();
    const int row = FocusedParamRow();
    if (row < 0) {
        ctx_.prompts.Error(kEmptyTableError);
        return;
    }
    params_->removeRows(row, 1);
}

void ParamSetsPage::dxDBGridVPInsertRow() {
    PostPendingEdits();
    params_->insertRows(params_->rowCount(), 1);
    SelectParamRow(params_->rowCount() - 1);
}

void ParamSetsPage::dxDBGridVPDeleteRow() {
    PostPendingEdits();
    const int row = FocusedParamRow();
    if (row < 0 || !ctx_.prompts.Confirm(QStringLiteral("Удалить запись?")))
        return;
    params_->removeRows(row, 1);
}

// The grid's focused row, or the first row it shows when none has the focus; -1 when empty.
int ParamSetsPage::FocusedParamRow() const {
    const QModelIndex current = grid_->currentIndex();
    return gridModel_->TableRowAt(current.isValid() ? current.row() : 0);
}

void ParamSetsPage::SelectParamRow(int tableRow) {
    const int proxyRow = gridModel_->ProxyRowOf(tableRow);
    if (proxyRow >= 0)
        grid_->setCurrentIndex(gridModel_->index(proxyRow, 0));
}

// --- files ---------------------------------------------------------------------------------

std::optional<int> ParamSetsPage::SetIdAtTreeRow(int proxyRow) const {
    const int tableRow = treeModel_->TableRowAt(proxyRow);
    if (tableRow < 0)
        return std::nullopt;
    const QVariant& id = setList_->Cell(tableRow, SetListField::id_nabor);
    return id.isNull() ? std::nullopt : std::optional<int>(id.toInt());
}

int ParamSetsPage::SetListRow(int id_nabor) const {
    for (int r = 0; r < setList_->rowCount(); ++r) {
        const QVariant& id = setList_->Cell(r, SetListField::id_nabor);
        if (!id.isNull() && id.toInt() == id_nabor)
            return r;
    }
    return -1;
}

void ParamSetsPage::PostPendingEdits() {
    CommitOpenEditor(tree_);
    CommitOpenEditor(grid_);
}

void ParamSetsPage::SaveSetListFile() {
    QString fault;
    if (!setList_->SaveToFile(QLatin1String(kSetListFileName), &fault))
        LogCaughtError(ctx_.log, fault);
}

void ParamSetsPage::SaveLoadedSet() {
    if (setsJustLoaded_ || loadedSetId_ == 0 || SetListRow(loadedSetId_) < 0)
        return;
    QString fault;
    if (!params_->SaveToFile(ParamFileName(loadedSetId_), &fault))
        LogCaughtError(ctx_.log, fault);
}

void ParamSetsPage::ReadParamFile(int id_nabor) {
    QString fault;
    grid_->setUpdatesEnabled(false);
    const bool ok = params_->LoadFromFile(ParamFileName(id_nabor), &fault);
    grid_->setUpdatesEnabled(true);
    if (!ok)
        LogCaughtError(ctx_.log, fault);
}

// --- charts --------------------------------------------------------------------------------

bool ParamSetsPage::ChartsTabActive() const {
    return tabs_->currentWidget() == tabSheet2_;
}

bool ParamSetsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabSheet2_ && event->type() == QEvent::Resize)
        TabSheet2Resize();
    return QWidget::eventFilter(watched, event);
}

void ParamSetsPage::TabSheet2Resize() {
    LayoutCharts();
}

void ParamSetsPage::TabSheet2Show() {
    PostPendingEdits();
    for (TMyChart* chart : charts_)
        delete chart;
    charts_.clear();
    queries_.clear();

    for (int r = 0; r < params_->rowCount(); ++r) {
        const TableRow& row = params_->Rows()[std::size_t(r)];
        if (!IsVisibleText(row[ParamField::param_enabled].toString()))
            continue;
        auto* chart = new TMyChart(tabSheet2_);
        chart->setObjectName(QStringLiteral("Chart") + QString::number(charts_.size()));
        chart->resize(tabSheet2_->width(), 70);
        chart->SetValueAxis(IntCell(row[ParamField::param_minY], 0),
                            IntCell(row[ParamField::param_maxY], 0));
        chart->param_id = IntCell(row[ParamField::param_id], -1);
        chart->param_name = row[ParamField::param_name].toString();
        chart->param_ed_izm = row[ParamField::param_ed_izm].toString();
        chart->param_query = row[ParamField::param_query].toString();
        chart->SetTitle(chart->param_ed_izm.isEmpty() ? chart->param_name
                                                      : chart->param_name + QStringLiteral(" (") +
                                                            chart->param_ed_izm + QLatin1Char(')'));
        chart->show();
        charts_.push_back(chart);
    }
    LayoutCharts();

    // Each distinct request once per tick, in the order the charts first use it. A chart without
    // a request gets no points. The text is parsed here, so a bad one is reported once per build
    // rather than by a message box every 100 ms.
    for (const TMyChart* chart : charts_) {
        const QString& text = chart->param_query;
        const bool known = std::any_of(queries_.begin(), queries_.end(),
                                       [&text](const ChartQuery& q) { return q.text == text; });
        if (!text.isEmpty() && !known)
            queries_.push_back({text, HexString(TrimControl(text), &ctx_.prompts)});
    }
}

void ParamSetsPage::LayoutCharts() {
    chartCount_ = 0;
    for (const TableRow& row : params_->Rows())
        if (IsVisibleText(row[ParamField::param_enabled].toString()))
            ++chartCount_;
    const int width = tabSheet2_->width();
    if (chartCount_ > 0) {
        const int height = tabSheet2_->height() / chartCount_;
        for (std::size_t i = 0; i < charts_.size() && i < std::size_t(chartCount_); ++i)
            charts_[i]->resize(width, height);
    }
    // Docked to the top in build order, each above the ones before it.
    int top = 0;
    for (auto it = charts_.rbegin(); it != charts_.rend(); ++it) {
        (*it)->setGeometry(0, top, width, (*it)->height());
        top += (*it)->height();
        (*it)->repaint();
    }
}

QStringList ParamSetsPage::ChartQueries() const {
    QStringList texts;
    for (const ChartQuery& q : queries_)
        texts << q.text;
    return texts;
}

Task<void> ParamSetsPage::TimerLogChartsTimer() {
    LinkTurn turn;
    if (!isVisible() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    // The set may be rebuilt while an answer is awaited; the tick goes on with what it began.
    const std::vector<ChartQuery> queries = queries_;
    for (const ChartQuery& q : queries) {
        // A text that yields no bytes is no request: its charts get nothing to decode.
        QByteArray response;
        if (!q.request.isEmpty())
            response = co_await ctx_.link.KwpQuery(q.request);
        for (TMyChart* chart : charts_) {
            if (chart->param_query != q.text)
                continue;
            if (const std::optional<double> value =
                    ChannelValue(response, chart->param_id, ctx_.state.IsRussia83, ctx_.log))
                chart->AddLivePoint(*value);
        }
    }
}
