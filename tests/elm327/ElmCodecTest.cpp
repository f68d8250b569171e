/*
 * Tests the ELM327 codec's pure functions on fixed text, with no port or clock. The cases follow
 * the path an exchange takes. RequestLine and TimeoutArgument build what goes to the dongle.
 * ParseHexLine and ReadFrame read one line of hex and the KWP frame in it. Parse sorts a whole raw
 * answer into lines, frames, status, version and stray text, and Judge turns that parsed answer
 * into an outcome, a payload and a log text. Expected frames are built with KwpFrame and Hex, so
 * each case states only its data bytes and the checksum is right by construction.
 */
#include "support/FakePort.h"
#include "support/ListText.h"

#include "elm327/ElmCodec.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ExchangeRecord::Outcome;

// A message as the dongle prints it with its headers on and its spaces off: the controller's
// frame (F1 <- 10) with its checksum, in hex.
QByteArray Line(const char* dataHex) {
    // KwpFrame wraps the data in three header bytes and a checksum, so "C16B8F" becomes seven
    // bytes, or fourteen uppercase hex digits with no separators.
    return KwpFrame(Hex(dataHex)).toHex().toUpper();
}

// The same with a space after every byte, as a dongle with its spaces on prints it.
QByteArray SpacedLine(const char* dataHex) {
    // toHex(' ') puts the space only between bytes, so one more is appended to end the line as a
    // spaced dongle does.
    return KwpFrame(Hex(dataHex)).toHex(' ').toUpper() + ' ';
}

// The dongle's name handed to Judge; it reappears in most of the expected problem texts below.
const QString kDongle = QStringLiteral("ELM327 v1.5");

TEST(ElmCodec, RequestLinesAndTheTimeOut) {
    // The request goes out as uppercase hex with no spaces; the flag appends " 1" after a space.
    EXPECT_EQ(ElmCodec::RequestLine(Hex("2101"), false), "2101");
    EXPECT_EQ(ElmCodec::RequestLine(Hex("2101"), true), "2101 1");
    EXPECT_EQ(ElmCodec::RequestLine(Hex("2300fd0040"), true), "2300FD0040 1");
    EXPECT_EQ(ElmCodec::RequestLine(Hex("81"), false), "81");

    // AT ST counts 4 ms units and rounds up, so the dongle waits no less than the interval.
    const struct {
        double ms;
        const char* argument;
    } timeouts[] = {{220, "37"}, {221, "38"},  {100, "19"},  {1000, "FA"},  {4, "01"},    {0, "01"},
                    {-5, "01"},  {1020, "FF"}, {1021, "FF"}, {60000, "FF"}, {219.5, "37"}};
    // Worked values: 220 / 4 = 55 = 0x37; 221 / 4 = 55.25 rounds up to 56 = 0x38; 219.5 / 4 =
    // 54.875 rounds up to 55 = 0x37. The argument stays within 01..FF: zero and negative intervals
    // still send 01, and 1021 ms, which would need 256, stays at FF, as 60000 does.
    for (const auto& t : timeouts)
        EXPECT_EQ(ElmCodec::TimeoutArgument(t.ms), t.argument) << t.ms;
}

TEST(ElmCodec, HexLinesWithOrWithoutSpacesAndWithAMark) {
    // ParseHexLine accepts spaced or run-together hex in either case. An odd count of digits, as
    // in "83F" or "8 3F", or any word makes it return false. A trailing "<..." mark is split off
    // into mark and the bytes before it are kept, while a line that is only a mark is not hex.
    const struct {
        const char* line;
        bool hex;
        const char* bytes;
        const char* mark;
    } cases[] = {
        {"83 F1 10 C1 6B 8F 3F ", true, "83f110c16b8f3f", ""},
        {"83F110C16B8F3F", true, "83f110c16b8f3f", ""},
        {"83f110c16b8f3f", true, "83f110c16b8f3f", ""},
        {"83 F1 10 C1 6B 8F 40 <DATA ERROR", true, "83f110c16b8f40", "<DATA ERROR"},
        {"83F110C1<RX ERROR", true, "83f110c1", "<RX ERROR"},
        {"8 3F", false, "", ""},
        {"83F", false, "", ""},
        {"NO DATA", false, "", ""},
        {"ELM327 v1.5", false, "", ""},
        {"OK", false, "", ""},
        {"", false, "", ""},
        {"<DATA ERROR", false, "", ""},
    };
    for (const auto& c : cases) {
        QByteArray bytes;
        QString mark;
        EXPECT_EQ(ElmCodec::ParseHexLine(QString::fromLatin1(c.line), &bytes, &mark), c.hex)
            << c.line;
        // The outputs are compared only when the line was taken as hex.
        if (c.hex) {
            EXPECT_EQ(bytes, Hex(c.bytes)) << c.line;
            EXPECT_EQ(mark, QString::fromLatin1(c.mark)) << c.line;
        }
    }
}

// Frames are read by their header as the plain adapter's are: the format byte's length, or the
// length byte after the addresses when that is zero; the checksum is the sum of what precedes.
TEST(ElmCodec, FramesAreReadByTheirHeader) {
    // Seven bytes: three header bytes whose format byte holds the length 3, the three data bytes
    // and the checksum. The cases below cut it to 6, 5 and 3 bytes, which leave three, two and no
    // data bytes.
    const QByteArray keyBytes = KwpFrame(Hex("C16B8F"));
    QByteArray badSum = keyBytes;
    // Adding one to the last byte, wrapping through quint8, breaks the checksum while the length
    // still reads whole.
    badSum[badSum.size() - 1] = char(quint8(badSum.back()) + 1);
    const QByteArray memory(65, '\x5A'); // ReadMemoryByAddress answer: 63 and 64 bytes
    const QByteArray longFrame = KwpFrame(memory);
    // With 65 data bytes the format byte carries no length and a fourth header byte holds it.
    // Cutting at 40 therefore leaves 36 data bytes, and cutting at 3 leaves no length byte, so
    // declaredLength reads 0.
    ASSERT_EQ(quint8(longFrame.at(0)), 0x80); // the separate length byte

    const struct {
        const char* name;
        QByteArray bytes;
        int declared;
        QByteArray data;
        bool whole;
        bool sumOk;
    } cases[] = {
        {"whole", keyBytes, 3, Hex("C16B8F"), true, true},
        {"bad checksum", badSum, 3, Hex("C16B8F"), true, false},
        {"no checksum", keyBytes.left(6), 3, Hex("C16B8F"), false, false},
        {"cut in the data", keyBytes.left(5), 3, Hex("C16B"), false, false},
        {"header only", keyBytes.left(3), 3, {}, false, false},
        {"length byte", longFrame, 65, memory, true, true},
        {"length byte, cut", longFrame.left(40), 65, memory.left(36), false, false},
        {"no length byte yet", longFrame.left(3), 0, {}, false, false},
    };
    // A frame is whole only when all declared data and the checksum arrived, and checksumOk is
    // false in every case where it is not whole. data holds whatever part of the payload did
    // arrive.
    for (const auto& c : cases) {
        const ElmFrame f = ElmCodec::ReadFrame(c.bytes);
        EXPECT_EQ(f.declaredLength, c.declared) << c.name;
        EXPECT_EQ(f.data, c.data) << c.name;
        EXPECT_EQ(f.whole, c.whole) << c.name;
        EXPECT_EQ(f.checksumOk, c.sumOk) << c.name;
    }
}

TEST(ElmCodec, AnswersAreSortedIntoTheirParts) {
    using S = ElmStatus;
    // The explicit size keeps the leading zero byte, which the const char* constructor would take
    // as the end of the text. Parse then reports the two unprintable bytes as stray, escaped, and
    // still reads the OK.
    const QByteArray noise("\x00\xFFOK\r\r>", 7);
    // Parse keeps echo and banner lines in lines, drops blank lines and the prompt, and accepts
    // both CR and CR LF endings. ok is set only by an OK line and version only by a banner.
    // Progress lines such as SEARCHING... or BUS INIT: ...OK leave status at None, and the frame
    // after them still counts. A line that is neither hex nor a known word lands in stray.
    const struct {
        const char* name;
        QByteArray raw;
        const char* command;
        bool prompt;
        bool ok;
        QString version;
        ElmStatus status;
        int frames;
        QStringList stray;
        QStringList lines; // checked when given
    } cases[] = {
        {"echo still on", "ATE0\rOK\r\r>", "ATE0", true, true, {}, S::None, 0, {}, {"ATE0", "OK"}},
        {"line feeds", "OK\r\n\r\n>", "ATL0", true, true, {}, S::None, 0, {}, {"OK"}},
        {"reset banner",
         "ATZ\r\r\rELM327 v1.5\r\r>",
         "ATZ",
         true,
         false,
         "ELM327 v1.5",
         S::None,
         0,
         {},
         {"ATZ", "ELM327 v1.5"}},
        {"clone banner",
         "\r\nELM327 v2.1\r\n\r\n>",
         "ATWS",
         true,
         false,
         "ELM327 v2.1",
         S::None,
         0,
         {},
         {}},
        {"banner run together",
         "ELM327v1.5\r\r>",
         "ATI",
         true,
         false,
         "ELM327v1.5",
         S::None,
         0,
         {},
         {}},
        {"searching",
         "SEARCHING...\r" + Line("C16B8F") + "\r\r>",
         "81 1",
         true,
         false,
         {},
         S::None,
         1,
         {},
         {}},
        {"bus init ok",
         "BUS INIT: ...OK\r" + SpacedLine("C16B8F") + "\r\r>",
         "81 1",
         true,
         false,
         {},
         S::None,
         1,
         {},
         {}},
        {"no data", "NO DATA\r\r>", "2101 1", true, false, {}, S::NoData, 0, {}, {}},
        {"bus init error",
         "BUS INIT: ...ERROR\r\r>",
         "81 1",
         true,
         false,
         {},
         S::BusInitError,
         0,
         {},
         {}},
        {"bus error", "BUS ERROR\r\r>", "81", true, false, {}, S::BusError, 0, {}, {}},
        {"data error", "DATA ERROR\r\r>", "2101", true, false, {}, S::DataError, 0, {}, {}},
        {"buffer full", "BUFFER FULL\r\r>", "2101", true, false, {}, S::BufferFull, 0, {}, {}},
        {"stopped", "STOPPED\r\r>", "2101", true, false, {}, S::Stopped, 0, {}, {}},
        {"not understood", "?\r\r>", "ATSW00", true, false, {}, S::NotUnderstood, 0, {}, {}},
        {"unable",
         "SEARCHING...\rUNABLE TO CONNECT\r\r>",
         "81",
         true,
         false,
         {},
         S::UnableToConnect,
         0,
         {},
         {}},
        {"other error", "CAN ERROR\r\r>", "81", true, false, {}, S::OtherError, 0, {}, {}},
        {"error number", "ERR94\r\r>", "81", true, false, {}, S::OtherError, 0, {}, {}},
        {"low voltage", "LV RESET\r\r>", "81", true, false, {}, S::OtherError, 0, {}, {}},
        {"noise before", noise, "ATH1", true, true, {}, S::None, 0, {"\\x00\\xFF"}, {"OK"}},
        {"a stray line",
         "hello\r" + Line("7E") + "\r\r>",
         "3E01 1",
         true,
         false,
         {},
         S::None,
         1,
         {"hello"},
         {}},
        {"two messages",
         Line("7F2178") + "\r" + Line("6101") + "\r\r>",
         "2101",
         true,
         false,
         {},
         S::None,
         2,
         {},
         {}},
        {"no prompt", Line("C16B8F").left(8), "81", false, false, {}, S::None, 1, {}, {}},
    };
    // In the last case, Line(...).left(8) is only four of the seven bytes, with no prompt, and it
    // still counts as one frame.
    for (const auto& c : cases) {
        const ElmAnswer a = ElmCodec::Parse(c.raw, QString::fromLatin1(c.command));
        EXPECT_EQ(a.prompt, c.prompt) << c.name;
        EXPECT_FALSE(a.empty) << c.name;
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.version, c.version) << c.name;
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_EQ(a.frames.size(), c.frames) << c.name;
        EXPECT_EQ(a.stray, c.stray) << c.name;
        // An empty expected list means lines is left unchecked, not that it must be empty.
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(a.lines, c.lines) << c.name;
        }
    }
    // Only an answer with no bytes at all is empty; the loop above requires empty to be false for
    // every other raw input.
    const ElmAnswer nothing = ElmCodec::Parse({}, QStringLiteral("ATI"));
    EXPECT_TRUE(nothing.empty);
    EXPECT_FALSE(nothing.prompt);
    EXPECT_TRUE(nothing.lines.isEmpty());
}

TEST(ElmCodec, TheDonglesNameAndItsErrorWords) {
    // VersionIn finds ELM327 in any case and keeps a following word that starts with v or V, with
    // or without a space. Text before it and a trailing word like ready are dropped, and ELM32
    // yields an empty string.
    const struct {
        const char* line;
        const char* version;
    } names[] = {{"ELM327 v1.5", "ELM327 v1.5"},
                 {"ELM327v2.1", "ELM327v2.1"},
                 {"elm327 V1.4b", "elm327 V1.4b"},
                 {"OBDII ELM327 v2.2 ready", "ELM327 v2.2"},
                 {"ELM327", "ELM327"},
                 {"ELM327 ready", "ELM327"},
                 {"ELM32", ""},
                 {"OK", ""}};
    for (const auto& n : names)
        EXPECT_EQ(ElmCodec::VersionIn(QString::fromLatin1(n.line)), n.version) << n.line;

    using S = ElmStatus;
    // StatusOf trims and ignores case, and a leading "<" maps like the bare word. BUS INIT: is an
    // error only when it ends in ERROR. Other error words, and ERR followed by digits, fall into
    // OtherError, while bare ERR, ERRORS 2 and a hex line ending in ERROR stay None.
    const struct {
        const char* line;
        ElmStatus status;
    } words[] = {{"NO DATA", S::NoData},
                 {" no data ", S::NoData},
                 {"BUS INIT: ...ERROR", S::BusInitError},
                 {"BUS INIT: ERROR", S::BusInitError},
                 {"BUS INIT: ...OK", S::None},
                 {"BUS ERROR", S::BusError},
                 {"DATA ERROR", S::DataError},
                 {"<DATA ERROR", S::DataError},
                 {"BUFFER FULL", S::BufferFull},
                 {"STOPPED", S::Stopped},
                 {"?", S::NotUnderstood},
                 {"UNABLE TO CONNECT", S::UnableToConnect},
                 {"CAN ERROR", S::OtherError},
                 {"<RX ERROR", S::OtherError},
                 {"FB ERROR", S::OtherError},
                 {"LV RESET", S::OtherError},
                 {"ACT ALERT", S::OtherError},
                 {"BUS BUSY", S::OtherError},
                 {"ERR94", S::OtherError},
                 {"ERR", S::None},
                 {"ERRORS 2", S::None},
                 {"41 0C ERROR", S::None},
                 {"OK", S::None},
                 {"SEARCHING...", S::None}};
    for (const auto& w : words)
        EXPECT_EQ(ElmCodec::StatusOf(QString::fromLatin1(w.line)), w.status) << w.line;
}

// What each answer means for the link: the outcome the recording and the supervisor see, the
// bytes the payload is taken from, and the session log's one row.
TEST(ElmCodec, EachAnswerIsJudgedWithItsOwnText) {
    const QByteArray record(36, '\x11'); // 61 01 and the 34 bytes of the Euro-II record
    QByteArray recordAnswer = record;
    recordAnswer[0] = char(0x61);
    recordAnswer[1] = char(0x01);
    // At two hex digits per byte, the cut keeps 2 * (3 + 7) = 20 digits: three header bytes and
    // seven data bytes, which Judge reports as 7 of 36. The case with no prompt cuts the same 20
    // digits.
    const QByteArray recordLine = KwpFrame(recordAnswer).toHex().toUpper();
    // Cut after seven data bytes, as a dongle without long messages does.
    const QByteArray cutRecord = recordLine.left(2 * (3 + 7));
    QByteArray wrongSum = KwpFrame(Hex("C16B8F"));
    // With a zeroed checksum the frame still reads whole, so Judge returns its data but with
    // BadChecksum.
    wrongSum[wrongSum.size() - 1] = char(0x00);

    // Judge maps NO DATA, BUS INIT, BUS ERROR and UNABLE TO CONNECT to NoAnswer. DATA ERROR,
    // BUFFER FULL and a frame shorter than declared give Cut. STOPPED, ?, other errors, gibberish
    // and an empty answer give NoEcho. Only the answer with no bytes is silent. problem is empty
    // for a clean answer; otherwise it is a message, optionally a hint, each followed by "|".
    const struct {
        const char* name;
        QByteArray raw;
        Outcome outcome;
        QByteArray response;
        bool silent;
        QString problem;
    } cases[] = {
        {"good", Line("C16B8F") + "\r\r>", Outcome::Answer, Hex("C16B8F"), false, {}},
        {"positive after pending",
         Line("7F2178") + "\r" + Line("6101AA") + "\r\r>",
         Outcome::Answer,
         Hex("6101AA"),
         false,
         {}},
        {"negative", Line("7F2112") + "\r\r>", Outcome::Answer, Hex("7F2112"), false, {}},
        {"long record", recordLine + "\r\r>", Outcome::Answer, recordAnswer, false, {}},
        {"nothing",
         {},
         Outcome::NoEcho,
         {},
         true,
         "Нет ответа от адаптера ELM327 v1.5|Проверьте подключение адаптера|"},
        {"no data",
         "NO DATA\r\r>",
         Outcome::NoAnswer,
         {},
         false,
         "Контроллер не ответил на запрос: NO DATA|Проверьте зажигание|"},
        {"bus init",
         "BUS INIT: ...ERROR\r\r>",
         Outcome::NoAnswer,
         {},
         false,
         "Адаптер не смог начать обмен с контроллером: BUS INIT: ...ERROR|Проверьте "
         "зажигание и подключение адаптера к колодке|"},
        {"bus error",
         "BUS ERROR\r\r>",
         Outcome::NoAnswer,
         {},
         false,
         "Ошибка на линии K-line: BUS ERROR|Проверьте подключение адаптера к колодке|"},
        {"unable",
         "UNABLE TO CONNECT\r\r>",
         Outcome::NoAnswer,
         {},
         false,
         "ELM327 v1.5 не нашёл связи с контроллером: UNABLE TO CONNECT|Проверьте зажигание и "
         "подключение адаптера к колодке|"},
        {"data error",
         "DATA ERROR\r\r>",
         Outcome::Cut,
         {},
         false,
         "Ответ контроллера пришёл искажённым: DATA ERROR|"},
        {"buffer full",
         "BUFFER FULL\r\r>",
         Outcome::Cut,
         {},
         false,
         "ELM327 v1.5 не успел передать ответ: BUFFER FULL|Выберите в параметрах соединения "
         "большую скорость адаптера|"},
        {"stopped",
         "STOPPED\r\r>",
         Outcome::NoEcho,
         {},
         false,
         "ELM327 v1.5 прервал запрос: STOPPED|"},
        {"not understood",
         "?\r\r>",
         Outcome::NoEcho,
         {},
         false,
         "ELM327 v1.5 не понял команду «2101 1»: ?|"},
        {"other error",
         "FB ERROR\r\r>",
         Outcome::NoEcho,
         {},
         false,
         "ELM327 v1.5 сообщил об ошибке: FB ERROR|"},
        {"cut by the dongle", cutRecord + "\r\r>", Outcome::Cut, recordAnswer.left(7), false,
         "ELM327 v1.5 обрезал ответ контроллера: пришло 7 байт из 36|Этот адаптер не передаёт "
         "длинные ответы целиком: нужен другой адаптер|"},
        {"cut, no prompt", recordLine.left(20), Outcome::Cut, recordAnswer.left(7), false,
         "Ответ адаптера ELM327 v1.5 оборвался без приглашения '>': пришло 7 байт из 36|"},
        {"wrong checksum", wrongSum.toHex().toUpper() + "\r\r>", Outcome::BadChecksum,
         Hex("C16B8F"), false, "Неверная контрольная сумма ответа контроллера|"},
        {"marked by the dongle", Line("C16B8F") + " <DATA ERROR\r\r>", Outcome::BadChecksum,
         Hex("C16B8F"), false, "Неверная контрольная сумма ответа контроллера: <DATA ERROR|"},
        {"whole, no prompt", Line("C16B8F"), Outcome::Answer, Hex("C16B8F"), false,
         "ELM327 v1.5 не прислал приглашение '>' после ответа|"},
        {"whole among noise", "\x7F" + Line("C16B8F") + "\rxyz\r\r>", Outcome::Answer,
         Hex("C16B8F"), false, "Посторонние байты в ответе адаптера отброшены: «\\x7F / xyz»|"},
        {"gibberish",
         "xyz\r\r>",
         Outcome::NoEcho,
         {},
         false,
         "Непонятный ответ адаптера ELM327 v1.5: «xyz»|"},
        {"only the prompt",
         "\r\r>",
         Outcome::NoEcho,
         {},
         false,
         "Пустой ответ адаптера ELM327 v1.5|"},
        {"half a word",
         "NO DA",
         Outcome::NoEcho,
         {},
         false,
         "Ответ адаптера ELM327 v1.5 оборвался без приглашения '>'|"},
    };
    // After the pending reply the later frame becomes the response, while a lone negative reply is
    // still an Answer. A whole frame with no prompt after it is also an Answer, with a problem
    // text. Stray bytes around a whole frame are dropped and listed, joined by " / ".
    for (const auto& c : cases) {
        // Every case is parsed as the answer to "2101 1", which the not-understood text quotes,
        // and judged with kDongle.
        const ElmVerdict v = ElmCodec::Judge(ElmCodec::Parse(c.raw, "2101 1"), kDongle);
        EXPECT_EQ(v.outcome, c.outcome) << c.name;
        EXPECT_EQ(v.response.toHex(), c.response.toHex()) << c.name;
        EXPECT_EQ(v.silent, c.silent) << c.name;
        EXPECT_EQ(v.problem, c.problem) << c.name;
    }
}

} // namespace
