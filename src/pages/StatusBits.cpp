#include "pages/StatusBits.h"

namespace {

// Bit 0 of offset 4 is not shown. The captions are the page's, misspellings included.
constexpr std::array<StatusBit, StatusBits::kRows> kBits = {{
    {0, "engine_stopped", "Признак выключения двигателя", 3, 0},
    {1, "idle", "Признак ХолостогоХода", 3, 1},
    {2, "power_enrichment", "Признак Мощностного обогащения", 3, 2},
    {3, "fuel_cut", "Признак блокировки подачи топлива", 3, 3},
    {4, "lambda_zone", "Признак зоны регулирования по Лямбде", 3, 4},
    {5, "knock_zone", "Признак попдпния в зону детонации", 3, 5},
    {6, "purge_allowed", "Признак разрешения продувки адсорбера", 3, 6},
    {7, "lambda_store_allowed", "Признак разрешения сохранения результатов по Лямбде", 3, 7},
    {8, "idle_prev", "Признак наличия Холостого Хода в прошлом цикле вычислений", 4, 1},
    {9, "idle_exit_block", "Разрешение блокировки выхода из режима Холостого Хода", 4, 2},
    {10, "knock_zone_prev", "Признак попадания в зону детонации в прошлом цикле вычислений", 4, 3},
    {11, "purge_prev", "Признак наличия продувки адсорбера в прошлом цикле вычислений", 4, 4},
    {12, "knock", "Признак обнаружения детонации", 4, 5},
    {13, "lambda_prev", "Признак прошлого состояния Лябды", 4, 6},
    {14, "lambda_state", "Признак текущего состояния Лямбды", 4, 7},
    {15, "lambda_ready", "Флаг готовности Лямбды", 22, 0, true},
    {16, "lambda_heating", "Флаг разрешения нагрева Лямбды", 22, 1, true},
}};

} // namespace

namespace StatusBits {

const std::array<StatusBit, kRows>& All() {
    return kBits;
}

QStringList RowCaptions() {
    QStringList captions;
    for (const StatusBit& b : kBits)
        captions << b.Caption();
    return captions;
}

} // namespace StatusBits
