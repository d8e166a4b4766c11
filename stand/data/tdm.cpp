// SPDX-License-Identifier: GPL-3.0-or-later
#include "tdm.h"

#include "codetables.h"
#include "database.h"
#include "demodata.h"
#include "pointcodes.h"
#include "runtables.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlRecord>

namespace ostrev
{
namespace
{

using F = MemTable::Field;
// Short names for the column types used in the field lists below.
constexpr auto Int = QMetaType::Int;
constexpr auto Dbl = QMetaType::Double;
constexpr auto Bool = QMetaType::Bool;
constexpr auto Str = QMetaType::QString;
constexpr auto When = QMetaType::QDateTime;

std::vector<F> testBufFields()
{
    return {{"PNumPoint", Int}, {"PPersentU", Int},   {"PPersentI", Dbl},   {"PPhaseUA", Bool},
            {"PPhaseUB", Bool}, {"PPhaseUC", Bool},   {"PPhaseIA", Bool},   {"PPhaseIB", Bool},
            {"PPhaseIC", Bool}, {"PKM", Dbl},         {"PLC", Int},         {"PFrequency", Int},
            {"PTimeS", Int},    {"PMeasureMax", Dbl}, {"PMeasureMin", Dbl}, {"PCountMeasure", Int},
            {"PU", Dbl},        {"PI", Dbl},          {"PAngle", Dbl}};
}

// The run header: one row per run, keyed by PIndex, which DBPositionCH rows refer to through
// PSecIndex.
std::vector<F> measureFields()
{
    return {{"PIndex", Int},       {"PDate", When},      {"PPointerTip", Int},
            {"PPointerTest", Int}, {"PTip", Str},        {"PIdentificator", Str},
            {"PMaker", Str},       {"PClassT", Dbl},     {"PUnom", Dbl},
            {"PInom", Dbl},        {"PReductRate", Dbl}, {"PIdentReductRate", Int},
            {"PPhase", Int},       {"PEnergy", Int},     {"PImax", Dbl}};
}

// One row per reported seat; PSecIndex holds the owning DBMeasure PIndex, and PIndex is what
// DBResult rows refer to.
std::vector<F> positionFields()
{
    return {{"PIndex", Int},
            {"PSecIndex", Int},
            {"PPositionCH", Int},
            {"PNumber", Str},
            {"PTotal", Int}};
}

// One row per measured point of a seat; PSecIndex holds the owning DBPositionCH PIndex.
std::vector<F> resultFields()
{
    return {
        {"PIndex", Int},        {"PSecIndex", Int},   {"PPointNumber", Int}, {"PPersentU", Int},
        {"PPhaseUA", Bool},     {"PPhaseUB", Bool},   {"PPhaseUC", Bool},    {"PPersentI", Dbl},
        {"PPhaseIA", Bool},     {"PPhaseIB", Bool},   {"PPhaseIC", Bool},    {"PKM", Str},
        {"PMeasure", Dbl},      {"PSKOMeasure", Dbl}, {"PMeasureMax", Dbl},  {"PMeasureMin", Dbl},
        {"PCountMeasure", Int}, {"PAngle", Int},      {"PTimeS", Int}};
}

// The per-seat result list, keyed by ID; only the columns given a third value carry a caption.
std::vector<F> seatListFields()
{
    return {{"ID", Int, QString::fromUtf16(u"№ Точки")},
            {"Index", Int},
            {"Result", Dbl, QString::fromUtf16(u"Результат")},
            {"Middle", Dbl, QString::fromUtf16(u"Среднее")},
            {"SKO", Dbl, QString::fromUtf16(u"СКО")},
            {"max", Dbl},
            {"min", Dbl}};
}

// Builds a calculated column that reads an integer code from codeColumn and shows its report text;
// a row whose code is invalid shows an empty string instead of text for code 0.
MemTable::Calculator reportTextOf(codes::Field field, const QString &codeColumn)
{
    return [field, codeColumn](const auto &get) -> QVariant {
        const QVariant code = get(codeColumn);
        return code.isValid() ? codes::reportText(field, code.toInt()) : QString();
    };
}

// The verdict's text; a seat without any measured value says so rather than
// showing an empty verdict.
QVariant verdictText(const std::function<QVariant(const QString &)> &get)
{
    // An invalid PTotal gives an empty string rather than passing 0 to VerdictText.
    const QVariant code = get(QStringLiteral("PTotal"));
    return code.isValid() ? VerdictText(code.toInt()) : QString();
}

} // namespace

// The three run tables form a master–detail chain: moving the current row of DBMeasure or
// DBPositionCH re-filters the table below it.
TDM::TDM(Database &db, QObject *parent)
    : QObject(parent), ADOTestBuf("ADOTestBuf", testBufFields()),
      DBMeasure("DBMeasure", measureFields(), "PIndex"),
      DBPositionCH("DBPositionCH", positionFields(), "PIndex"),
      DBResult("DBResult", resultFields(), "PIndex"), RXchan1("RXchan1", seatListFields(), "ID"),
      RXchan2("RXchan2", seatListFields(), "ID"), RXchan3("RXchan3", seatListFields(), "ID"),
      m_db(db)
{
    // Text columns for the protocol, computed from the stored codes on each read.
    DBMeasure.addCalculatedField("PIdentReductRateS",
                                 reportTextOf(codes::Field::IdentReductRate, "PIdentReductRate"));
    DBMeasure.addCalculatedField("PPhaseS", reportTextOf(codes::Field::Phase, "PPhase"));
    DBMeasure.addCalculatedField("PEnergyS", reportTextOf(codes::Field::Energy, "PEnergy"));
    DBPositionCH.addCalculatedField("PTotalS", verdictText);
    connect(&DBMeasure, &MemTable::currentRowChanged, this, [this] { linkMeasure(); });
    connect(&DBPositionCH, &MemTable::currentRowChanged, this, [this] { linkPosition(); });
}

TDM::~TDM() = default;

MemTable &TDM::RXchan(int seat)
{
    // Any seat other than 1 or 2, including 0 or out-of-range numbers, gets RXchan3.
    return seat == 1 ? RXchan1 : seat == 2 ? RXchan2 : RXchan3;
}

// ---- reference record sets --------------------------------------------

std::unique_ptr<QSqlTableModel> TDM::openTable(const QString &table, QString *error)
{
    // The model has no Qt parent; the returned unique_ptr owns it. The table name goes through
    // schema::quoted before it reaches the SQL.
    auto model = std::make_unique<QSqlTableModel>(nullptr, m_db.connection());
    model->setTable(schema::quoted(table));
    // Edits stay in the model until submitAll, which postHand issues inside a write transaction.
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (table == "TTip")
        model->setSort(model->fieldIndex("PTip"), Qt::AscendingOrder);
    // error must be non-null here; openReference guarantees that. On failure the model is dropped
    // and nullptr returned.
    if (!model->select()) {
        *error = model->lastError().text();
        return nullptr;
    }
    // The model loads rows in batches; locate and cell use rowCount, which only counts rows
    // fetched so far.
    while (model->canFetchMore())
        model->fetchMore(); // reference tables are small: locate needs every row
    return model;
}

// The tables open in order and the chain stops at the first failure, so *error holds the reason
// from the table that failed.
bool TDM::openReference(QString *error)
{
    QString ignored;
    // Callers may pass nullptr when they do not need the reason.
    if (!error)
        error = &ignored;
    m_tip = openTable("TTip", error);
    if (m_tip)
        m_test = openTable("TTest", error);
    if (m_test)
        m_hand = openTable("THand", error);
    return m_tip && m_test && m_hand;
}

bool TDM::DataModuleCreate(QString *error)
{
    return openReference(error);
}

void TDM::DataModuleDestroy()
{
    // Released in the reverse order of opening.
    m_hand.reset();
    m_test.reset();
    m_tip.reset();
}

bool TDM::Reconnect(QString *error)
{
    // The models are dropped before the connection closes, then reopened on the new connection.
    DataModuleDestroy();
    m_db.close();
    if (!m_db.open(error))
        return false;
    return openReference(error);
}

namespace
{
// Linear scan for the first row whose PIndex equals pindex; -1 for no model or no match.
int locate(const QSqlTableModel *model, int pindex)
{
    if (!model)
        return -1;
    const int column = model->fieldIndex("PIndex");
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, column)).toInt() == pindex)
            return row;
    return -1;
}

// An invalid QVariant for a missing model or a row outside 0..rowCount-1, which callers can test
// with isValid.
QVariant cell(const QSqlTableModel *model, int row, const QString &field)
{
    if (!model || row < 0 || row >= model->rowCount())
        return {};
    return model->data(model->index(row, model->fieldIndex(field)));
}
} // namespace

int TDM::locateTip(int pindex) const
{
    return locate(m_tip.get(), pindex);
}
int TDM::locateTest(int pindex) const
{
    return locate(m_test.get(), pindex);
}
QVariant TDM::tipValue(int row, const QString &field) const
{
    return cell(m_tip.get(), row, field);
}
QVariant TDM::testValue(int row, const QString &field) const
{
    return cell(m_test.get(), row, field);
}

bool TDM::hasHandRow() const
{
    return m_hand && m_hand->rowCount() > 0;
}

QVariant TDM::handValue(const QString &field) const
{
    return cell(m_hand.get(), 0, field);
}

void TDM::setHandValue(const QString &field, const QVariant &value)
{
    // Without a THand row the value is dropped; otherwise it waits in the model until postHand.
    if (!hasHandRow())
        return;
    m_hand->setData(m_hand->index(0, m_hand->fieldIndex(field)), value);
}

bool TDM::handIsEdited() const
{
    return m_hand && m_hand->isDirty();
}

// Nothing is written while the model has no pending edits.
void TDM::postHand()
{
    if (!handIsEdited())
        return;
    // In a transaction of ours, so the change journal knows who changed the
    // manual settings.
    try {
        m_db.writeTransaction([this] {
            if (!m_hand->submitAll())
                throw DatabaseError(m_hand->lastError().text());
        });
    } catch (const DatabaseError &) {
        // On failure the pending edits are discarded so the model matches the database again, and
        // the error goes on to the caller.
        m_hand->revertAll();
        throw;
    }
}

void TDM::ensureHandRow()
{
    // Nothing to do without a model or when a row already exists.
    if (!m_hand || hasHandRow())
        return;
    m_db.insert("THand", defaultHandRow());
    // Re-selects so the inserted row becomes row 0 of the model.
    m_hand->select();
}

// ---- run tables ---------------------------------------------------------

void TDM::ClearRunTables()
{
    // Detail tables are emptied before their master, and LastRun is reset with them so nothing
    // saved earlier appears with empty tables.
    DBResult.clear();
    DBPositionCH.clear();
    DBMeasure.clear();
    LastRun.reset();
}

void TDM::setRunLinks(bool on)
{
    // Switching links off clears both filters so every row is visible; switching on re-applies
    // them from DBMeasure's current row downward.
    m_runLinks = on;
    if (!on) {
        DBPositionCH.clearFilter();
        DBResult.clearFilter();
        return;
    }
    linkMeasure();
}

void TDM::linkMeasure()
{
    if (!m_runLinks)
        return;
    const QVariant key = DBMeasure.current("PIndex");
    // With no current run row the filter is set to "-" rather than cleared, so the positions stay
    // filtered.
    DBPositionCH.setFilter("PSecIndex", key.isValid() ? key.toString() : QStringLiteral("-"));
    // DBPositionCH's visible rows may have changed, so the results are re-linked as well.
    linkPosition();
}

void TDM::linkPosition()
{
    if (!m_runLinks)
        return;
    const QVariant key = DBPositionCH.current("PIndex");
    const QString text = key.isValid() ? key.toString() : QStringLiteral("-");
    // Skips setFilter when DBResult is already filtered on this key.
    if (DBResult.filterText() != text || DBResult.filterText().isEmpty())
        DBResult.setFilter("PSecIndex", text);
}

// ---- stand command helpers ----------------------------------------------

int TDM::HandPhaseByte() const
{
    // Six flags in the order UA, UB, UC, IA, IB, IC; with no THand row each handValue is invalid
    // and reads as false.
    auto on = [this](const char *f) { return handValue(f).toBool(); };
    return phaseByte({on("PPhaseUA"), on("PPhaseUB"), on("PPhaseUC"), on("PPhaseIA"),
                      on("PPhaseIB"), on("PPhaseIC")});
}

int TDM::PointPhaseByte() const
{
    // The same six flags from the point buffer's current row.
    auto on = [this](const char *f) { return ADOTestBuf.current(f).toBool(); };
    return phaseByte({on("PPhaseUA"), on("PPhaseUB"), on("PPhaseUC"), on("PPhaseIA"),
                      on("PPhaseIB"), on("PPhaseIC")});
}

double TDM::PointAngle() const
{
    // The angle is derived from the point's PKM and PLC values.
    return phaseAngle(ADOTestBuf.current("PKM").toDouble(), ADOTestBuf.current("PLC").toInt());
}

} // namespace ostrev
