// SPDX-License-Identifier: GPL-3.0-or-later
#include "datasetfields.h"

namespace ostrev::report
{

// Each entry holds a field name, its alias in templates and a flag; in every list here the flagged
// entries are exactly those whose alias equals the name. Both flavours share these 18 entries.
QList<ReportField> frTipFields(DataSetFlavour flavour)
{
    QList<ReportField> f = {
        {"PIndex", "PIndex", true},
        {"PDate", "Дата", false},
        {"PPointerTip", "PPointerTip", true},
        {"PPointerTest", "PPointerTest", true},
        {"PTip", "Тип", false},
        {"PIdentificator", "Идентификатор", false},
        {"PMaker", "Изготовитель", false},
        {"PClassT", "Класс точности", false},
        {"PUnom", "Номинальное напряжение", false},
        {"PInom", "Номинальный ток", false},
        {"PReductRate", "Постоянная счетчика", false},
        {"PIdentReductRate", "PIdentReductRate", true},
        {"PIdentReductRateS", "Ед. изм. постоянной", false},
        {"PPhase", "PPhase", true},
        {"PPhaseS", "Тип включения", false},
        {"PEnergy", "PEnergy", true},
        {"PEnergyS", "Энергия", false},
        {"PImax", "Максимальный ток", false},
    };
    // Only the archive header gets the table name, appended last, which makes 19 fields.
    if (flavour == DataSetFlavour::Archive)
        f.append({"PNameTable", "PNameTable", true});
    return f;
}

QList<ReportField> frPositionFields(DataSetFlavour flavour)
{
    // The seat field's name differs only in letter case between flavours (PPositionCh for the
    // archive, PPositionCH for the stand), while its alias "Позиция на стенде" is the same, so a
    // template that uses the alias works with both.
    return {
        {"PIndex", "PIndex", true},
        {"PSecIndex", "PSecIndex", true},
        {flavour == DataSetFlavour::Archive ? "PPositionCh" : "PPositionCH", "Позиция на стенде",
         false},
        {"PNumber", "Номер", false},
        {"PTotal", "PTotal", true},
        {"PTotalS", "Итог", false},
    };
}

// The alias "Количество измерений " ends in a space, and a template has to name it exactly so.
QList<ReportField> frResultFields()
{
    return {
        {"PIndex", "PIndex", true},
        {"PSecIndex", "PSecIndex", true},
        {"PPointNumber", "Номер точки", false},
        {"PPersentU", "Напряжение, %", false},
        {"PPhaseUA", "Фаза UA", false},
        {"PPhaseUB", "Фаза UB", false},
        {"PPhaseUC", "Фаза UC", false},
        {"PPersentI", "Ток, %", false},
        {"PPhaseIA", "Фаза IA", false},
        {"PPhaseIB", "Фаза IB", false},
        {"PPhaseIC", "Фаза IC", false},
        {"PKM", "коэффициент мощности", false},
        {"PMeasure", "Погрешность", false},
        {"PSKOMeasure", "СКО", false},
        {"PMeasureMax", "Max, %", false},
        {"PMeasureMin", "Min, %", false},
        {"PCountMeasure", "Количество измерений ", false},
        {"PAngle", "Угол", false},
        {"PTimeS", "Время измерения", false},
    };
}

// The protocol set is the same for both programs, so it takes no flavour.
QList<ReportField> frProtocolFields()
{
    return {
        {"PNumber", "Номер протокола", false},   {"PReplaces", "Взамен протокола", false},
        {"PVerifyUrl", "Адрес проверки", false}, {"PQRCode", "QR-код", false},
        {"PSignature", "Подпись", false},
    };
}

QList<ReportField> reportFields(const QString &dataSetName, DataSetFlavour flavour)
{
    // Names match case-insensitively, so "frtip" or "FRTIP" returns the FRTip fields; any other
    // name, the empty one included, gets the empty list.
    if (dataSetName.compare(kFRTip, Qt::CaseInsensitive) == 0)
        return frTipFields(flavour);
    if (dataSetName.compare(kFRPosition, Qt::CaseInsensitive) == 0)
        return frPositionFields(flavour);
    if (dataSetName.compare(kFRResult, Qt::CaseInsensitive) == 0)
        return frResultFields();
    if (dataSetName.compare(kFRProtocol, Qt::CaseInsensitive) == 0)
        return frProtocolFields();
    return {};
}

} // namespace ostrev::report
