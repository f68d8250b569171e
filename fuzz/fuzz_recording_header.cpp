// The first line of a session recording (or of a joined segment), of any content: it is read
// or refused with a reason, never crashes, and a header it reads writes back to a line that
// reads the same.

#include "recording/RecordingFormat.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray line = input.left(input.indexOf('\n'));

    RecordingHeader header;
    QString error;
    if (!RecordingFormat::ParseHeaderLine(line, header, error)) {
        Require(!error.isEmpty());
        return 0;
    }
    Require(header.format >= 1 && header.format <= RecordingFormat::kVersion);

    // Written back, the header is one line that reads as the same header, and writes back to
    // the same text again.
    const QByteArray written = RecordingFormat::HeaderLine(header);
    Require(written.endsWith('\n') && written.count('\n') == 1);
    RecordingHeader again;
    QString againError;
    Require(RecordingFormat::ParseHeaderLine(written.chopped(1), again, againError));
    Require(again.format == header.format);
    Require(RecordingFormat::HeaderLine(again) == written);
    return 0;
}
