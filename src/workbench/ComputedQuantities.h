#pragma once

#include "workbench/Expression.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A quantity the user defined as `name = expression` over the drive's quantities and the
// computed ones defined before it.
struct ComputedQuantity {
    QString name;
    QString caption; // the preset's words, or the expression itself
    QString unit;
    Expression expression;
    bool shown = false; // on a lane of the time plot

    // "name = expression", as it is kept and typed.
    QString Definition() const;
};

// The user's computed quantities, in order: each may use those before it. Names are the same
// kind as the drive's own short names and may not take one of them.
class ComputedQuantities {
public:
    // Reads "name = expression" and adds it, or replaces the one of that name (which must not
    // be used by a later one in a way that changes its meaning: a replaced quantity keeps its
    // place). On failure `error` gives the position in `definition` and nothing changes.
    bool Add(const QString& definition, ExpressionError* error, const QString& unit = QString(),
             const QString& caption = QString());
    bool Remove(const QString& name);
    bool SetShown(const QString& name, bool shown);
    void Clear() { items_.clear(); }

    const std::vector<ComputedQuantity>& Items() const { return items_; }
    const ComputedQuantity* Find(const QString& name) const;
    // The names an expression may use: the drive's quantities and these.
    Expression::Resolver Names() const;

    // Reads an expression over these names.
    std::optional<Expression> Parse(const QString& text, Expression::Kind kind,
                                    ExpressionError* error) const;

    // Definitions as kept in the settings, one a line: "name = expression".
    QStringList Definitions() const;

    // The user's, from the workbench's settings (QSettings "Kelvo", "Workbench"); the presets
    // the first time. One that no longer reads is left out.
    static ComputedQuantities Load();
    void Save() const;

    // Ready-made ones for these controllers (see Presets()).
    struct Preset {
        QString definition;
        QString unit;
        QString caption;
    };
    static const std::vector<Preset>& Presets();
    // Adds a preset by its name; false when there is none.
    bool AddPreset(const QString& name);

private:
    std::vector<ComputedQuantity> items_;
};
