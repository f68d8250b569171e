#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a text could not be read as an expression: the character (from 1) and why, in words
// for the user.
struct ExpressionError {
    int position = 0;
    QString message;

    // "позиция 7: неизвестная величина «boost»".
    QString Text() const;
};

// A formula over the drive's quantities, read from text: numbers, quantities by short name,
// + - * / (also − × ÷), parentheses, abs(x), min(a, b), max(a, b), d(x) (the rate per second
// from one record to the next); and, for a condition, comparisons (> >= < <= == != = ≥ ≤ ≠)
// joined by && || ! and parentheses.
// A computed quantity referred to by name is taken in whole, so an expression is a tree over
// the drive's own quantities only.
class Expression {
public:
    enum class Kind { Number, Condition };

    struct Node {
        enum class Op {
            Constant,
            Channel,
            Negate,
            Add,
            Subtract,
            Multiply,
            Divide,
            Abs,
            Min,
            Max,
            Rate,
            Less,
            LessEqual,
            Greater,
            GreaterEqual,
            Equal,
            NotEqual,
            And,
            Or,
            Not,
        };
        Op op = Op::Constant;
        double value = 0; // Constant
        int channel = -1; // Channel: an index into WorkbenchChannels::All()
        std::vector<std::shared_ptr<const Node>> args;
    };
    using NodePtr = std::shared_ptr<const Node>;

    // What a name stands for: a quantity of the drive, or a computed one's whole tree; empty
    // when unknown.
    struct Named {
        int channel = -1;
        NodePtr tree;
    };
    using Resolver = std::function<std::optional<Named>(const QString& name)>;

    // Reads `text` wanting `kind`; on failure says where in `error`. Positions count from the
    // first character of `text` plus `offset` (a definition's expression after "name =").
    static std::optional<Expression> Parse(const QString& text, Kind kind, const Resolver& names,
                                           ExpressionError* error, int offset = 0);
    // Names are the drive's quantities only.
    static std::optional<Expression> Parse(const QString& text, Kind kind, ExpressionError* error);
    static Resolver DriveNames();

    Kind GetKind() const { return kind_; }
    const NodePtr& Root() const { return root_; }
    const QString& Text() const { return text_; }
    // The drive's quantities it reads, each once, in order of first use.
    std::vector<int> Channels() const;

private:
    Kind kind_ = Kind::Number;
    NodePtr root_;
    QString text_;
};
