/*
 * Reads what the main window shows: a named label's text, the names of the visible work pages, and
 * the connection log's rows as column texts.
 */
#include "support/AppFixture.h"

#include "support/ListText.h"

#include "link/widgets/TFConnectionLog.h"

#include <QLabel>

QString AppFixture::Text(const char* label) {
    return Find<QLabel>(label)->text();
}

QStringList AppFixture::VisiblePages() {
    QStringList shown;
    for (QWidget* page : Form().PanelWork()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (page->isVisible())
            shown << page->objectName();
    return shown;
}

QStringList AppFixture::LogRows() {
    return ColumnTexts(app->FConnectionLog().LvDiagLog());
}
