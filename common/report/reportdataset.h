// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

namespace ostrev::report
{

// One field of a report data set: the stored name, the name templates use
// (alias) and whether the designer lists it. Hidden fields stay addressable.
struct ReportField {
    QString name;
    QString alias;
    bool hidden = false;
    bool operator==(const ReportField &) const = default;
};

// What the report engine reads: a named record set with a cursor. The engine
// never opens or closes it. A detail set follows its master's cursor: after
// the engine moves the master and calls first() on the detail, the detail
// shows only the children of the master's current row.
class ReportDataSet
{
  public:
    ReportDataSet(QString name, QList<ReportField> fields);
    virtual ~ReportDataSet();
    ReportDataSet(const ReportDataSet &) = delete;
    ReportDataSet &operator=(const ReportDataSet &) = delete;

    const QString &name() const { return m_name; }
    const QList<ReportField> &fields() const { return m_fields; }
    // The fields a designer offers (not hidden), in declaration order.
    QList<ReportField> visibleFields() const;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;

    // Index into fields() of a field addressed by alias or by name: the exact
    // alias first, then the exact name, then either ignoring case and
    // surrounding blanks. -1 when nothing matches.
    int fieldIndex(const QString &nameOrAlias) const;
    bool hasField(const QString &nameOrAlias) const { return fieldIndex(nameOrAlias) >= 0; }
    // Value of the current row; invalid at eof or for an unknown field.
    QVariant value(const QString &nameOrAlias) const;

  protected:
    // Value of a declared field (by its stored name) in the current row.
    // Called only when !eof().
    virtual QVariant fieldValue(const QString &fieldName) const = 0;

  private:
    QString m_name;
    QList<ReportField> m_fields;
};

// The data sets a report can see, looked up by name. Not owned.
class ReportDataSets
{
  public:
    ReportDataSets() = default;
    ReportDataSets(std::initializer_list<ReportDataSet *> sets);
    // Adds a set; a set of the same name replaces the earlier one.
    void add(ReportDataSet *set);
    ReportDataSet *find(const QString &name) const;
    const std::vector<ReportDataSet *> &all() const { return m_sets; }

  private:
    std::vector<ReportDataSet *> m_sets;
};

// A data set held in memory, for tests, benchmarks and the designer's sample
// data. Optionally linked to a master: first() then keeps only the rows whose
// link field equals the master's key field in the master's current row.
class MemoryDataSet : public ReportDataSet
{
  public:
    MemoryDataSet(QString name, QList<ReportField> fields);

    // Values by field name; fields left out are empty.
    void addRow(const QVariantMap &values);
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    void setMasterLink(const ReportDataSet *master, QString masterKeyField, QString linkField);

    void first() override;
    void next() override;
    bool eof() const override;

  protected:
    QVariant fieldValue(const QString &fieldName) const override;

  private:
    std::vector<QVariantList> m_rows;
    std::vector<int> m_visible;
    int m_pos = 0;
    const ReportDataSet *m_master = nullptr;
    QString m_masterKey;
    QString m_linkField;
};

} // namespace ostrev::report
