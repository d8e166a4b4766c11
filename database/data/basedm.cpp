// SPDX-License-Identifier: GPL-3.0-or-later
#include "basedm.h"

#include "archivestatements.h"
#include "database.h"
#include "schema.h"
#include "validationrules.h"

#include <QSqlError>
#include <QSqlRecord>

namespace ostrev::base
{
namespace
{

using Column = archive::PagedQueryModel::Column;

// One column per schema column, in schema order. Each has a table-qualified quoted expression and
// the bare name as its label.
QList<Column> tableColumns(const QString &table)
{
    QList<Column> columns;
    for (const schema::Column &c : schema::table(table).columns)
        columns << Column{schema::quoted(table) + '.' + schema::quoted(c.name), c.name};
    return columns;
}

QList<Column> runListColumns()
{
    QList<Column> columns;
    // fields and tables are paired by index: index 4 gives "TTip"."PTip" labelled PTip. The FROM
    // clause kRunListFrom must therefore join TMeasure, TTip and TTest.
    const QStringList fields = {"PIndex", "PDate",          "PPointerTip", "PPointerTest",
                                "PTip",   "PIdentificator", "PNameTable"};
    const QStringList tables = {"TMeasure", "TMeasure", "TMeasure", "TMeasure",
                                "TTip",     "TTip",     "TTest"};
    for (int i = 0; i < fields.size(); ++i)
        columns << Column{schema::quoted(tables[i]) + '.' + schema::quoted(fields[i]), fields[i]};
    return columns;
}

// Turns a failed select into a DatabaseError, so open and Refresh report it through their catch
// blocks.
void throwOnFailure(QSqlTableModel &model)
{
    if (!model.select())
        throw DatabaseError(model.lastError().text());
}

} // namespace

TDM::TDM(Database &db, QObject *parent) : QObject(parent), m_db(db) {}

TDM::~TDM() = default;

const QStringList &TDM::copyFields()
{
    static const QStringList fields = {"PPersentU",   "PPhaseUA",    "PPhaseUB",     "PPhaseUC",
                                       "PPersentI",   "PPhaseIA",    "PPhaseIB",     "PPhaseIC",
                                       "PKM",         "PLC",         "PFrequency",   "PTimeS",
                                       "PMeasureMax", "PMeasureMin", "PCountMeasure"};
    return fields;
}

void TDM::setRefusalHandler(archive::RuleTableModel::RefusalHandler handler)
{
    m_onRefused = std::move(handler);
    // The models are null before openReferenceSets. The handler is kept in m_onRefused, and
    // openReferenceSets passes it on to the models it creates.
    for (archive::RuleTableModel *model : {m_tip.get(), m_test.get(), m_point.get()})
        if (model)
            model->setRefusalHandler(m_onRefused);
}

void TDM::setFailureHandler(std::function<void(const QString &)> handler)
{
    m_onFailed = std::move(handler);
    for (archive::RuleTableModel *model : {m_tip.get(), m_test.get(), m_point.get()})
        if (model)
            model->setFailureHandler(m_onFailed);
}

void TDM::reportFailuresOf(archive::PagedQueryModel &model)
{
    // Queued: a read fails inside a view's painting or layout too, and the
    // failure display opens a message box. A failure while the program
    // starts is shown once the frame is up.
    connect(
        &model, &archive::PagedQueryModel::readFailed, this,
        [this](const QString &message) {
            // The handler is looked up when the queued call arrives, so one installed after the
            // failure is still used.
            if (m_onFailed)
                m_onFailed(message);
        },
        Qt::QueuedConnection);
}

void TDM::openReferenceSets()
{
    m_tip = std::make_unique<archive::RuleTableModel>(m_db, "TTip");
    m_tip->setRule([this](QVariantMap &row, int key) { return archive::checkTip(m_db, row, key); });
    m_test = std::make_unique<archive::RuleTableModel>(m_db, "TTest");
    m_test->setRule([](QVariantMap &row, int) { return archive::checkTest(row); });
    m_point = std::make_unique<archive::RuleTableModel>(m_db, "TTestPoint");
    m_point->setDefaultOrder({"PSecIndex", "PNumPoint"});
    m_point->setRule([this](QVariantMap &row, int key) {
        // The point check takes its test key from the row's own PSecIndex, not from the test
        // currently shown.
        return archive::checkTestPoint(m_db, row, row.value("PSecIndex").toInt(), key);
    });
    // Hands the handlers stored earlier to the models just created; this also covers a reopen
    // after DataModuleDestroy.
    setRefusalHandler(m_onRefused);
    setFailureHandler(m_onFailed);
    throwOnFailure(*m_tip);
    throwOnFailure(*m_test);
    // Points are read for the remembered test key, which is 0 on the first open.
    showPointsOf(m_testKey);
}

void TDM::openArchiveSets()
{
    m_measure = std::make_unique<archive::PagedQueryModel>(m_db);
    m_measure->setSource(runListColumns(), archive::kRunListFrom, "\"TMeasure\".\"PIndex\"");
    m_measure->setUnfilteredCount(archive::kRunListCount);
    reportFailuresOf(*m_measure);
    // Only the run list is read at once. Seats and results are read through showSeatsOf and
    // showResultsOf, which read nothing for key 0.
    m_measure->select();
    m_position = std::make_unique<archive::PagedQueryModel>(m_db);
    m_position->setSource(tableColumns("TPositionCH"), schema::quoted("TPositionCH"),
                          "\"TPositionCH\".\"PIndex\"");
    reportFailuresOf(*m_position);
    m_result = std::make_unique<archive::PagedQueryModel>(m_db);
    m_result->setSource(tableColumns("TResult"), schema::quoted("TResult"),
                        "\"TResult\".\"PIndex\"");
    reportFailuresOf(*m_result);
    showSeatsOf(m_runKey);
    showResultsOf(m_seatKey);
    // The query-results model is created only when absent.
    if (!m_sql) {
        m_sql = std::make_unique<archive::PagedQueryModel>(m_db);
        reportFailuresOf(*m_sql);
    }
    // Dropping the distinct lists makes ADOPositionDis and ADOTipDis build and read them again on
    // their next call.
    m_positionDis.reset();
    m_tipDis.reset();
}

void TDM::checkArchiveTables()
{
    // Every table and column the windows bind to must be there: a damaged
    // or foreign archive is refused here rather than in the middle of work.
    for (const schema::Table &t : schema::tables()) {
        QStringList names;
        for (const schema::Column &c : t.columns)
            names << schema::quoted(c.name);
        // WHERE 1 = 0 returns no rows, but the server must still resolve every column, so a
        // missing table or column fails here. Any exception thrown ends open() with its message.
        m_db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0")
                      .arg(names.join(", "), schema::quoted(t.name)));
    }
}

bool TDM::open(QString *error)
{
    // Each step depends on the previous one. A throw part way through leaves the models already
    // created in place.
    try {
        checkArchiveTables();
        openReferenceSets();
        openArchiveSets();
    } catch (const DatabaseError &e) {
        if (error)
            *error = e.message();
        return false;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool TDM::DataModuleCreate(QString *error)
{
    return open(error);
}

void TDM::DataModuleDestroy()
{
    // Models are released in reverse order of creation, and the copy buffer is emptied.
    m_tipDis.reset();
    m_positionDis.reset();
    m_sql.reset();
    m_result.reset();
    m_position.reset();
    m_measure.reset();
    m_point.reset();
    m_test.reset();
    m_tip.reset();
    RxCopy.clear();
}

bool TDM::Refresh(QString *error)
{
    // The record sets keep their connection object: closing and opening it
    // again and re-reading each set shows what other programs changed.
    m_db.close();
    QString reason;
    if (!m_db.open(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    try {
        throwOnFailure(*m_tip);
        throwOnFailure(*m_test);
        // Puts back the default point order (PSecIndex, PNumPoint) set in openReferenceSets before
        // the points are read again.
        m_point->resetOrder();
        showPointsOf(m_testKey);
        m_measure->select();
        showSeatsOf(m_runKey);
        showResultsOf(m_seatKey);
        // Each list is read when first asked for, so either may be open.
        if (m_positionDis)
            m_positionDis->select();
        if (m_tipDis)
            m_tipDis->select();
    } catch (const DatabaseError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    // Emitted only when every set has been read again.
    Q_EMIT refreshed();
    return true;
}

archive::PagedQueryModel *TDM::ADOPositionDis()
{
    if (!m_positionDis) {
        m_positionDis = std::make_unique<archive::PagedQueryModel>(m_db);
        // A derived table of distinct serial numbers, keyed and labelled by PNumber.
        m_positionDis->setSource({{"\"PNumber\"", "PNumber"}},
                                 "(SELECT DISTINCT \"PNumber\" FROM \"TPositionCH\") AS numbers",
                                 "\"PNumber\"");
        reportFailuresOf(*m_positionDis);
        m_positionDis->select();
    }
    return m_positionDis.get();
}

archive::PagedQueryModel *TDM::ADOTipDis()
{
    if (!m_tipDis) {
        m_tipDis = std::make_unique<archive::PagedQueryModel>(m_db);
        m_tipDis->setSource({{"\"TTip\".\"PIndex\"", "PIndex"},
                             {"\"TTip\".\"PTip\"", "PTip"},
                             {"\"TTip\".\"PIdentificator\"", "PIdentificator"}},
                            archive::kTipsInArchiveFrom, "\"TTip\".\"PIndex\"");
        reportFailuresOf(*m_tipDis);
        m_tipDis->select();
    }
    return m_tipDis.get();
}

void TDM::showPointsOf(int testKey)
{
    m_testKey = testKey;
    if (!m_point)
        return;
    // A new point row gets the current test as its PSecIndex.
    m_point->setInsertDefaults({{"PSecIndex", testKey}});
    // The key is ours (an integer read from the database), not typed text.
    m_point->setFilter(QStringLiteral("\"PSecIndex\" = %1").arg(testKey));
    throwOnFailure(*m_point);
}

void TDM::showSeatsOf(int runKey)
{
    m_runKey = runKey;
    if (!m_position)
        return;
    m_position->setCondition(QStringLiteral("\"TPositionCH\".\"PSecIndex\" = ?"), {runKey});
    // The condition is set even for key 0, so a later select uses it. A key of 0 or below clears
    // the rows without querying.
    if (runKey > 0)
        m_position->select();
    else
        m_position->clearRows();
}

void TDM::showResultsOf(int seatKey)
{
    m_seatKey = seatKey;
    if (!m_result)
        return;
    m_result->setCondition(QStringLiteral("\"TResult\".\"PSecIndex\" = ?"), {seatKey});
    // Results are ordered by seat, then by point number.
    m_result->setOrder({"\"TResult\".\"PSecIndex\"", "\"TResult\".\"PPointNumber\""});
    if (seatKey > 0)
        m_result->select();
    else
        m_result->clearRows();
}

} // namespace ostrev::base
