#include "support/AppFixture.h"
#include "support/Payloads.h"

#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDetPage.h"
#include "pages/EngineParamPage.h"

#include <QTreeWidget>

namespace {

// The detonation log's second answer: the knock flag at offset 4, bit 5.
QByteArray Flags(bool knock) {
    return EngineRecordPayload(35, {{4, knock ? 0x20 : 0}});
}
const QByteArray kSilence;

// An answer too short for a quantity a poll needs is said once a poll, naming its length,
// however many rows it leaves empty; a complete answer says nothing. `warning` is the whole
// text the session log shows (null: no warning).
struct ShortAnswer {
    const char* page;
    int sideBarTag;
    QByteArray first, second; // the poll's answers; the engine data page asks once
    const char* warning;
    bool recording = false; // the air log records the poll to a file
};

const ShortAnswer kCases[] = {
    {"engine data", 30, EngineRecordPayload(35), {}, nullptr},
    {"engine data", 30, EngineRecordPayload(31), {}, nullptr}, // "Россия-83", every byte there
    {"engine data", 30, EngineRecordPayload(34), {}, nullptr},
    {"engine data", 30, EngineRecordPayload(36), {}, nullptr},
    {"engine data",
     30,
     EngineRecordPayload(22),
     {},
     "Ответ на запрос параметров двигателя короче записи (22 байт)"},
    {"engine data",
     30,
     EngineRecordPayload(20),
     {},
     "Ответ на запрос параметров двигателя короче записи (20 байт)"},
    {"engine data",
     30,
     EngineRecordPayload(10),
     {},
     "Ответ на запрос параметров двигателя короче записи (10 байт)"},
    {"engine data",
     30,
     EngineRecordPayload(1),
     {},
     "Ответ на запрос параметров двигателя короче записи (1 байт)"},
    {"engine data", 30, kSilence, {}, "Пустой ответ на запрос параметров двигателя"},
    // The air log needs the air quantities up to offset 26 of "Россия-83".
    {"air log", 100, EngineRecordPayload(27), Flags(false), nullptr},
    {"air log", 100, EngineRecordPayload(26), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (26 байт)"},
    {"air log", 100, EngineRecordPayload(18), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (18 байт)"},
    {"air log", 100, EngineRecordPayload(5), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (5 байт)"},
    {"air log", 100, kSilence, kSilence, "Нет данных: пустой ответ на запрос 21 01"},
    {"air log", 100, EngineRecordPayload(27), Flags(false), nullptr, true},
    {"air log", 100, EngineRecordPayload(26), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (26 байт)", true},
    {"air log", 100, EngineRecordPayload(5), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (5 байт)", true},
    // The detonation log reads the air quantities only for a knock row.
    {"detonation log", 110, EngineRecordPayload(20), Flags(false), nullptr},
    {"detonation log", 110, EngineRecordPayload(20), Flags(true),
     "Нет данных: ответ на запрос 21 01 короче записи (20 байт)"},
    {"detonation log", 110, EngineRecordPayload(15), Flags(false),
     "Нет данных: ответ на запрос 21 01 короче записи (15 байт)"},
    {"detonation log", 110, EngineRecordPayload(15), Flags(true),
     "Нет данных: ответ на запрос 21 01 короче записи (15 байт)"},
    {"detonation log", 110, EngineRecordPayload(15), kSilence,
     "Нет данных: ответ на запрос 21 01 короче записи (15 байт)"},
    {"detonation log", 110, EngineRecordPayload(35), Flags(true), nullptr},
};

class ShortAnswerWarningTest : public AppFixture {
protected:
    void Answer(const QByteArray& payload) {
        line->replies.push_back(payload.isEmpty() ? QByteArray()
                                                  : KwpFrame(QByteArray(1, 0x61) + payload));
    }
    void Poll(const ShortAnswer& c) {
        Answer(c.first);
        switch (c.sideBarTag) {
        case 30:
            Form().EngineParam()->TimerEngineParamTimer();
            break;
        case 100:
            Answer(c.second);
            Form().LogAir()->TimerLogAirTimer();
            break;
        default:
            Answer(c.second);
            Form().LogDet()->TimerLogDetTimer();
        }
    }
    QStringList Warnings() {
        QStringList out;
        for (const QString& row : LogRows())
            if (row.startsWith(QLatin1String("[Warning]")))
                out << row;
        return out;
    }
};

TEST_F(ShortAnswerWarningTest, OneWarningAPollNamingTheLength) {
    Start();
    LinkUp();
    for (const ShortAnswer& c : kCases) {
        SCOPED_TRACE(std::string(c.page) + (c.recording ? ", recording" : "") + ", answers of " +
                     std::to_string(c.first.size()) + " and " + std::to_string(c.second.size()) +
                     " bytes");
        Form().dxSideBarItemClick(c.sideBarTag);
        if (c.recording && !Form().LogAir()->AirLogRecording) {
            prompts.files.push_back(dir.path() + "/air.log");
            Form().LogAir()->aFileAirLogExecute();
            Form().LogAir()->aStartLogExecute();
            ASSERT_TRUE(Form().LogAir()->AirLogRecording);
        }
        for (int poll = 0; poll < 2; ++poll) {
            const int before = int(Warnings().size());
            Poll(c);
            ASSERT_EQ(Warnings().size(), before + (c.warning ? 1 : 0)) << "poll " << poll;
            if (c.warning) {
                // "[Warning] (time) <source>: <code>": the text is the source, the code 0.
                const QString expected = ") " + QString::fromUtf8(c.warning) + ": 0";
                EXPECT_TRUE(Warnings().last().endsWith(expected))
                    << Warnings().last().toStdString();
            }
            EXPECT_TRUE(line->replies.empty()) << "the poll asked fewer questions than scripted";
            line->replies.clear();
        }
    }
}

} // namespace
