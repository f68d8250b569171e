// The markers file on texts of any content: every marker read has a time a recording's line
// could carry, writing the markers back reads back the same, and placing any of them on a
// drive's timeline stays within a 64-bit sum.

#include "recording/RecordingLineReader.h"
#include "workbench/DriveLoader.h"
#include "workbench/MarkersFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

// Three recordings joined, the last starting as late as the timeline allows a line to be.
const Drive& Joined() {
    static DriveLoader loader;
    static const bool read = loader.OpenBytes("Kelvo session recording 1\n"
                                              "999999999999 21 01 > 61 01\n"
                                              "Kelvo session recording 1\n"
                                              "999999999999 21 01 > 61 01\n"
                                              "Kelvo session recording 1\n"
                                              "10 21 01 > 61 01\n");
    Require(read);
    return loader.GetDrive();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<DriveMarker> markers = MarkersFile::Parse(text);
    for (const DriveMarker& m : markers) {
        Require(m.segment >= 0 && m.ms >= 0 && m.ms <= RecordingLineReader::kMaxTimeMs);
        Require(!m.note.contains(QLatin1Char('\n')));
        const qint64 t = Joined().TimelineOf(m.segment, m.ms);
        Require(t >= 0);
    }
    // Written back (notes as the file keeps them, trimmed), they read back unchanged.
    const std::vector<DriveMarker> once = MarkersFile::Parse(MarkersFile::Text(markers));
    Require(once.size() == markers.size());
    for (std::size_t i = 0; i < once.size(); ++i)
        Require(once[i].segment == markers[i].segment && once[i].ms == markers[i].ms);
    Require(MarkersFile::Parse(MarkersFile::Text(once)) == once);
    return 0;
}
