#pragma once

#include "link/protocol/ExchangeObserver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One message from the controller as an ELM327 prints it with its headers on: the format byte,
// target, source (and a length byte when the format byte carries no length), the data bytes
// and the checksum, as far as they came.
struct ElmFrame {
    QByteArray bytes;       // every byte of the line
    QByteArray data;        // the data bytes, service identifier first, as far as they came
    int declaredLength = 0; // how many data bytes the header announces
    bool whole = false;     // every announced data byte and the checksum are there
    bool checksumOk = false;
    QString mark; // what the dongle wrote after the bytes ("<DATA ERROR"), if anything
};

// What an ELM327 said besides data, by the words it prints.
enum class ElmStatus {
    None,
    NoData,          // "NO DATA": the controller did not answer
    BusInitError,    // "BUS INIT: ...ERROR": the controller did not answer the wake-up
    BusError,        // "BUS ERROR": the K-line itself is in trouble
    DataError,       // "DATA ERROR" (or a line marked "<DATA ERROR"): a garbled answer
    BufferFull,      // "BUFFER FULL": the dongle could not pass the answer on fast enough
    Stopped,         // "STOPPED": the dongle was interrupted
    NotUnderstood,   // "?": the dongle did not understand the command
    UnableToConnect, // "UNABLE TO CONNECT": no protocol answered
    OtherError,      // another error word ("CAN ERROR", "LV RESET", "ERR94", ...)
};

// Everything a dongle sent up to (and including) its prompt, sorted out.
struct ElmAnswer {
    bool prompt = false;    // the answer ended with the prompt '>'
    bool empty = true;      // not one byte came
    QStringList lines;      // the lines as sent, without blank ones, for the histories
    QList<ElmFrame> frames; // lines of hex bytes
    ElmStatus status = ElmStatus::None;
    QString statusLine; // the line that said it
    QString version;    // a line that names the dongle ("ELM327 v1.5"), if any
    QString banner;     // the first line that is none of the dongle's known words, if any
    bool ok = false;    // an "OK" line
    QStringList stray;  // lines, or bytes, that belong to nothing above
    QString text;       // every line that is not the command's echo, for a message
    QString command;    // what was asked
    // No prompt came in time: the dongle was interrupted and this is what it said until its
    // prompt (a late answer, or "STOPPED").
    bool interrupted = false;
};

// How one exchange through the dongle ended, for the link and the session log.
struct ElmVerdict {
    ExchangeRecord::Outcome outcome = ExchangeRecord::Outcome::NoAnswer;
    QByteArray response; // the controller's data bytes, service identifier first
    bool silent = false; // nothing at all came back
    // The dongle reported an error of its own ("BUS BUSY", "FB ERROR", "DATA ERROR"): the
    // exchange failed, as a silent one does.
    bool adapterError = false;
    QString problem; // the session log's message; empty when all is well
};

// The text side of an ELM327: the command lines Kelvo sends and the answers it reads back.
// Knows nothing of ports or time.
class ElmCodec {
public:
    static constexpr char kPrompt = '>';

    // A request to the controller as the dongle takes it: its bytes in hex ("2101"), with the
    // number of answers expected after a space ("2101 1") when the dongle knows that digit.
    static QString RequestLine(const QByteArray& request, bool withAnswerCount);
    // AT ST's argument for a response time-out of `ms`: units of 4 ms, 1 to 255 ("37" for
    // 220 ms); the time-out is never shorter than asked, except past the longest (1020 ms).
    static QString TimeoutArgument(double ms);

    // Sorts out an answer to `command` (its echo, if the dongle still echoes, is left out).
    static ElmAnswer Parse(const QByteArray& raw, const QString& command);
    // A line of hex bytes, with or without spaces between them, possibly marked at its end
    // ("83 F1 10 C1 6B 8F 3F", "83F110C16B8F3F", "... <DATA ERROR"); false for anything else.
    static bool ParseHexLine(const QString& line, QByteArray* bytes, QString* mark);
    // The message a line of bytes holds, read by its header.
    static ElmFrame ReadFrame(const QByteArray& bytes);
    // The dongle's name for itself within a line ("ELM327 v2.1"), or empty.
    static QString VersionIn(const QString& line);
    static ElmStatus StatusOf(const QString& line);

    // What an answer to `request` means for the link. `dongle` names the dongle in messages.
    // Only a message that answers the request is taken: the first one with the request's
    // service (+ 0x40, or 7F naming it) and identifier; a "response pending" is passed over;
    // messages that answer another request are strays. An empty request takes the first
    // message whatever it is.
    static ElmVerdict Judge(const ElmAnswer& answer, const QString& dongle,
                            const QByteArray& request = {});
    // The answer holds a "response pending" to `request` and nothing that ends it yet.
    static bool OnlyPending(const ElmAnswer& answer, const QByteArray& request);
    // The message for a status, with the dongle's own words in it.
    static QString StatusMessage(ElmStatus status, const QString& line, const QString& dongle,
                                 const QString& command = {});
    // The printable form of stray bytes, for a message.
    static QString Printable(const QByteArray& bytes);
};
