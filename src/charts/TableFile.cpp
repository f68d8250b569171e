#include "charts/TableFile.h"

#include "common/Cp1251.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

constexpr char kMagic[] = "Ver";
constexpr double kVersion = 1.8;
constexpr quint16 kTypeInteger = 3;
constexpr quint16 kTypeText = 1;
constexpr int kIntegerDataSize = 4;
constexpr int kMaxNameLength = 255; // stored length, zero byte included

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

template <typename T> void Put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

void PutDouble(QByteArray& out, double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put<quint64>(out, bits);
}

// Bounds-checked little-endian reads; every read fails rather than pass the end.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return pos_ >= bytes_.size(); }
    qint64 Remaining() const { return bytes_.size() - pos_; }

    std::optional<QByteArray> Bytes(qint64 n) {
        if (n < 0 || n > Remaining())
            return std::nullopt;
        QByteArray out = bytes_.mid(pos_, n);
        pos_ += n;
        return out;
    }
    bool Skip(qint64 n) {
        if (n < 0 || n > Remaining())
            return false;
        pos_ += n;
        return true;
    }
    template <typename T> std::optional<T> Get() {
        if (Remaining() < qint64(sizeof(T)))
            return std::nullopt;
        const T value = qFromLittleEndian<T>(bytes_.constData() + pos_);
        pos_ += sizeof(T);
        return value;
    }

private:
    const QByteArray& bytes_;
    qint64 pos_ = 0;
};

struct StoredField {
    TableFieldKind kind;
    qint32 dataSize;
    int target; // index in the expected schema, -1 when skipped
};

QString CutShort() {
    return QStringLiteral("Table file cut short");
}

bool ValidSchema(const TableSchema& schema, QString* error) {
    for (const TableField& f : schema) {
        if (f.name.isEmpty() || f.name.contains('\0') || f.name.size() + 1 > kMaxNameLength) {
            SetError(error, QStringLiteral("Bad table field name \"%1\"")
                                .arg(QString::fromLatin1(f.name.left(40))));
            return false;
        }
        if (f.kind == TableFieldKind::Text && f.size < 1) {
            SetError(
                error,
                QStringLiteral("Text field \"%1\" has no size").arg(QString::fromLatin1(f.name)));
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray EncodeTable(const TableSchema& schema, const TableData& data, QString* error) {
    SetError(error, QString());
    if (!ValidSchema(schema, error))
        return {};

    QByteArray out;
    out.append(kMagic, 3);
    PutDouble(out, kVersion);
    Put<qint32>(out, static_cast<qint32>(schema.size()));
    for (const TableField& f : schema) {
        const bool integer = f.kind == TableFieldKind::Integer;
        Put<qint32>(out, integer ? kIntegerDataSize : f.size + 1);
        Put<quint16>(out, integer ? kTypeInteger : kTypeText);
        Put<quint16>(out, static_cast<quint16>(f.name.size() + 1));
        out.append(f.name);
        out.append('\0');
    }

    for (std::size_t r = 0; r < data.size(); ++r) {
        const TableRow& row = data[r];
        if (row.size() != schema.size()) {
            SetError(error, QStringLiteral("Row %1 has %2 cells for %3 fields")
                                .arg(r)
                                .arg(row.size())
                                .arg(schema.size()));
            return {};
        }
        for (std::size_t c = 0; c < schema.size(); ++c) {
            const TableField& f = schema[c];
            const QVariant& cell = row[c];
            if (f.kind == TableFieldKind::Integer) {
                bool ok = true;
                const qint32 value = cell.isNull() ? 0 : cell.toInt(&ok);
                if (!ok) {
                    SetError(error, QStringLiteral("Row %1: field \"%2\" is not an integer")
                                        .arg(r)
                                        .arg(QString::fromLatin1(f.name)));
                    return {};
                }
                out.append(cell.isNull() ? '\0' : '\1');
                Put<qint32>(out, value);
            } else {
                QByteArray text = Cp1251::Encode(cell.toString()).left(f.size);
                const qsizetype zero = text.indexOf('\0');
                if (zero >= 0)
                    text.truncate(zero);
                Put<qint32>(out, static_cast<qint32>(text.size() + 1));
                out.append(text);
                out.append('\0');
            }
        }
    }
    return out;
}

TableData DecodeTable(const QByteArray& bytes, const TableSchema& expected, QString* error) {
    SetError(error, QString());
    Cursor in(bytes);

    const std::optional<QByteArray> magic = in.Bytes(3);
    if (!magic || *magic != QByteArray(kMagic, 3)) {
        SetError(error, QStringLiteral("Not a table file"));
        return {};
    }
    const std::optional<quint64> version = in.Get<quint64>();
    const std::optional<qint32> count = in.Get<qint32>();
    if (!version || !count) {
        SetError(error, CutShort());
        return {};
    }
    if (*count < 0) {
        SetError(error, QStringLiteral("Table file corrupt: negative field count"));
        return {};
    }

    std::vector<StoredField> stored;
    std::vector<bool> taken(expected.size(), false);
    for (qint32 i = 0; i < *count; ++i) {
        const std::optional<qint32> dataSize = in.Get<qint32>();
        const std::optional<quint16> type = in.Get<quint16>();
        const std::optional<quint16> nameLength = in.Get<quint16>();
        if (!dataSize || !type || !nameLength) {
            SetError(error, CutShort());
            return {};
        }
        if (*nameLength > kMaxNameLength || *nameLength == 0) {
            SetError(
                error,
                QStringLiteral("Table file corrupt: bad field name length %1").arg(*nameLength));
            return {};
        }
        if ((*type != kTypeInteger && *type != kTypeText) || *dataSize < 0) {
            SetError(error, QStringLiteral("Table file corrupt: unknown field type %1").arg(*type));
            return {};
        }
        std::optional<QByteArray> name = in.Bytes(*nameLength);
        if (!name) {
            SetError(error, CutShort());
            return {};
        }
        const qsizetype zero = name->indexOf('\0');
        if (zero >= 0)
            name->truncate(zero);

        const TableFieldKind kind =
            *type == kTypeInteger ? TableFieldKind::Integer : TableFieldKind::Text;
        int target = -1;
        if (kind == TableFieldKind::Text || *dataSize == kIntegerDataSize) {
            for (std::size_t e = 0; e < expected.size(); ++e) {
                if (!taken[e] && expected[e].kind == kind && expected[e].name == *name) {
                    taken[e] = true;
                    target = static_cast<int>(e);
                    break;
                }
            }
        }
        stored.push_back({kind, *dataSize, target});
    }

    TableData rows;
    if (stored.empty()) {
        // Records without fields have no bytes; anything after the header is foreign.
        if (!in.AtEnd())
            SetError(error, QStringLiteral("Table file corrupt: data after an empty header"));
        return rows;
    }
    while (!in.AtEnd()) {
        TableRow row(expected.size());
        for (const StoredField& f : stored) {
            if (f.kind == TableFieldKind::Integer) {
                if (f.target < 0) {
                    if (!in.Skip(1 + qint64(f.dataSize))) {
                        SetError(error, CutShort());
                        return rows;
                    }
                    continue;
                }
                const std::optional<quint8> flag = in.Get<quint8>();
                const std::optional<qint32> value = in.Get<qint32>();
                if (!flag || !value) {
                    SetError(error, CutShort());
                    return rows;
                }
                if (*flag != 0)
                    row[f.target] = *value;
            } else {
                const std::optional<qint32> length = in.Get<qint32>();
                if (!length) {
                    SetError(error, CutShort());
                    return rows;
                }
                if (*length < 0) {
                    SetError(error, QStringLiteral("Table file corrupt: negative text length"));
                    return rows;
                }
                const std::optional<QByteArray> text = in.Bytes(*length);
                if (!text) {
                    SetError(error, CutShort());
                    return rows;
                }
                if (f.target >= 0 && *length >= 2) {
                    QByteArray value = *text;
                    const qsizetype zero = value.indexOf('\0');
                    if (zero >= 0)
                        value.truncate(zero);
                    row[f.target] = Cp1251::Decode(value.left(expected[f.target].size));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool WriteTableFile(const QString& path, const TableSchema& schema, const TableData& data,
                    QString* error) {
    const QByteArray bytes = EncodeTable(schema, data, error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    // Unbuffered, so a short write shows here: a buffered QSaveFile flushes at commit() and
    // renames a cut-short file over the old one when the disk fills up part way.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        SetError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            SetError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        SetError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

TableData ReadTableFile(const QString& path, const TableSchema& expected, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return {};
    }
    return DecodeTable(file.readAll(), expected, error);
}
