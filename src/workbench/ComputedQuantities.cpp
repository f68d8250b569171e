/*
 * Keeps the user's computed quantities as an ordered list, in which each expression is parsed
 * against the drive's names and only the entries ahead of it. The list is kept in the workbench
 * settings. Add checks the name, builds a resolver from the earlier entries through Names and
 * parses the rest of the text. It then either appends the quantity or replaces the old one in
 * place, re-adding every later entry over the new tree. Load falls back to the presets when the
 * settings never held the list, and Save rewrites the whole array.
 */
#include "workbench/ComputedQuantities.h"

#include "workbench/WorkbenchChannels.h"

#include <QRegularExpression>
#include <QSettings>

QString ComputedQuantity::Definition() const {
    return name + QStringLiteral(" = ") + expression.Text();
}

bool ComputedQuantities::Add(const QString& definition, ExpressionError* error, const QString& unit,
                             const QString& caption) {
    // Stores the error only when the caller asked for one; every check comes before any change, so
    // returning false through here leaves items_ untouched.
    auto fail = [error](int position, const QString& message) {
        if (error)
            *error = ExpressionError{position, message};
        return false;
    };
    // The name, up to the "=" that ends it.
    static const QRegularExpression head(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*="));
    const QRegularExpressionMatch m = head.match(definition);
    // With no match, the error points at the first non-blank character, counted from 1: for "  3x
    // = 1" that is position 3.
    if (!m.hasMatch()) {
        int at = 0;
        while (at < definition.size() && definition[at].isSpace())
            ++at;
        return fail(at + 1, QStringLiteral("ждали «имя = выражение» (имя латинскими буквами, "
                                           "цифрами и _)"));
    }
    const QString name = m.captured(1);
    const int namePosition = int(m.capturedStart(1)) + 1;
    // The resolver tries computed names before the drive's, so a computed name equal to a drive
    // quantity would hide it; such names are refused, as are the function names below.
    if (WorkbenchChannels::IndexOf(name) >= 0)
        return fail(namePosition, QStringLiteral("имя «%1» уже занято величиной записи").arg(name));
    for (const char* function : {"abs", "min", "max", "d"})
        if (name == QLatin1String(function))
            return fail(namePosition, QStringLiteral("имя «%1» занято функцией").arg(name));

    // The quantity may use those before it, not itself nor those after.
    std::size_t place = items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].name == name)
            place = i;
    const int offset = int(m.capturedEnd(0));
    // A throwaway list of only the entries ahead of place rules out the quantity itself and those
    // after it: redefining y in [x, y, z] parses against x and the drive's names only.
    ComputedQuantities before;
    before.items_.assign(items_.begin(), items_.begin() + std::ptrdiff_t(place));
    ExpressionError e;
    // offset is the index just past "=" (3 for "x = a +"); it is handed to the parser with the
    // text after it.
    std::optional<Expression> expression = Expression::Parse(
        definition.mid(offset), Expression::Kind::Number, before.Names(), &e, offset);
    if (!expression) {
        if (error)
            *error = e;
        return false;
    }
    ComputedQuantity q{name, caption.isEmpty() ? expression->Text() : caption, unit,
                       std::move(*expression)};
    // On a replacement the entry keeps its index and its shown flag, and everything after it is
    // cut off and added back in order.
    if (place < items_.size()) {
        // Those after it took the old tree in whole; they are read anew over the new one.
        std::vector<ComputedQuantity> after(items_.begin() + std::ptrdiff_t(place) + 1,
                                            items_.end());
        q.shown = items_[place].shown;
        items_.resize(place);
        items_.push_back(std::move(q));
        // Each later entry goes through Add again by its definition text, so it is read over the
        // new tree. One that no longer parses is appended as its old copy, so order and length
        // hold either way.
        for (const ComputedQuantity& a : after) {
            if (!Add(a.Definition(), nullptr, a.unit, a.caption))
                items_.push_back(a);
            items_.back().shown = a.shown;
        }
        return true;
    }
    items_.push_back(std::move(q));
    return true;
}

bool ComputedQuantities::SetShown(const QString& name, bool shown) {
    for (ComputedQuantity& q : items_)
        if (q.name == name) {
            q.shown = shown;
            return true;
        }
    return false;
}

// The entries after it are not read anew; they keep the trees they took in when they were parsed.
bool ComputedQuantities::Remove(const QString& name) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->name == name) {
            items_.erase(it);
            return true;
        }
    return false;
}

const ComputedQuantity* ComputedQuantities::Find(const QString& name) const {
    for (const ComputedQuantity& q : items_)
        if (q.name == name)
            return &q;
    return nullptr;
}

Expression::Resolver ComputedQuantities::Names() const {
    // A copy of the trees, so the resolver outlives changes to the list.
    std::vector<std::pair<QString, Expression::NodePtr>> trees;
    for (const ComputedQuantity& q : items_)
        trees.emplace_back(q.name, q.expression.Root());
    const Expression::Resolver drive = Expression::DriveNames();
    // Computed names are tried first, in list order; anything else falls through to the drive's
    // names.
    return [trees, drive](const QString& name) -> std::optional<Expression::Named> {
        for (const auto& [n, tree] : trees)
            if (n == name)
                return Expression::Named{-1, tree};
        return drive(name);
    };
}

// Parses against every entry in the list, unlike Add, which sees only those ahead of the one being
// defined.
std::optional<Expression> ComputedQuantities::Parse(const QString& text, Expression::Kind kind,
                                                    ExpressionError* error) const {
    return Expression::Parse(text, kind, Names(), error);
}

QStringList ComputedQuantities::Definitions() const {
    QStringList lines;
    for (const ComputedQuantity& q : items_)
        lines << q.Definition();
    return lines;
}

// Only a missing "Computed" group brings in the presets; once saved, even with size 0, the saved
// array is read instead.
ComputedQuantities ComputedQuantities::Load() {
    ComputedQuantities set;
    QSettings settings(QStringLiteral("Kelvo"), QStringLiteral("Workbench"));
    if (!settings.childGroups().contains(QStringLiteral("Computed"))) {
        for (const Preset& p : Presets())
            set.Add(p.definition, nullptr, p.unit, p.caption);
        return set;
    }
    const int n = settings.beginReadArray(QStringLiteral("Computed"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        // Entries are added in saved order, so each can use those before it. One that fails to
        // parse is skipped along with its shown flag, since back() would be another entry.
        if (set.Add(settings.value(QStringLiteral("definition")).toString(), nullptr,
                    settings.value(QStringLiteral("unit")).toString(),
                    settings.value(QStringLiteral("caption")).toString()))
            set.items_.back().shown =
                settings.value(QStringLiteral("shown")).toString() == QLatin1String("true");
    }
    settings.endArray();
    return set;
}

void ComputedQuantities::Save() const {
    QSettings settings(QStringLiteral("Kelvo"), QStringLiteral("Workbench"));
    // The old array goes first, so entries past the new size do not linger from a longer list.
    settings.remove(QStringLiteral("Computed"));
    // An empty list is kept as such (size 0), unlike one never saved.
    settings.beginWriteArray(QStringLiteral("Computed"), int(items_.size()));
    for (int i = 0; i < int(items_.size()); ++i) {
        const ComputedQuantity& q = items_[std::size_t(i)];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("definition"), q.Definition());
        settings.setValue(QStringLiteral("unit"), q.unit);
        settings.setValue(QStringLiteral("caption"), q.caption);
        settings.setValue(QStringLiteral("shown"), q.shown);
    }
    settings.endArray();
}

// Worked numbers: air_fuel 14.7 gives lambda 1. At 3000 rpm a cycle lasts 40 ms, so a 4 ms pulse
// gives 4 * 3000 / 1200 = 10 %. 8 l/h at 80 km/h gives 10 l/100km.
const std::vector<ComputedQuantities::Preset>& ComputedQuantities::Presets() {
    // The controllers give the mixture as an air/fuel ratio on petrol's 14.7 scale
    // (air_fuel); lambda is that over 14.7. The injectors fire once a cycle, every second
    // turn, so the duty is the pulse over 120000 / rpm ms. Litres per hour over km/h,
    // none at a standstill.
    static const std::vector<Preset> presets = {
        {QStringLiteral("lambda = air_fuel / 14.7"), QString(),
         QStringLiteral("Лямбда (из соотношения Воздух/Топливо)")},
        {QStringLiteral("rpm_rate = d(rpm)"), QStringLiteral("об/мин/с"),
         QStringLiteral("Скорость изменения оборотов")},
        {QStringLiteral("injector_duty = injection_pulse * rpm / 1200"), QStringLiteral("%"),
         QStringLiteral("Загрузка форсунок")},
        {QStringLiteral("fuel_100km = fuel_per_hour / speed * 100"), QStringLiteral("л/100км"),
         QStringLiteral("Расход на 100 км (из часового расхода и скорости)")},
    };
    return presets;
}

// A preset's name is the text before its first "=", trimmed, so AddPreset("lambda") adds the
// first; it goes through Add and replaces one of that name.
bool ComputedQuantities::AddPreset(const QString& name) {
    for (const Preset& p : Presets())
        if (p.definition.section(QLatin1Char('='), 0, 0).trimmed() == name)
            return Add(p.definition, nullptr, p.unit, p.caption);
    return false;
}
