/*
 * Checks the fixed catalogue of chart parameters: 25 rows with ids 0 to 24 in order with lookups
 * by number and by exact id text, texts that fit their table fields and survive Windows-1251,
 * queries that HexString turns into the engine or ADC request, and a few stored texts kept exactly
 * as they are, mixed Cyrillic and Latin letters included.
 */
#include "charts/ParamCatalogue.h"
#include "charts/HexString.h"
#include "charts/ParamSetFiles.h"

#include "common/Cp1251.h"
// ScriptedPrompts::OpenFileName leaves a parameter unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "support/ScriptedPrompts.h"
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ParamCatalogue, HoldsIds0To24InOrderAndLooksThemUp) {
    const std::vector<ParamCatalogueRow>& rows = ParamCatalogue();
    ASSERT_EQ(rows.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(rows[i].vpl_id, i);
        EXPECT_EQ(ParamCatalogueRowById(i), &rows[i]);
        EXPECT_EQ(ParamCatalogueRowByIdText(QString::number(i)), &rows[i]);
    }
    EXPECT_EQ(ParamCatalogueRowById(25), nullptr);
    EXPECT_EQ(ParamCatalogueRowById(-1), nullptr);
    // Only the plain decimal form matches: a leading zero, blank or plus sign is refused, as is
    // anything outside 0 to 24.
    for (const char* text : {"", "03", " 3", "3 ", "+3", "25", "-1", "x"})
        EXPECT_EQ(ParamCatalogueRowByIdText(QString::fromLatin1(text)), nullptr) << text;
}

TEST(ParamCatalogue, RowsFitTheirFieldsInWindows1251) {
    const TableSchema& schema = CatalogueSchema();
    for (const ParamCatalogueRow& row : ParamCatalogue()) {
        const QString texts[] = {row.vpl_param_name, row.vpl_param_query, row.vpl_param_expression,
                                 row.vpl_param_ed_izm};
        for (int f = 0; f < 4; ++f) {
            // Schema field 0 is the id, so text f is checked against field f + 1's size; the round
            // trip fails for any character Windows-1251 lacks.
            EXPECT_LE(texts[f].size(), schema[f + 1].size) << row.vpl_id;
            EXPECT_EQ(Cp1251::Decode(Cp1251::Encode(texts[f])), texts[f]) << row.vpl_id;
        }
    }
}

TEST(ParamCatalogue, QueriesAskForTheEngineOrTheAdcRecord) {
    for (const ParamCatalogueRow& row : ParamCatalogue()) {
        ScriptedPrompts prompts;
        const QByteArray expected =
            row.vpl_id <= 17 ? QByteArray("\x21\x01", 2) : QByteArray("\x21\x03", 2);
        // Trimmed first, since HexString reports a fault for blanks around a query; ids up to 17
        // ask for 21 01, the rest for 21 03.
        EXPECT_EQ(HexString(row.vpl_param_query.trimmed(), &prompts), expected) << row.vpl_id;
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
}

TEST(ParamCatalogue, KeepsItsTellingTextsAsStored) {
    const std::vector<ParamCatalogueRow>& rows = ParamCatalogue();
    EXPECT_EQ(rows[0].vpl_param_name, QStringLiteral("Температура ОЖ"));
    EXPECT_EQ(rows[0].vpl_param_expression, QStringLiteral("byte(QResult[10])-40"));
    EXPECT_EQ(rows[0].vpl_param_ed_izm, QStringLiteral("град."));
    // Cyrillic "СО" in row 1, Latin "CO" in row 22, Latin "t" in row 19.
    EXPECT_TRUE(rows[1].vpl_param_name.endsWith(QString::fromUtf16(u" - \u0421\u041E")));
    EXPECT_TRUE(rows[22].vpl_param_name.endsWith(QString::fromUtf16(u"/\u043F\u043E\u0442.CO")));
    EXPECT_EQ(rows[19].vpl_param_name, QStringLiteral("Код АЦП датчика t ОЖ"));
    EXPECT_EQ(rows[19].vpl_param_name.at(16), QChar(u't'));
    // The unbalanced expression, and what a set keeps of it.
    EXPECT_EQ(rows[1].vpl_param_expression, QStringLiteral("byte(QResult[11])+128)*14.7/256"));
    // A set's expression field holds 20 characters, so a copied row keeps "byte(QResult[11])+12"
    // and loses the rest.
    EXPECT_EQ(
        rows[1].vpl_param_expression.left(ParamFileSchema()[ParamField::param_expression].size),
        QStringLiteral("byte(QResult[11])+12"));
    EXPECT_EQ(rows[20].vpl_param_name, QStringLiteral("Код АЦП датчика массового расхода воздуха"));

    std::set<int> withoutUnit, withExpression;
    for (const ParamCatalogueRow& row : rows) {
        if (row.vpl_param_ed_izm.isEmpty())
            withoutUnit.insert(row.vpl_id);
        if (!row.vpl_param_expression.isEmpty())
            withExpression.insert(row.vpl_id);
    }
    EXPECT_EQ(withoutUnit, (std::set<int>{1, 7, 17, 24}));
    EXPECT_EQ(withExpression, (std::set<int>{0, 1}));
}

} // namespace
