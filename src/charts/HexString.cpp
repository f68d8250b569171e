#include "charts/HexString.h"

#include "common/UserPrompts.h"

#include <limits>
#include <optional>

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::optional<quint8> HexByte(const QString& token) {
    if (token.size() < 2)
        return std::nullopt;
    const int high = HexDigit(token.at(0));
    const int low = HexDigit(token.at(1));
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<quint8>(high * 16 + low);
}

// A signed 32-bit decimal: leading blanks allowed, anything after the digits is a fault.
std::optional<quint8> DecimalByte(const QString& token) {
    int i = 0;
    while (i < token.size() && (token.at(i) == u' ' || token.at(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < token.size() && (token.at(i) == u'-' || token.at(i) == u'+')) {
        negative = token.at(i) == u'-';
        ++i;
    }
    if (i == token.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < token.size(); ++i) {
        const char16_t u = token.at(i).unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        value = value * 10 + (u - u'0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<quint8>(static_cast<quint32>(value) & 0xFF);
}

} // namespace

QByteArray HexString(const QString& text, IUserPrompts* prompts) {
    QByteArray result;
    const int n = static_cast<int>(text.size());
    // 0-based p; the last character never starts a group, so a trailing "#" is ignored.
    int p = 0;
    while (p < n - 1) {
        if (text.at(p) != u'#') {
            ++p;
            continue;
        }
        const bool hex = text.at(p + 1) == u'$';
        int end = static_cast<int>(text.indexOf(u'#', p + 1));
        if (end < 0)
            end = n;
        QString token = text.mid(p + 1, end - p - 1);
        token.remove(u'$');
        const std::optional<quint8> byte = hex ? HexByte(token) : DecimalByte(token);
        if (!byte) {
            if (prompts)
                prompts->Message(QStringLiteral("Exception in HexString"));
            return result;
        }
        result.append(static_cast<char>(*byte));
        p = end;
    }
    return result;
}
