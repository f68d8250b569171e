/*
 * Tests the parameter-sets page through its widgets, found by object name, and through the files
 * it writes: the set list and one parameter file per set id. The fixture starts the program in its
 * constructor; helpers pick a catalogue row with bounds and press Add, read the grid in on-screen
 * column order, and decode the files back to short text lines. RestartAfter closes the program,
 * which writes its files, lets a test write or damage files, and starts again, so start-up reading
 * can be checked. Error boxes, questions and their answers go through the scripted prompts and are
 * recorded.
 */
#include "support/AppFixture.h"

#include "app/KelvoApp.h"
#include "charts/MemTable.h"
#include "charts/ParamCatalogue.h"
#include "charts/ParamSetFiles.h"
#include "charts/ParamSetsPage.h"
#include "link/widgets/TFConnectionLog.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <map>

namespace {

// Error box for an empty bound field: the display bounds are not filled in.
const QString kNoBounds =
    QStringLiteral("Не заполнены максимальные и минимальные границы отображения параметра.");
// Error box for a bound that is not a whole number.
const QString kNotIntegers = QStringLiteral(
    "Значения максимальной и минимальной границы отображения параметра должны быть целые числа.");

class ParamSetsPageTest : public AppFixture {
protected:
    ParamSetsPageTest() { Start(); }

    ParamSetsPage& Page() { return *Form().ParamSets(); }
    QTreeView* Tree() { return Find<QTreeView>("dxDBTLVParam"); }
    QTableView* Grid() { return Find<QTableView>("dxDBGridVP"); }

    void AddSet() { Find<QAction>("aVPTreeAdd")->trigger(); }
    void DeleteSet() { Find<QAction>("aVPTreeDelete")->trigger(); }
    QStringList TreeNames() {
        QStringList names;
        for (int r = 0; r < Tree()->model()->rowCount(); ++r)
            names << Tree()->model()->index(r, 0).data().toString();
        return names;
    }
    // As a click on the set's row does.
    void ClickSet(const QString& name) {
        // indexOf gives -1 for a name not in the tree, which the assertion stops on.
        const int row = int(TreeNames().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        // Moving the current index is what switches sets: the page writes the set it had loaded
        // and reads this one, as the switching test shows.
        Tree()->setCurrentIndex(Tree()->model()->index(row, 0));
    }
    void RenameSelectedSet(const QString& name) {
        // Editing the tree's own model renames the set as in-place editing would.
        Tree()->model()->setData(Tree()->currentIndex(), name);
    }

    void Bounds(const QString& min, const QString& max) {
        Find<QLineEdit>("MinY")->setText(min);
        Find<QLineEdit>("MaxY")->setText(max);
    }
    void AddParam(int vpl_id, const QString& min = "0", const QString& max = "100") {
        auto* picker = Find<QComboBox>("ListBoxVParam");
        picker->setCurrentIndex(picker->findData(QString::number(vpl_id)));
        Bounds(min, max);
        Page().AddVParamClick();
    }

    // The grid as the user sees it, one "ID|Параметр|[x]|unit|min|max" line per row.
    QStringList GridRows() {
        QAbstractItemModel* m = Grid()->model();
        QHeaderView* header = Grid()->horizontalHeader();
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            // Columns are walked in visual order through logicalIndex, so the line follows the
            // screen even where the header order differs from the model's; a cell with a check
            // state prints as [x] or [ ].
            for (int visual = 0; visual < header->count(); ++visual) {
                const QModelIndex i = m->index(r, header->logicalIndex(visual));
                const QVariant check = i.data(Qt::CheckStateRole);
                cells << (check.isValid() ? (check.toInt() == Qt::Checked ? "[x]" : "[ ]")
                                          : i.data().toString());
            }
            rows << cells.join('|');
        }
        return rows;
    }
    // Columns are found by header caption, so the tests do not depend on model column numbers; an
    // unknown caption gives an invalid index.
    QModelIndex GridCell(int row, const QString& caption) {
        QAbstractItemModel* m = Grid()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == caption)
                return m->index(row, c);
        return {};
    }

    static TableData FileRows(const QString& name, const TableSchema& schema) {
        QString fault;
        const TableData rows = ReadTableFile(name, schema, &fault);
        // A read fault fails the test, but whatever rows were read are still returned.
        EXPECT_TRUE(fault.isEmpty()) << name.toStdString() << ": " << fault.toStdString();
        return rows;
    }
    // "id|name" per set in the set list file.
    static QStringList SetListFile() {
        QStringList sets;
        for (const TableRow& row : FileRows(kSetListFileName, SetListSchema()))
            sets << row[SetListField::id_nabor].toString() + '|' +
                        row[SetListField::name_nabor].toString();
        return sets;
    }
    // "param_vid:param_id:minY:maxY:enabled" per row of a set's file.
    static QStringList ParamFile(int id) {
        QStringList params;
        for (const TableRow& row : FileRows(ParamFileName(id), ParamFileSchema()))
            params << QStringList{row[ParamField::param_vid].toString(),
                                  row[ParamField::param_id].toString(),
                                  row[ParamField::param_minY].toString(),
                                  row[ParamField::param_maxY].toString(),
                                  row[ParamField::param_enabled].toString()}
                          .join(':');
        return params;
    }
    static void WriteSetList(const TableData& sets) {
        QString fault;
        ASSERT_TRUE(WriteTableFile(kSetListFileName, SetListSchema(), sets, &fault))
            << fault.toStdString();
    }
    // Closes the program (which writes its files), prepares files, starts it again.
    template <class Prepare> void RestartAfter(Prepare prepare) {
        // Destroying the program writes its files first, so the files prepare writes replace what
        // it wrote on closing.
        app.reset();
        prepare();
        Start();
    }
    QStringList LogRows() {
        QStringList rows;
        QTreeWidget* list = app->FConnectionLog().LvDiagLog();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
        return rows;
    }
};

TEST_F(ParamSetsPageTest, PageShowsTheSetsTabWithItsGridAndAFilledPicker) {
    Form().dxSideBarItemClick(130);
    EXPECT_EQ(VisiblePages(), QStringList{"PanelLogVParam"});
    auto* tabs = Find<QTabWidget>("PageControlVParam");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Наборы показателей");
    EXPECT_EQ(tabs->tabText(1), "Графики");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "TabSheet1");
    EXPECT_FALSE(Page().ChartsTabActive());
    EXPECT_EQ(Find<QGroupBox>("GroupBoxVParam")->title(), " Параметры показателя ");
    EXPECT_EQ(Tree()->model()->headerData(0, Qt::Horizontal).toString(), "Наборы");
    EXPECT_EQ(Tree()->model()->columnCount(), 1);

    QHeaderView* header = Grid()->horizontalHeader();
    QStringList columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        columns << Grid()->model()->headerData(logical, Qt::Horizontal).toString() + ':' +
                       QString::number(header->sectionSize(logical));
    }
    EXPECT_EQ(columns, (QStringList{"ID:38", "Параметр:220", "Видимый?:68", "Ед. измерения:92",
                                    "min:62", "max:63"}));

    auto* picker = Find<QComboBox>("ListBoxVParam");
    // One blank entry first, then the 25 catalogue rows, each carrying its id as text in the item
    // data.
    ASSERT_EQ(picker->count(), 26);
    EXPECT_TRUE(picker->itemText(0).isEmpty());
    EXPECT_TRUE(picker->itemData(0).toString().isEmpty());
    const auto& catalogue = ParamCatalogue();
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(picker->itemText(i + 1), catalogue[std::size_t(i)].vpl_param_name);
        EXPECT_EQ(picker->itemData(i + 1).toString(), QString::number(i));
    }
}

TEST_F(ParamSetsPageTest, NewSetsTakeTheNextIdAndStartEmptyAndSelected) {
    Form().dxSideBarItemClick(130);
    AddSet();
    // The first set gets id 1 and a name holding that id; it is selected, loaded, listed in the
    // set list file and given an empty parameter file at once.
    EXPECT_EQ(TreeNames(), QStringList{"Новый набор 1"});
    EXPECT_EQ(Page().SelectedSetId(), 1);
    EXPECT_EQ(Page().LoadedSetId(), 1);
    EXPECT_EQ(SetListFile(), QStringList{"1|Новый набор 1"});
    ASSERT_TRUE(QFile::exists("dsdata1.bin"));
    EXPECT_TRUE(ParamFile(1).isEmpty());
    // A parameter file starts with "Ver", the version 1.8 and 11 fields.
    QFile file("dsdata1.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(15).toHex(' '), "56 65 72 cd cc cc cc cc cc fc 3f 0b 00 00 00");
    file.close();

    // Sets 1, 2 and 5 (in that file order, named so the tree sorts them otherwise); a file
    // left behind under the next number must not leak into the new set.
    RestartAfter([] {
        // Ids 1, 2 and 5 with a gap; the file under id 6 holds one row that must not appear in the
        // new set.
        WriteSetList({{1, "в"}, {2, "а"}, {5, "б"}});
        QString fault;
        ASSERT_TRUE(WriteTableFile(ParamFileName(6), ParamFileSchema(),
                                   {{6, "x", 3, 1, "x", "", "#$21#1", "", 10, 0, "True"}}, &fault));
    });
    Form().dxSideBarItemClick(130);
    EXPECT_EQ(TreeNames(), (QStringList{"а", "б", "в"}));
    // The new id is the largest listed id plus one, 6, and the new set's empty file replaces the
    // leftover one.
    AddSet();
    EXPECT_EQ(TreeNames(), (QStringList{"а", "б", "в", "Новый набор 6"}));
    EXPECT_EQ(Tree()->currentIndex().data().toString(), "Новый набор 6");
    EXPECT_EQ(Page().LoadedSetId(), 6);
    EXPECT_EQ(Page().Params().rowCount(), 0);
    EXPECT_TRUE(ParamFile(6).isEmpty());

    // After deleting set 6 the next new set is 6 again.
    DeleteSet();
    EXPECT_FALSE(QFile::exists("dsdata6.bin"));
    // Ids come from the list, not a counter: with 6 deleted the largest is 5 again.
    AddSet();
    EXPECT_EQ(TreeNames().last(), "Новый набор 6");
    EXPECT_EQ(Page().LoadedSetId(), 6);

    // Deleting the selected set removes its file and loads a neighbour.
    const std::map<QString, QString> firstParam = {{"а", "Скорость вращения двигателя на ХХ"},
                                                   {"в", "Скорость автомобиля"}};
    ClickSet("а");
    AddParam(4);
    ClickSet("в");
    AddParam(9);
    ClickSet("б");
    AddParam(0);
    // Clicking away from б writes its one row to dsdata5.bin, which the assertion checks before
    // the deletion.
    ClickSet("а");
    ASSERT_EQ(ParamFile(5).size(), 1);
    ClickSet("б");
    DeleteSet();
    EXPECT_FALSE(QFile::exists("dsdata5.bin"));
    EXPECT_EQ(TreeNames(), (QStringList{"а", "в", "Новый набор 6"}));
    // Either neighbour may be loaded; the map gives each one's first parameter so the grid can be
    // checked against whichever it was.
    const QString neighbour = Tree()->currentIndex().data().toString();
    ASSERT_TRUE(firstParam.count(neighbour)) << neighbour.toStdString();
    EXPECT_EQ(Page().LoadedSetId(), Page().SelectedSetId());
    ASSERT_EQ(GridRows().size(), 1);
    EXPECT_TRUE(GridRows().first().startsWith("1|" + firstParam.at(neighbour) + "|"));
    // The list file keeps ids in written order, not the tree's name order, and no longer holds 5.
    EXPECT_EQ(SetListFile(), (QStringList{"1|в", "2|а", "6|Новый набор 6"}));
}

TEST_F(ParamSetsPageTest, AddedParametersCopyTheCatalogueRowAndNumberThemselves) {
    Form().dxSideBarItemClick(130);
    AddSet();
    RenameSelectedSet("Прогрев");
    AddParam(0, "-40", "120");
    AddParam(0, "0", "100");
    AddParam(1, "7", "22");
    // Rows number themselves 1, 2, 3 and copy name and unit from the catalogue; row 1 has no unit,
    // so its cell is empty and the stored field null.
    EXPECT_EQ(GridRows(),
              (QStringList{"1|Температура ОЖ|[x]|град.|-40|120", "2|Температура ОЖ|[x]|град.|0|100",
                           "3|Соотношение воздух/топливо - СО|[x]||7|22"}));
    const TableRow& row = Page().Params().Rows()[2];
    EXPECT_EQ(row[ParamField::n_nabor_id].toInt(), 1);
    EXPECT_EQ(row[ParamField::n_nabor_name].toString(), "Прогрев");
    EXPECT_EQ(row[ParamField::param_id].toInt(), 1);
    EXPECT_EQ(row[ParamField::param_query].toString(), "#$21#1");
    // Cut to the set file field's 20 characters, as the catalogue test shows.
    EXPECT_EQ(row[ParamField::param_expression].toString(), "byte(QResult[11])+12");
    EXPECT_TRUE(row[ParamField::param_ed_izm].isNull());
    EXPECT_TRUE(ParamFile(1).isEmpty()) << "adding writes nothing";

    // "Удалить" takes the focused row; the next addition reuses the largest ID + 1.
    Grid()->setCurrentIndex(GridCell(2, "ID"));
    // Deleting ID 3 leaves 1 and 2, so the next row is 2 + 1 = 3 again.
    Page().DeleteVParamClick();
    AddParam(24);
    EXPECT_EQ(GridRows().last(), "3|Коэффициент усиления канала детонации|[x]||0|100");

    // Nothing picked: nothing happens.
    Find<QComboBox>("ListBoxVParam")->setCurrentIndex(0);
    Page().AddVParamClick();
    EXPECT_EQ(GridRows().size(), 3);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ParamSetsPageTest, BadBoundsShowTheirBoxAndAddNothing) {
    Form().dxSideBarItemClick(130);
    AddSet();
    const struct {
        const char* min;
        const char* max;
        QString box;
        // How many log rows the case adds: an empty bound only shows its box, a bad number also
        // logs one warning.
        int warnings;
    } cases[] = {
        {"0", "", kNoBounds, 0},
        {"", "10", kNoBounds, 0},
        {"0", "10.5", kNotIntegers, 1},
        {"abc", "10", kNotIntegers, 1},
        {"1", "99999999999", kNotIntegers, 1},
    };
    for (const auto& c : cases) {
        prompts.errors.clear();
        const auto logged = LogRows().size();
        // 99999999999 is beyond a 32-bit int and is refused like the other non-integers; no case
        // adds a row.
        AddParam(3, c.min, c.max);
        EXPECT_EQ(prompts.errors, QStringList{c.box}) << c.min << " / " << c.max;
        EXPECT_EQ(LogRows().size() - logged, c.warnings) << c.min << " / " << c.max;
        EXPECT_EQ(Page().Params().rowCount(), 0);
    }
    EXPECT_TRUE(LogRows().last().startsWith("[Warning]"));
    EXPECT_TRUE(LogRows().last().endsWith(": 0"));

    // Blanks around a number are fine; the bounds are not compared.
    AddParam(3, " 5 ", "-5");
    EXPECT_EQ(GridRows(), QStringList{"1|Скорость вращения двигателя|[x]|об/мин|5|-5"});
}

TEST_F(ParamSetsPageTest, EmptyTablesRefuseDeletion) {
    Form().dxSideBarItemClick(130);
    Page().DeleteVParamClick();
    DeleteSet();
    // One error box each for the empty grid and the empty tree, and no set list file is written.
    EXPECT_EQ(prompts.errors.size(), 2);
    EXPECT_FALSE(QFile::exists(kSetListFileName));
}

TEST_F(ParamSetsPageTest, GridEditsVisibilityAndBoundsAndInsertsAndDeletesRows) {
    Form().dxSideBarItemClick(130);
    AddSet();
    AddParam(3, "0", "8000");
    AddParam(2, "0", "100");

    QAbstractItemModel* m = Grid()->model();
    // Unchecking stores "False" in the row; min takes an int and max the text "90", but text that
    // is not a number is refused.
    EXPECT_TRUE(m->setData(GridCell(0, "Видимый?"), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(m->setData(GridCell(1, "min"), 10));
    EXPECT_TRUE(m->setData(GridCell(1, "max"), "90"));
    EXPECT_FALSE(m->setData(GridCell(1, "max"), "много"));
    // ID, name and unit come from the catalogue and cannot be edited.
    for (const char* fixed : {"ID", "Параметр", "Ед. измерения"})
        EXPECT_FALSE(m->flags(GridCell(0, fixed)) & Qt::ItemIsEditable) << fixed;
    EXPECT_EQ(GridRows(), (QStringList{"1|Скорость вращения двигателя|[ ]|об/мин|0|8000",
                                       "2|Положение дроссельной заслонки|[x]|%|10|90"}));
    EXPECT_EQ(Page().Params().Rows()[0][ParamField::param_enabled].toString(), "False");
    m->setData(GridCell(0, "Видимый?"), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Page().Params().Rows()[0][ParamField::param_enabled].toString(), "True");

    // An empty row sorts first; an addition after it warns and numbers from the IDs before it.
    Find<QAction>("dxDBGridVPInsert")->trigger();
    EXPECT_EQ(GridRows().first(), "||[ ]|||");
    const auto logged = LogRows().size();
    // The empty row has no ID, so numbering goes on from 1 and 2 to 3, and one warning is logged.
    AddParam(9);
    EXPECT_EQ(LogRows().size(), logged + 1);
    EXPECT_EQ(GridRows().last(), "3|Скорость автомобиля|[x]|км/ч|0|100");

    // The grid's own delete asks first.
    Grid()->setCurrentIndex(GridCell(0, "ID"));
    // The first question is answered no, leaving four rows; the second yes, removing the empty row
    // at the top.
    prompts.answers = {false, true};
    Find<QAction>("dxDBGridVPDelete")->trigger();
    EXPECT_EQ(GridRows().size(), 4);
    Find<QAction>("dxDBGridVPDelete")->trigger();
    EXPECT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(GridRows().first(), "1|Скорость вращения двигателя|[x]|об/мин|0|8000");
}

TEST_F(ParamSetsPageTest, SwitchingSetsWritesTheLoadedSetAndReadsTheNewOne) {
    Form().dxSideBarItemClick(130);
    AddSet();
    RenameSelectedSet("A");
    AddSet();
    RenameSelectedSet("B");
    ClickSet("A");
    AddParam(0, "-40", "120");
    AddParam(3, "0", "8000");
    // Adding alone writes nothing; A's file is written when another set is clicked.
    EXPECT_TRUE(ParamFile(1).isEmpty());

    ClickSet("B");
    // Each line is the row ID, catalogue id, min, max and visibility.
    EXPECT_EQ(ParamFile(1), (QStringList{"1:0:-40:120:True", "2:3:0:8000:True"}));
    EXPECT_EQ(Page().Params().rowCount(), 0);
    EXPECT_EQ(SetListFile(), (QStringList{"1|A", "2|B"}));
    AddParam(18, "0", "5");

    // A value still open in the grid's editor is stored before the set is written.
    const QModelIndex max = GridCell(0, "max");
    Grid()->setCurrentIndex(max);
    Grid()->edit(max);
    auto* editor = qobject_cast<QSpinBox*>(Grid()->indexWidget(max));
    ASSERT_NE(editor, nullptr);
    // The spin box value is not yet committed to the model when the next click comes.
    editor->setValue(4);

    ClickSet("A");
    EXPECT_EQ(ParamFile(2), QStringList{"1:18:0:4:True"});
    EXPECT_EQ(GridRows(), (QStringList{"1|Температура ОЖ|[x]|град.|-40|120",
                                       "2|Скорость вращения двигателя|[x]|об/мин|0|8000"}));
    EXPECT_EQ(Page().LoadedSetId(), 1);
}

TEST_F(ParamSetsPageTest, RestartKeepsSetsParametersAndTheLatestEdits) {
    Form().dxSideBarItemClick(130);
    AddSet();
    RenameSelectedSet("Холостой ход");
    AddParam(4, "0", "2000");
    AddSet();
    RenameSelectedSet("Разгон и торможение на трассе");
    AddParam(3, "0", "8000");
    AddParam(14, "0", "500");
    // Edits after the last change of set reach the file when the program closes.
    Grid()->model()->setData(GridCell(1, "Видимый?"), Qt::Unchecked, Qt::CheckStateRole);

    Restart();
    Form().dxSideBarItemClick(130);
    // Names are cut to their 20 characters.
    EXPECT_EQ(TreeNames(), (QStringList{"Разгон и торможение ", "Холостой ход"}));
    // The set selected at start-up is set 1, first in the list file, though it sorts second by
    // name.
    EXPECT_EQ(Tree()->currentIndex().data().toString(), "Холостой ход");
    EXPECT_EQ(GridRows(), QStringList{"1|Скорость вращения двигателя на ХХ|[x]|об/мин|0|2000"});
    EXPECT_EQ(Page().LoadedSetId(), 1);

    // The set shown at start-up is the loaded one: its edits are written at the first change,
    // and showing the page again keeps them.
    Grid()->model()->setData(GridCell(0, "min"), 600);
    // Leaving the page and coming back keeps the edited grid rather than rereading set 1's file.
    Form().dxSideBarItemClick(10);
    Form().dxSideBarItemClick(130);
    EXPECT_EQ(GridRows().first(), "1|Скорость вращения двигателя на ХХ|[x]|об/мин|600|2000");
    ClickSet("Разгон и торможение ");
    // 600 reaches the file only when another set is clicked.
    EXPECT_EQ(ParamFile(1), QStringList{"1:4:600:2000:True"});
    EXPECT_EQ(GridRows(), (QStringList{"1|Скорость вращения двигателя|[x]|об/мин|0|8000",
                                       "2|Массовый расход воздуха|[ ]|кг/час|0|500"}));
}

// The selected set after start-up is the list's first row in file order, not the tree's first
// row by name; the page then shows, and later writes back, that set's parameters.
TEST_F(ParamSetsPageTest, StartUpSelectsTheFirstSetInFileOrderWhereverTheTreeShowsIt) {
    Form().dxSideBarItemClick(130);
    AddSet();
    AddParam(3, "0", "8000");
    AddSet();
    AddParam(9, "0", "200");
    ClickSet("Новый набор 1");
    RenameSelectedSet("Разгон"); // now sorts after "Новый набор 2"
    ASSERT_EQ(TreeNames(), (QStringList{"Новый набор 2", "Разгон"}));

    Restart();
    // Selected before the page is shown: id 1, first in the file, which the tree shows as row 1.
    EXPECT_EQ(Page().SelectedSetId(), 1);
    Form().dxSideBarItemClick(130);
    EXPECT_EQ(Tree()->currentIndex().data().toString(), "Разгон");
    EXPECT_EQ(Tree()->currentIndex().row(), 1);
    EXPECT_EQ(GridRows(), QStringList{"1|Скорость вращения двигателя|[x]|об/мин|0|8000"});
    EXPECT_EQ(Page().LoadedSetId(), 1);
    // Editing the start-up set and then clicking another writes 6000 to set 1's file while set 2's
    // stays as added.
    Grid()->model()->setData(GridCell(0, "max"), 6000);
    ClickSet("Новый набор 2");
    EXPECT_EQ(ParamFile(1), QStringList{"1:3:0:6000:True"});
    EXPECT_EQ(ParamFile(2), QStringList{"1:9:0:200:True"});

    // A list whose first row sorts last, read before the page was ever shown.
    RestartAfter([] { WriteSetList({{7, "я"}, {2, "а"}, {4, "м"}}); });
    // Id 7 is first in the file, so it is selected although "я" sorts last, and the page still
    // reports its sets as just loaded.
    EXPECT_EQ(Page().SelectedSetId(), 7);
    EXPECT_EQ(Tree()->currentIndex().data().toString(), "я");
    EXPECT_TRUE(Page().SetsJustLoaded());
}

TEST_F(ParamSetsPageTest, UnreadableSetListIsReportedAndStartUpGoesOn) {
    RestartAfter([] {
        QString fault;
        QByteArray bytes = EncodeTable(SetListSchema(), {{1, "первый"}, {2, "второй"}}, &fault);
        // Cutting three bytes damages the last record; the first set is still read, one warning is
        // logged and start-up goes on.
        bytes.chop(3);
        QFile file(kSetListFileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    });
    EXPECT_EQ(TreeNames(), QStringList{"первый"});
    ASSERT_EQ(LogRows().filter("[Warning]").size(), 1);
    EXPECT_TRUE(LogRows().filter("[Warning]").first().endsWith(": 0"));
    EXPECT_TRUE(Page().SetsJustLoaded());
}

} // namespace
