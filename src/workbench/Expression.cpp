/*
 * Turns a user's formula or condition text into a tree of shared, immutable nodes. Tokenize splits
 * the text into numbers, names and ASCII-spelled symbols, always ending with an End token. A
 * recursive-descent parser then climbs Or, And, Not, Compare, Sum, Product, Unary and
 * Primary/Call, from loosest to tightest binding. Every level returns a Parsed tagged Number or
 * Condition, and Want refuses an operand of the wrong kind. Only the first failure is kept, with a
 * 1-based position shifted by the caller's offset. Parse copies that error out, or wraps the root
 * together with the trimmed text.
 */
#include "workbench/Expression.h"

#include "workbench/WorkbenchChannels.h"

#include <QStringList>
#include <algorithm>

// Formats the error with the stored position, which is already 1-based and offset, so nothing is
// added here.
QString ExpressionError::Text() const {
    return QStringLiteral("позиция %1: %2").arg(position).arg(message);
}

namespace {

using Node = Expression::Node;
using NodePtr = Expression::NodePtr;
using Op = Node::Op;
using Kind = Expression::Kind;

// The End token sits at the text's length, so "выражение оборвано" points just past the last
// character.
struct Token {
    enum class Type { End, Number, Name, Symbol };
    Type type = Type::End;
    QString text; // the name, or the symbol in its ASCII spelling ("*", ">=", "&&")
    double number = 0;
    int position = 0; // index into the text
};

// Signs a user may type or paste from a formula, in their ASCII spelling.
QString AsciiSign(QChar c) {
    // Any other character gives an empty string, and Tokenize takes that as a signal to try the
    // ASCII symbols next. Each sign listed here takes exactly one character of the text.
    switch (c.unicode()) {
    case 0x2212: // −
    case 0x2013: // – (an editor's dash)
        return QStringLiteral("-");
    case 0x00D7: // ×
    case 0x22C5: // ⋅
    case 0x00B7: // ·
        return QStringLiteral("*");
    case 0x00F7: // ÷
    case 0x2215: // ∕
        return QStringLiteral("/");
    case 0x2265:
        return QStringLiteral(">=");
    case 0x2264:
        return QStringLiteral("<=");
    case 0x2260:
        return QStringLiteral("!=");
    default:
        return QString();
    }
}

// Only ASCII letters and "_" can start a name, so a Cyrillic letter falls through to the symbol
// branch and is refused as "непонятный знак".
bool NameStart(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

bool NamePart(QChar c) {
    return NameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The kind lets every operator check its operands. The position is where the whole operand begins,
// so Want can point at the start of a bad operand rather than at the operator.
struct Parsed {
    NodePtr node;
    Kind kind = Kind::Number;
    int position = 0; // where the operand begins, for a message about it
};

// Holds references to the text and the resolver, so both must outlive the parser, as they do
// inside Expression::Parse. The token cursor only moves forward, so each instance parses once.
class Parser {
public:
    Parser(const QString& text, const Expression::Resolver& names, int offset)
        : text_(text), names_(names), offset_(offset) {}

    // A whole-expression kind mismatch is reported at index 0, which is the first character plus
    // the offset.
    std::optional<Parsed> Run(Kind wanted) {
        if (!Tokenize())
            return std::nullopt;
        // Tokenize always appends End, so front() exists even for an empty or all-space text.
        if (tokens_.front().type == Token::Type::End)
            return Fail(0, QStringLiteral("пустое выражение"));
        std::optional<Parsed> p = Or();
        if (!p)
            return std::nullopt;
        // Tokens left after a complete expression mean a missing operator. For example, "rpm 3000"
        // fails at "3000".
        if (Peek().type != Token::Type::End) {
            if (Peek().text == QLatin1String(")"))
                return Fail(Peek().position, QStringLiteral("лишняя «)»"));
            return Fail(Peek().position,
                        QStringLiteral("здесь ждали знак действия, а не «%1»").arg(Peek().text));
        }
        if (p->kind != wanted)
            return Fail(0, wanted == Kind::Number
                               ? QStringLiteral("нужна формула числа, а это условие")
                               : QStringLiteral("нужно условие (например, rpm > 3000), а это "
                                                "число"));
        return p;
    }

    ExpressionError error;

private:
    // Keeps the first message only, so failures reported while the recursion unwinds cannot
    // overwrite the real cause. With offset 6 and index 0, the reported position is 7. It returns
    // nullopt so that callers can write `return Fail(...)`.
    std::nullopt_t Fail(int position, const QString& message) {
        if (error.message.isEmpty()) {
            error.position = offset_ + position + 1;
            error.message = message;
        }
        return std::nullopt;
    }

    bool Tokenize() {
        int i = 0;
        const int n = int(text_.size());
        while (i < n) {
            const QChar c = text_[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            t.position = i;
            // ".5" starts a number, but a lone "." does not and becomes an unknown sign.
            if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text_[i + 1].isDigit())) {
                int j = i;
                while (j < n && (text_[j].isDigit() || text_[j] == QLatin1Char('.')))
                    ++j;
                // An exponent: 1e3, 2.5E-2.
                if (j < n && (text_[j] == QLatin1Char('e') || text_[j] == QLatin1Char('E'))) {
                    int k = j + 1;
                    if (k < n && (text_[k] == QLatin1Char('+') || text_[k] == QLatin1Char('-')))
                        ++k;
                    // An exponent is taken only when a digit follows. "2.5E-2" goes E at 3, "-" at
                    // 4, digits to 6, giving 0.025. "2e" leaves j on "e", which is then refused by
                    // the name check below.
                    if (k < n && text_[k].isDigit()) {
                        while (k < n && text_[k].isDigit())
                            ++k;
                        j = k;
                    }
                }
                bool ok = false;
                t.number = text_.mid(i, j - i).toDouble(&ok);
                if (!ok) {
                    Fail(i, QStringLiteral("не число: «%1»").arg(text_.mid(i, j - i)));
                    return false;
                }
                t.type = Token::Type::Number;
                // Refuses "3rpm" instead of silently reading it as 3 times rpm.
                if (j < n && NameStart(text_[j])) {
                    Fail(j, QStringLiteral("между числом и именем нужен знак действия"));
                    return false;
                }
                i = j;
            } else if (NameStart(c)) {
                int j = i;
                while (j < n && NamePart(text_[j]))
                    ++j;
                t.type = Token::Type::Name;
                t.text = text_.mid(i, j - i);
                i = j;
            } else {
                t.type = Token::Type::Symbol;
                // At the last character mid() returns a single character, so the two-character
                // checks simply fail there.
                const QString two = text_.mid(i, 2);
                const QString sign = AsciiSign(c);
                if (!sign.isEmpty()) {
                    t.text = sign;
                    i += 1;
                } else if (two == QLatin1String(">=") || two == QLatin1String("<=") ||
                           two == QLatin1String("==") || two == QLatin1String("!=") ||
                           two == QLatin1String("&&") || two == QLatin1String("||")) {
                    t.text = two;
                    i += 2;
                } else if (QStringLiteral("+-*/()<>=!,").contains(c)) {
                    // A single "=" in a condition is the comparison a user means.
                    t.text = c == QLatin1Char('=') ? QStringLiteral("==") : QString(c);
                    i += 1;
                } else {
                    Fail(i, QStringLiteral("непонятный знак «%1»").arg(c));
                    return false;
                }
            }
            tokens_.push_back(t);
        }
        Token end;
        end.position = n;
        tokens_.push_back(end);
        return true;
    }

    // End is never consumed by any method, so next_ never goes past the last token and Peek stays
    // in range.
    const Token& Peek() const { return tokens_[next_]; }
    bool Accept(const char* symbol) {
        if (Peek().type == Token::Type::Symbol && Peek().text == QLatin1String(symbol)) {
            ++next_;
            return true;
        }
        return false;
    }

    static NodePtr Make(Op op, std::vector<NodePtr> args) {
        auto node = std::make_shared<Node>();
        node->op = op;
        node->args = std::move(args);
        return node;
    }

    // Passes an earlier failure through unchanged. A kind mismatch is reported at the operand's
    // start.
    std::optional<Parsed> Want(std::optional<Parsed> p, Kind kind) {
        if (!p)
            return std::nullopt;
        if (p->kind != kind)
            return Fail(p->position, kind == Kind::Number
                                         ? QStringLiteral("здесь нужно число, а не условие")
                                         : QStringLiteral("здесь нужно условие (например, "
                                                          "rpm > 3000), а не число"));
        return p;
    }

    // Lowest precedence and left-associative: "a || b || c" becomes Or(Or(a, b), c). The End token
    // has empty text, so the loop stops there.
    std::optional<Parsed> Or() {
        std::optional<Parsed> left = And();
        while (left && Peek().text == QLatin1String("||") && Peek().type == Token::Type::Symbol) {
            ++next_;
            if (!Want(left, Kind::Condition))
                return std::nullopt;
            const std::optional<Parsed> right = Want(And(), Kind::Condition);
            if (!right)
                return std::nullopt;
            left = Parsed{Make(Op::Or, {left->node, right->node}), Kind::Condition, left->position};
        }
        return left;
    }

    std::optional<Parsed> And() {
        std::optional<Parsed> left = Not();
        while (left && Peek().text == QLatin1String("&&") && Peek().type == Token::Type::Symbol) {
            ++next_;
            if (!Want(left, Kind::Condition))
                return std::nullopt;
            const std::optional<Parsed> right = Want(Not(), Kind::Condition);
            if (!right)
                return std::nullopt;
            left =
                Parsed{Make(Op::And, {left->node, right->node}), Kind::Condition, left->position};
        }
        return left;
    }

    // Recursing into Not first and then Compare makes "!" cover a whole comparison. "!rpm > 3000"
    // becomes Not(rpm > 3000), and "!!c" nests twice.
    std::optional<Parsed> Not() {
        const int at = Peek().position;
        if (Accept("!")) {
            const std::optional<Parsed> p = Want(Not(), Kind::Condition);
            if (!p)
                return std::nullopt;
            return Parsed{Make(Op::Not, {p->node}), Kind::Condition, at};
        }
        return Compare();
    }

    // Comparisons do not chain, so there is at most one per level. A symbol after the Sum that is
    // not a comparison, such as ")" or "&&", falls through and leaves the operand for the caller.
    std::optional<Parsed> Compare() {
        std::optional<Parsed> left = Sum();
        if (!left || Peek().type != Token::Type::Symbol)
            return left;
        static const std::pair<const char*, Op> ops[] = {
            {"<", Op::Less},          {"<=", Op::LessEqual}, {">", Op::Greater},
            {">=", Op::GreaterEqual}, {"==", Op::Equal},     {"!=", Op::NotEqual},
        };
        for (const auto& [symbol, op] : ops) {
            if (Peek().text != QLatin1String(symbol))
                continue;
            const int at = Peek().position;
            ++next_;
            if (!Want(left, Kind::Number))
                return std::nullopt;
            const std::optional<Parsed> right = Want(Sum(), Kind::Number);
            if (!right)
                return std::nullopt;
            // "1 < rpm < 5" is refused here, because reading it left to right would compare a
            // condition with a number.
            if (Peek().type == Token::Type::Symbol &&
                QStringList{"<", "<=", ">", ">=", "==", "!="}.contains(Peek().text))
                return Fail(Peek().position,
                            QStringLiteral("два сравнения подряд: соедините их через &&"));
            Q_UNUSED(at);
            // The condition's position is its left operand's start, so an error about this
            // condition points at its beginning.
            return Parsed{Make(op, {left->node, right->node}), Kind::Condition, left->position};
        }
        return left;
    }

    // Left-associative: "10 - 3 - 2" builds Subtract(Subtract(10, 3), 2), which is 5.
    std::optional<Parsed> Sum() {
        std::optional<Parsed> left = Product();
        while (left && Peek().type == Token::Type::Symbol &&
               (Peek().text == QLatin1String("+") || Peek().text == QLatin1String("-"))) {
            const Op op = Peek().text == QLatin1String("+") ? Op::Add : Op::Subtract;
            ++next_;
            if (!Want(left, Kind::Number))
                return std::nullopt;
            const std::optional<Parsed> right = Want(Product(), Kind::Number);
            if (!right)
                return std::nullopt;
            left = Parsed{Make(op, {left->node, right->node}), Kind::Number, left->position};
        }
        return left;
    }

    std::optional<Parsed> Product() {
        std::optional<Parsed> left = Unary();
        while (left && Peek().type == Token::Type::Symbol &&
               (Peek().text == QLatin1String("*") || Peek().text == QLatin1String("/"))) {
            const Op op = Peek().text == QLatin1String("*") ? Op::Multiply : Op::Divide;
            ++next_;
            if (!Want(left, Kind::Number))
                return std::nullopt;
            const std::optional<Parsed> right = Want(Unary(), Kind::Number);
            if (!right)
                return std::nullopt;
            left = Parsed{Make(op, {left->node, right->node}), Kind::Number, left->position};
        }
        return left;
    }

    // Unary signs bind tighter than * and /: "-a*b" is Multiply(Negate(a), b). "+" adds no node
    // and only moves the operand's position to the sign. "--x" nests two Negate nodes.
    std::optional<Parsed> Unary() {
        const int at = Peek().position;
        if (Accept("-")) {
            const std::optional<Parsed> p = Want(Unary(), Kind::Number);
            if (!p)
                return std::nullopt;
            return Parsed{Make(Op::Negate, {p->node}), Kind::Number, at};
        }
        if (Accept("+")) {
            std::optional<Parsed> p = Want(Unary(), Kind::Number);
            if (p)
                p->position = at;
            return p;
        }
        return Primary();
    }

    std::optional<Parsed> Primary() {
        const Token t = Peek();
        if (t.type == Token::Type::Number) {
            ++next_;
            auto node = std::make_shared<Node>();
            node->op = Op::Constant;
            node->value = t.number;
            return Parsed{node, Kind::Number, t.position};
        }
        // A parenthesised part may be a condition, such as "(rpm > 3000) && ...". Its position
        // moves to the "(" so errors cover the whole group.
        if (t.type == Token::Type::Symbol && t.text == QLatin1String("(")) {
            ++next_;
            std::optional<Parsed> inner = Or();
            if (!inner)
                return std::nullopt;
            // The message also names the opening "(" in the same 1-based, offset counting.
            if (!Accept(")"))
                return Fail(Peek().position, QStringLiteral("не хватает «)» к «(» в позиции %1")
                                                 .arg(offset_ + t.position + 1));
            inner->position = t.position;
            return inner;
        }
        if (t.type == Token::Type::Name) {
            ++next_;
            // A name directly followed by "(" is treated as a function, before any lookup, so
            // function names never reach the resolver.
            if (Peek().type == Token::Type::Symbol && Peek().text == QLatin1String("("))
                return Call(t);
            // An empty Resolver makes every name unknown.
            const std::optional<Expression::Named> named = names_ ? names_(t.text) : std::nullopt;
            if (!named)
                return Fail(t.position, QStringLiteral("неизвестная величина «%1» (список: "
                                                       "kelvo --list-channels)")
                                            .arg(t.text));
            // A computed quantity's tree is shared by pointer into this tree rather than
            // referenced by name. Its nodes are const, so sharing cannot change the definition.
            if (named->tree)
                return Parsed{named->tree, Kind::Number, t.position};
            auto node = std::make_shared<Node>();
            node->op = Op::Channel;
            node->channel = named->channel;
            return Parsed{node, Kind::Number, t.position};
        }
        if (t.type == Token::Type::End)
            return Fail(t.position, QStringLiteral("выражение оборвано: ждали число, величину "
                                                   "или «(»"));
        return Fail(t.position,
                    QStringLiteral("ждали число, величину или «(», а не «%1»").arg(t.text));
    }

    // Arguments are parsed with Or so that a condition inside one parses fully and is then refused
    // by Want with a precise position. d maps to Op::Rate.
    std::optional<Parsed> Call(const Token& name) {
        struct Function {
            const char* name;
            Op op;
            int arguments;
        };
        static const Function functions[] = {
            {"abs", Op::Abs, 1}, {"min", Op::Min, 2}, {"max", Op::Max, 2}, {"d", Op::Rate, 1}};
        const Function* f = nullptr;
        for (const Function& candidate : functions)
            if (name.text == QLatin1String(candidate.name))
                f = &candidate;
        if (!f)
            return Fail(
                name.position,
                QStringLiteral("неизвестная функция «%1» (есть abs, min, max, d)").arg(name.text));
        const int open = Peek().position;
        ++next_; // "("
        std::vector<NodePtr> args;
        // "abs()" gives zero arguments, and the count check below refuses it.
        if (!(Peek().type == Token::Type::Symbol && Peek().text == QLatin1String(")"))) {
            for (;;) {
                const std::optional<Parsed> a = Want(Or(), Kind::Number);
                if (!a)
                    return std::nullopt;
                args.push_back(a->node);
                if (!Accept(","))
                    break;
            }
        }
        if (!Accept(")"))
            return Fail(
                Peek().position,
                QStringLiteral("не хватает «)» к «(» в позиции %1").arg(offset_ + open + 1));
        // The count is checked only after ")", so "min(a)" gets "min() берёт два значения через
        // запятую" instead of a missing-parenthesis message.
        if (int(args.size()) != f->arguments)
            return Fail(
                name.position,
                f->arguments == 1
                    ? QStringLiteral("%1() берёт одно значение").arg(name.text)
                    : QStringLiteral("%1() берёт два значения через запятую").arg(name.text));
        return Parsed{Make(f->op, std::move(args)), Kind::Number, name.position};
    }

    const QString& text_;
    const Expression::Resolver& names_;
    const int offset_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
};

// A pre-order walk gives the order of first use. The linear find keeps each channel once. The
// channels of inlined computed trees are included too.
void CollectChannels(const NodePtr& node, std::vector<int>& out) {
    if (node->op == Op::Channel && std::find(out.begin(), out.end(), node->channel) == out.end())
        out.push_back(node->channel);
    for (const NodePtr& a : node->args)
        CollectChannels(a, out);
}

} // namespace

// On failure the error is copied only when `error` is non-null. On success the stored text is
// trimmed, while the reported positions counted the untrimmed text.
std::optional<Expression> Expression::Parse(const QString& text, Kind kind, const Resolver& names,
                                            ExpressionError* error, int offset) {
    Parser parser(text, names, offset);
    const std::optional<Parsed> parsed = parser.Run(kind);
    if (!parsed) {
        if (error)
            *error = parser.error;
        return std::nullopt;
    }
    Expression e;
    e.kind_ = kind;
    e.root_ = parsed->node;
    e.text_ = text.trimmed();
    return e;
}

// Uses only the drive's own quantities, with offset 0.
std::optional<Expression> Expression::Parse(const QString& text, Kind kind,
                                            ExpressionError* error) {
    return Parse(text, kind, DriveNames(), error);
}

// A negative index from IndexOf means the name is unknown. A null tree makes Primary build a
// Channel node.
Expression::Resolver Expression::DriveNames() {
    return [](const QString& name) -> std::optional<Named> {
        const int channel = WorkbenchChannels::IndexOf(name);
        if (channel < 0)
            return std::nullopt;
        return Named{channel, nullptr};
    };
}

// A default-constructed Expression has no root and gives an empty list.
std::vector<int> Expression::Channels() const {
    std::vector<int> out;
    if (root_)
        CollectChannels(root_, out);
    return out;
}
