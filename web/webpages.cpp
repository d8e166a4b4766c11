// SPDX-License-Identifier: GPL-3.0-or-later
#include "webpages.h"

#include "codetables.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace ostrev::web::pages
{
namespace
{

// The heading shown in every page's header link, and the title of the search page.
const QString kTitle = QStringLiteral("Архив поверок OSTREV");

// Turns a verdict code into text through the shared code table, the same text the editor shows for
// it.
QString verdictText(int total)
{
    return codes::editorText(codes::Field::Total, total);
}

QString dateText(const QDateTime &date)
{
    // An invalid date gives an empty cell rather than a placeholder.
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QString();
}

// A null value gives an empty cell rather than 0. With decimals left at -1, QString::number's
// default format is used, so 0.12345 stays "0.12345"; with decimals 3 it becomes "0.123".
QString numberText(const QVariant &v, int decimals = -1)
{
    if (v.isNull())
        return {};
    const double d = v.toDouble();
    return decimals < 0 ? QString::number(d) : QString::number(d, 'f', decimals);
}

QJsonValue jsonNumber(const QVariant &v)
{
    // A null value becomes JSON null, so a client can tell a value that was not measured from a
    // measured zero.
    return v.isNull() ? QJsonValue() : QJsonValue(v.toDouble());
}

// Only the title and heading are escaped here, and body goes in as it is, so every caller must
// escape any archive text it puts into the body. All three arguments are filled in one pass, so a
// "%2" inside a title is never filled in again.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1\"><title>%1</title>"
                          "<link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body>"
                          "<header><a href=\"/\">%2</a></header>\n<main>%3</main></body></html>\n")
        .arg(htmlEscaped(title), htmlEscaped(kTitle), body);
}

QString cell(const QString &label, const QString &text, const QString &cls = {})
{
    // The label also goes into data-label, which the narrow-screen style shows beside each cell of
    // the runs table. The class is inserted unescaped, so callers pass only fixed names or
    // total-N.
    return QStringLiteral("<td data-label=\"%1\"%2>%3</td>")
        .arg(htmlEscaped(label), cls.isEmpty() ? QString() : " class=\"" + cls + "\"",
             htmlEscaped(text));
}

QString form(const QList<TipChoice> &tips, const SearchForm &f)
{
    // The empty first option submits an empty type value; a tip is marked selected when its key
    // equals the form's tipKey.
    QString options = QStringLiteral("<option value=\"\">—</option>");
    for (const TipChoice &t : tips)
        options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                       .arg(t.key)
                       .arg(t.key == f.tipKey ? QStringLiteral(" selected") : QString())
                       .arg(htmlEscaped(t.tip + QStringLiteral(" / ") + t.identificator));
    return QStringLiteral(
               "<form class=\"search\" action=\"/search\" method=\"get\">"
               "<fieldset><legend>По номеру прибора</legend>"
               "<label>Номер прибора (или его начало)<input name=\"number\" id=\"number\" "
               "maxlength=\"15\" autocomplete=\"off\" value=\"%1\"></label></fieldset>"
               "<details%5><summary>или по типу и периоду</summary>"
               "<label>Тип счетчика<select name=\"type\">%2</select></label>"
               "<label>с<input type=\"date\" name=\"from\" value=\"%3\"></label>"
               "<label>по<input type=\"date\" name=\"to\" value=\"%4\"></label></details>"
               "<button type=\"submit\">Найти</button></form>\n")
        .arg(htmlEscaped(f.number), options, htmlEscaped(f.from), htmlEscaped(f.to),
             f.tipKey > 0 || !f.from.isEmpty() || !f.to.isEmpty() ? QStringLiteral(" open")
                                                                  : QString());
}

} // namespace

QString htmlEscaped(const QString &text)
{
    // Escapes the five characters that matter in element text and in attribute values quoted
    // either way; for example, a<"b" becomes a&lt;&quot;b&quot;.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray searchPage(const QList<TipChoice> &tips, const SearchForm &f, const QString &notice)
{
    QString body = QStringLiteral("<h1>Поиск поверки счетчика</h1>");
    // The notice is plain text and is escaped like any other text.
    if (!notice.isEmpty())
        body += QStringLiteral("<p class=\"notice\">%1</p>").arg(htmlEscaped(notice));
    body += form(tips, f);
    return page(kTitle, body).toUtf8();
}

QByteArray resultsPage(const QList<TipChoice> &tips, const SearchForm &f, const SearchResult &found)
{
    QString body = QStringLiteral("<h1>Результаты поиска</h1>") + form(tips, f);
    // An empty result returns early with a notice carrying the id "none", and no table is built.
    if (found.rows.isEmpty()) {
        body += QStringLiteral("<p class=\"notice\" id=\"none\">Ничего не найдено.</p>");
        return page(QStringLiteral("Результаты поиска"), body).toUtf8();
    }
    // The count shown is the number of rows listed, not the number that matched; truncated adds a
    // note here and again below the table.
    body += QStringLiteral("<p class=\"count\">Найдено записей: %1%2</p>")
                .arg(found.rows.size())
                .arg(found.truncated ? QStringLiteral(" (показаны первые)") : QString());
    body += QStringLiteral("<table class=\"runs\" id=\"runs\"><thead><tr><th>Дата</th><th>Тип</th>"
                           "<th>Тест</th><th>Позиция</th><th>Номер прибора</th><th>Итог</th>"
                           "<th></th></tr></thead><tbody>");
    // Each row links to /run/ followed by the run key. The verdict cell's class total-N picks its
    // colour from the style sheet, which styles only codes 0, 1 and 2.
    for (const SearchRow &r : found.rows) {
        body += QStringLiteral("<tr>") + cell("Дата", dateText(r.date)) +
                cell("Тип", r.tip + QStringLiteral(" / ") + r.identificator) +
                cell("Тест", r.test) + cell("Позиция", QString::number(r.position)) +
                cell("Номер прибора", r.number, QStringLiteral("number")) +
                cell("Итог", verdictText(r.total), QStringLiteral("total-%1").arg(r.total)) +
                QStringLiteral("<td><a href=\"/run/%1\">Результаты</a></td></tr>").arg(r.run);
    }
    body += QStringLiteral("</tbody></table>");
    if (found.truncated)
        body += QStringLiteral("<p class=\"notice\">Показаны первые %1 записей: уточните номер "
                               "или период.</p>")
                    .arg(found.rows.size());
    return page(QStringLiteral("Результаты поиска"), body).toUtf8();
}

QByteArray runPage(const RunDetail &run)
{
    QString body = QStringLiteral("<h1>Проверка от %1</h1><dl class=\"run\"><dt>Тип</dt><dd>%2</dd>"
                                  "<dt>Идентификатор</dt><dd>%3</dd><dt>Тест</dt><dd>%4</dd></dl>")
                       .arg(htmlEscaped(dateText(run.date)), htmlEscaped(run.tip),
                            htmlEscaped(run.identificator), htmlEscaped(run.test));
    if (run.seats.isEmpty())
        body += QStringLiteral("<p class=\"notice\">В проверке нет мест.</p>");
    // The archive window's columns; the three phase flags of voltage and of
    // current share a column each ("ABC", "A", "–"), which keeps the error
    // column on a phone's screen.
    static const QStringList heads = {"№ Точки", "% U",    "Фазы U",         "% I",
                                      "Фазы I",  "KM",     "Погрешность, %", "СКО",
                                      "max, %",  "min, %", "Время, сек",     "Кол. изм."};
    for (const SeatRow &s : run.seats) {
        body += QStringLiteral("<section class=\"seat\"><h2>Позиция %1: <span class=\"number\">%2"
                               "</span> — <span class=\"total-%3\">%4</span></h2>")
                    .arg(s.position)
                    .arg(htmlEscaped(s.number))
                    .arg(s.total)
                    .arg(htmlEscaped(verdictText(s.total)));
        // A seat without results closes its section at once and gets no table.
        if (s.results.isEmpty()) {
            body += QStringLiteral("<p>Нет измеренных точек.</p></section>");
            continue;
        }
        body += QStringLiteral("<div class=\"scroll\"><table class=\"results\"><thead><tr>");
        for (const QString &h : heads)
            body += QStringLiteral("<th>%1</th>").arg(htmlEscaped(h));
        body += QStringLiteral("</tr></thead><tbody>");
        // Joins the letters of the phases that are on, in A, B, C order: {true, false, true} gives
        // "AC", and all off gives a dash.
        auto phases = [](const bool(&on)[3]) {
            QString text;
            for (int i = 0; i < 3; ++i)
                if (on[i])
                    text += QChar(u'A' + i);
            return text.isEmpty() ? QStringLiteral("–") : text;
        };
        for (const ResultRow &r : s.results) {
            body += QStringLiteral("<tr>");
            body +=
                cell(heads[0], QString::number(r.pointNumber)) +
                cell(heads[1], numberText(r.persentU)) + cell(heads[2], phases(r.phaseU)) +
                cell(heads[3], numberText(r.persentI)) + cell(heads[4], phases(r.phaseI)) +
                cell(heads[5], r.km) +
                cell(heads[6], numberText(r.measure, 3),
                     r.beyondLimit ? QStringLiteral("beyond") : QString()) +
                cell(heads[7], numberText(r.sko, 3)) + cell(heads[8], numberText(r.measureMax)) +
                cell(heads[9], numberText(r.measureMin)) + cell(heads[10], numberText(r.timeS)) +
                cell(heads[11], numberText(r.countMeasure));
            body += QStringLiteral("</tr>");
        }
        body += QStringLiteral("</tbody></table></div></section>");
    }
    // The date is passed unescaped here because page() escapes the title itself.
    return page(QStringLiteral("Проверка от ") + dateText(run.date), body).toUtf8();
}

QByteArray errorPage(int status, const QString &message)
{
    // The status number serves as both the title and the heading, and the message is escaped as
    // plain text.
    return page(QString::number(status),
                QStringLiteral(
                    "<h1>%1</h1><p class=\"notice\">%2</p><p><a href=\"/\">К поиску</a></p>")
                    .arg(status)
                    .arg(htmlEscaped(message)))
        .toUtf8();
}

QJsonObject searchJson(const SearchResult &found)
{
    QJsonArray rows;
    for (const SearchRow &r : found.rows)
        rows.append(QJsonObject{{"run", r.run},
                                {"date", r.date.toString(Qt::ISODate)},
                                {"type", r.tip},
                                {"identificator", r.identificator},
                                {"test", r.test},
                                {"position", r.position},
                                {"number", r.number},
                                {"verdict", r.total},
                                {"verdictText", verdictText(r.total)}});
    return {{"runs", rows}, {"truncated", found.truncated}};
}

QJsonObject runJson(const RunDetail &run)
{
    QJsonArray seats;
    for (const SeatRow &s : run.seats) {
        QJsonArray results;
        for (const ResultRow &r : s.results) {
            // Unlike the letters of the HTML page, the phases go out as three booleans each, in A,
            // B, C order.
            QJsonArray phasesU, phasesI;
            for (int i = 0; i < 3; ++i) {
                phasesU.append(r.phaseU[i]);
                phasesI.append(r.phaseI[i]);
            }
            results.append(QJsonObject{{"point", r.pointNumber},
                                       {"percentU", jsonNumber(r.persentU)},
                                       {"phasesU", phasesU},
                                       {"percentI", jsonNumber(r.persentI)},
                                       {"phasesI", phasesI},
                                       {"km", r.km},
                                       {"error", jsonNumber(r.measure)},
                                       {"sko", jsonNumber(r.sko)},
                                       {"max", jsonNumber(r.measureMax)},
                                       {"min", jsonNumber(r.measureMin)},
                                       {"timeS", jsonNumber(r.timeS)},
                                       {"count", jsonNumber(r.countMeasure)},
                                       {"beyondLimit", r.beyondLimit}});
        }
        seats.append(QJsonObject{{"position", s.position},
                                 {"number", s.number},
                                 {"verdict", s.total},
                                 {"verdictText", verdictText(s.total)},
                                 {"results", results}});
    }
    return {{"run", run.key},   {"date", run.date.toString(Qt::ISODate)},
            {"type", run.tip},  {"identificator", run.identificator},
            {"test", run.test}, {"seats", seats}};
}

// Under 640 px the third and fifth result columns, the voltage and current phases, are hidden, and
// each row of the runs table becomes a card with its data-label drawn before each value. The first
// result column stays pinned while the table scrolls sideways.
QByteArray styleSheet()
{
    // Pink is the archive window's colour for an error beyond its limit.
    return QByteArrayLiteral(
        "*{box-sizing:border-box}"
        "body{margin:0;font:16px/1.4 \"DejaVu Sans\",\"Liberation Sans\",Arial,sans-serif;"
        "color:#1c2430;background:#f4f6f8}"
        "header{background:#1f4e79;padding:.7em 1em}"
        "header a{color:#fff;text-decoration:none;font-weight:bold}"
        "main{max-width:70em;margin:0 auto;padding:1em}"
        "h1{font-size:1.4em;margin:.2em 0 .6em}h2{font-size:1.1em;margin:1.2em 0 .4em}"
        "form.search{background:#fff;border:1px solid #d0d7de;border-radius:6px;padding:.8em;"
        "margin-bottom:1em}"
        "fieldset{border:0;margin:0 0 .6em;padding:0}legend{font-weight:bold;padding:0;"
        "margin-bottom:.3em}"
        "details{margin:0 0 .8em}summary{font-weight:bold;cursor:pointer;padding:.2em 0}"
        "label{display:block;margin:.3em 0}"
        "input,select{display:block;width:100%;max-width:24em;font-size:1em;padding:.45em;"
        "margin-top:.2em;border:1px solid #a8b3bd;border-radius:4px}"
        "button{font-size:1em;padding:.55em 1.6em;background:#1f4e79;color:#fff;border:0;"
        "border-radius:4px}"
        ".notice{background:#fff8e1;border-left:4px solid #f0b400;padding:.5em .8em}"
        "table{border-collapse:collapse;background:#fff;width:100%}"
        "th,td{border:1px solid #d0d7de;padding:.35em .5em;text-align:center}"
        "th{background:#e8edf2;font-weight:600}"
        ".scroll{overflow-x:auto;-webkit-overflow-scrolling:touch}"
        ".results td,.results th{white-space:nowrap}"
        ".results td:first-child,.results th:first-child{position:sticky;left:0;"
        "background:#e8edf2}"
        "td.beyond{background:#ffd7d7;color:#000;font-weight:bold}"
        ".total-1{color:#17692b}.total-2{color:#b3261e;font-weight:bold}.total-0{color:#666}"
        "dl.run{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em;background:#fff;"
        "border:1px solid #d0d7de;border-radius:6px;padding:.6em .8em}"
        "dl.run dt{color:#555}dl.run dd{margin:0;font-weight:600}"
        "@media (max-width:640px){"
        "main{padding:.6em}.results{font-size:.9em}"
        // The phase columns give way to the error on a phone; the table
        // scrolls sideways for the rest.
        ".results th{white-space:normal}.results td,.results th{padding:.3em .3em}"
        ".results td:nth-child(3),.results th:nth-child(3),.results td:nth-child(5),"
        ".results th:nth-child(5){display:none}"
        "table.runs thead{display:none}"
        "table.runs,table.runs tbody,table.runs tr,table.runs td{display:block;width:100%}"
        "table.runs tr{margin-bottom:.7em;border:1px solid #d0d7de;border-radius:6px;"
        "background:#fff}"
        "table.runs td{border:0;border-bottom:1px solid #eef1f4;text-align:right;"
        "padding-left:45%;position:relative}"
        "table.runs td::before{content:attr(data-label);position:absolute;left:.6em;"
        "font-weight:600;color:#555;text-align:left}"
        "}\n");
}

} // namespace ostrev::web::pages
