// The request notation on any text, read both as UTF-8 and as Windows-1251 (the code page of
// the files the request texts come from), with and without a place to show the error box.

#include "charts/HexString.h"
#include "common/Cp1251.h"
#include "common/UserPrompts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

class CountingPrompts : public IUserPrompts {
public:
    void Message(const QString& text) override {
        Require(text == QLatin1String("Exception in HexString"));
        ++boxes;
    }
    void Error(const QString&) override { ++boxes; }
    void Information(const QString&) override { ++boxes; }
    void Warning(const QString&) override { ++boxes; }
    bool Confirm(const QString&) override {
        ++boxes;
        return false;
    }
    QString OpenFileName(const QString&, const QString&) override {
        ++boxes;
        return QString();
    }
    QString SaveFileName(const QString&, const QString&) override {
        ++boxes;
        return QString();
    }
    int boxes = 0;
};

void Check(const QString& text) {
    const QByteArray silent = HexString(text, nullptr);
    CountingPrompts prompts;
    const QByteArray shown = HexString(text, &prompts);
    // The box changes nothing in the result, and one faulty group stops the parse.
    Require(silent == shown);
    Require(prompts.boxes <= 1);
    // Every byte comes from one group, and every group starts with a "#" that is not the
    // text's last character.
    Require(shown.size() <= text.left(text.size() - 1).count(QLatin1Char('#')));
    // A "#" closing the last group ends it where the text's end did.
    if (!text.endsWith(QLatin1Char('#')))
        Require(HexString(text + QLatin1Char('#'), nullptr) == shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Check(QString::fromUtf8(bytes));
    Check(Cp1251::Decode(bytes));
    // As the charts pass it: blanks and control characters trimmed.
    Check(QString::fromUtf8(bytes).trimmed());
    return 0;
}
